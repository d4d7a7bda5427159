#!/usr/bin/env bash
# Screenshots of Quorvane under a virtual X display, at the window's minimum
# size and maximised: Step 1 with folders in both lists and formats chosen,
# the settings and formats dialogs, Step 2 before, during and after a scan,
# Step 3 with rows and the preview of a photo, the compare view of its group,
# the manage menu, the delete and rename dialogs, the main menu and the about
# window.
#   Usage: tests/ui/screenshots.sh [output folder]
# Builds the program in build-shots/ first. The photos and the folder tree it
# scans are generated into a temporary folder, and the settings come from a
# prepared settings.ini in a private XDG_CONFIG_HOME, so every run shows the
# same. The windows get their frames and title bars from Openbox, which also
# maximises the main window.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${QUORVANE_SHOT_BUILD:-$root/build-shots}
out=${1:-$build/screenshots}
screen_w=1600
screen_h=1000

if [ -z "${QUORVANE_IN_XVFB:-}" ]; then
    # shellcheck source=../../tools/packages.sh
    source "$root/tools/packages.sh"
    quorvane_ensure_packages "${QUORVANE_BUILD_PACKAGES[@]}" "${QUORVANE_SCREENSHOT_PACKAGES[@]}"
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_BUILD_TESTS=OFF >/dev/null
    cmake --build "$build" -j2 --target quorvane
    mkdir -p "$out"
    out=$(cd "$out" && pwd)
    exec xvfb-run -a -s "-screen 0 ${screen_w}x${screen_h}x24" \
        env QUORVANE_IN_XVFB=1 QUORVANE_SHOT_BUILD="$build" "$0" "$out"
fi

home=$(mktemp -d)
app=
wm=
trap '[ -n "$app" ] && kill "$app" 2>/dev/null; [ -n "$wm" ] && kill "$wm" 2>/dev/null; rm -rf "$home"' EXIT
export XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache
export XDG_RUNTIME_DIR=$home/run && mkdir -m 700 -p "$XDG_RUNTIME_DIR"
# Qt's own dialogs, the same on every machine.
unset QT_QPA_PLATFORMTHEME
export QT_QPA_PLATFORM=xcb

# ---- What the program scans -------------------------------------------------
# Many small files with duplicates, so that the scan lasts a few seconds, and
# real photos with copies elsewhere under other names. The photos are larger
# than every small file, so their groups come last in the grid.
data=$home/Pictures
mkdir -p "$data/Holiday 2024" "$data/Family" "$data/Backup/Phone" "$data/Archive"
python3 "$root/bench/scan/gen_tree.py" "$data/Archive/Scans" --files "${QUORVANE_SHOT_FILES:-150000}" \
    --min-kb 0.5 --max-kb 3 --dup-fraction 0.3 --twin-fraction 0.01 --per-folder 120 --seed 7 >/dev/null
rm -f "$data/Archive/Scans.manifest.json"
palettes=("#1b4f72-#f4d03f" "#0b5345-#a9dfbf" "#4a235a-#f5b7b1" "#7e5109-#fad7a0"
    "#154360-#aed6f1" "#512e5f-#d7bde2" "#0e6251-#f9e79f" "#78281f-#f5cba7")
for i in $(seq 1 8); do
    # A sky, a sea and a sun: smooth enough to look like a photo when fitted.
    convert -seed "$i" -size 1600x1067 "gradient:${palettes[i - 1]}" \
        \( -size 1600x400 plasma:fractal -blur 0x6 -colorspace gray -fill '#1d6fa5' -tint 80 \) \
        -gravity south -composite \
        -fill '#fff6d5' -draw "circle $((300 + i * 120)),260 $((360 + i * 120)),260" \
        -attenuate 0.3 +noise Gaussian -quality 90 \
        "$data/Holiday 2024/IMG_$((2040 + i)).JPG"
done
for i in 1 2 3; do
    convert -seed "$((i + 20))" -size 600x800 "gradient:${palettes[i + 3]}" \
        -attenuate 0.4 +noise Gaussian -quality 80 "$data/Family/portrait_$i.jpg"
done
cp "$data/Holiday 2024/IMG_2041.JPG" "$data/Backup/Phone/IMG_2041 (1).JPG"
cp "$data/Holiday 2024/IMG_2043.JPG" "$data/Backup/Phone/beach.jpg"
cp "$data/Holiday 2024/IMG_2043.JPG" "$data/Family/beach copy.jpg"
cp "$data/Holiday 2024/IMG_2046.JPG" "$data/Backup/Phone/IMG_2046.JPG"
cp "$data/Family/portrait_2.jpg" "$data/Backup/Phone/portrait_2.jpg"
mkdir -p "$data/Archive/Scans/a03/Private"
cp "$data/Holiday 2024/IMG_2047.JPG" "$data/Archive/Scans/a03/Private/IMG_2047.JPG"

# ---- Settings ----------------------------------------------------------------
mkdir -p "$XDG_CONFIG_HOME/Quorvane"
include="*.BMP;*.GIF;*.JPE;*.JPEG;*.JPG;*.PNG;*.TIF;*.TIFF;"
all=$(grep -o '"\*\.[A-Z0-9]*"' "$root/src/settings/FormatCatalogue.cpp" | tr -d '"')
exclude=$(for p in $all; do case ";$include" in *";$p;"*) ;; *) printf '%s;' "$p" ;; esac; done)
cat >"$XDG_CONFIG_HOME/Quorvane/settings.ini" <<EOF
[Settings]
sldMaxResults=200000
optLow=False
optModerate=False
optHigh=True
chkCrashProtection=1
chkZeroByteFiles=0
chkHiddenFiles=0
chkReadOnlyFiles=0
[Include]
IncludeFormat=$include
[Exclude]
ExcludeFormat=$exclude
[SubFolder]
isCheckSubFolders=True
EOF

# A window manager: title bars on the dialogs and a real maximised state.
openbox >/dev/null 2>&1 &
wm=$!
sleep 1

"$build/app/quorvane" &
app=$!

# The splash shows for 2.5 s, then the main window opens.
wid=$(xdotool search --sync --onlyvisible --name '^Quorvane$' | head -1)
sleep 1

shot() { # name: the main window alone, with its title bar
    sleep 0.6
    import -frame -window "$wid" "$out/$1.png"
    echo "$out/$1.png"
}
shot_screen() { # name: the whole screen (menus and dialogs included)
    sleep 0.6
    import -window root "$out/$1.png"
    echo "$out/$1.png"
}
click() { # x y [button], in window pixels
    xdotool mousemove --window "$wid" "$1" "$2" click "${3:-1}"
}
hover() {
    xdotool mousemove --window "$wid" "$1" "$2"
}
wait_window() { # title: waits up to 10 s for a window of that title
    local i
    for i in $(seq 50); do
        xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 && break
        sleep 0.2
    done
    sleep 0.4
}
px() { # twips expression -> pixels
    echo $((($1) / 15))
}

# Places of the controls, in window pixels, from the layout rules: W and H are
# the outer size in twips, P the step panels' width, PH their height.
measure() {
    local g
    g=$(xdotool getwindowgeometry "$wid" | awk '/Geometry/{print $2}')
    win_w=${g%x*}
    win_h=${g#*x}
    W=$((win_w * 15 + 105))
    H=$((win_h * 15 + 525))
    P=$((W - 345))
    PH=$((H - 2610))
    S=$((PH - 1415))
    step_y=33
    step1_x=116
    step2_x=340
    step3_x=564
    menu_x=$(px "W - 880 + 300")
    menu_y=29
    text_x=$(px "120 + 3210 + 600")
    text_y=$(px "960 + 260 + 157")
    addsmall_x=$(px "120 + P - 1935 + 127")
    addsmall_y=$(px "960 + 290 + 127")
    addex_x=$(px "120 + P / 2 + 112 + 240 + 570")
    addex_y=$(px "960 + 885 + 315 + 90")
    formats_x=$(px "120 + P - 3465 + 487")
    formats_y=$(px "960 + S - 1240 + 187")
    scan_x=$(px "120 + P / 2")
    scan_y=$(px "960 + S + 570")
    fix_x=$scan_x
    fix_y=$(px "960 + H - 4825 + 560")
    manage_x=$(px "120 + P - 3555 + 1612")
    manage_y=$(px "960 + 5100 + 547")
    preview_x=$(px "120 + P - 3535 + 1627")
    preview_y=$(px "960 + 530 + 1327")
    row_x=$(px "240 + 2400")
    row_y=$(px "1080 + 600")
    blank_x=$(px "120 + P / 2")
    blank_y=$(px "960 + 700")
}

type_folder() { # path: typed into txtFolderPatch and added to the search list
    click "$text_x" "$text_y"
    xdotool key ctrl+a
    xdotool type --delay 5 "$1"
    click "$addsmall_x" "$addsmall_y"
}
pick_exclude() { # path: added to the exclude list through the folder picker
    click "$addex_x" "$addex_y"
    sleep 1.5
    xdotool key ctrl+a
    xdotool type --delay 5 "$1"
    xdotool key Return
    sleep 0.8
}
open_menu() {
    click "$menu_x" "$menu_y"
    sleep 0.5
}
manage_command() { # number of Down presses in the manage menu
    click "$manage_x" "$manage_y"
    sleep 0.5
    # Off the menu, so that no entry is under the pointer.
    xdotool mousemove_relative -- 0 -40
    xdotool key --repeat "$1" --delay 80 Down
    xdotool key Return
}

series() { # suffix
    local s=$1
    measure
    click $step1_x $step_y
    hover "$blank_x" "$blank_y"
    shot "step1-$s"
    # The Scan button lit under the pointer.
    hover "$scan_x" "$scan_y"
    shot "step1-hover-$s"
    hover "$blank_x" "$blank_y"
    if [ "$s" = min ]; then
        # Step 2 before the first scan: the picture that leads to the guide.
        click $step2_x $step_y
        hover "$blank_x" "$blank_y"
        shot "step2-start-$s"
        click $step1_x $step_y
        hover "$blank_x" "$blank_y"
    fi

    # The dialogs of Step 1.
    click "$formats_x" "$formats_y"
    wait_window 'Select Photo Formats'
    shot_screen "formats-$s"
    xdotool key Escape
    open_menu
    xdotool key s
    wait_window 'Settings'
    shot_screen "settings-$s"
    xdotool key Escape
    sleep 0.3

    # A scan, caught while it runs and when it has completed.
    click "$scan_x" "$scan_y"
    sleep "${QUORVANE_SHOT_MIDSCAN:-0.8}"
    hover "$blank_x" "$blank_y"
    import -frame -window "$wid" "$out/step2-scanning-$s.png"
    echo "$out/step2-scanning-$s.png"
    sleep "${QUORVANE_SHOT_SCAN:-15}"
    shot "step2-$s"

    # Step 3: the grid built by Fix, the last row (a photo) in the preview.
    click "$fix_x" "$fix_y"
    sleep 2
    click "$row_x" "$row_y"
    xdotool key ctrl+End
    sleep 1
    hover "$blank_x" "$(px "960 + PH - 300")"
    shot "step3-$s"
    # The compare view of that photo's group, opened by a double click on the preview.
    xdotool mousemove --window "$wid" "$preview_x" "$preview_y" click --repeat 2 --delay 80 1
    wait_window 'Compare Group [0-9]*'
    sleep 1.5
    shot_screen "compare-$s"
    xdotool key Escape
    sleep 0.3
    click "$manage_x" "$manage_y"
    shot_screen "manage-menu-$s"
    xdotool key Escape
    manage_command 2
    wait_window 'Rename Selected File'
    shot_screen "rename-$s"
    xdotool key Escape
    sleep 0.3
    manage_command 3
    wait_window 'Delete Duplicate Files'
    shot_screen "delete-$s"
    xdotool key Escape
    sleep 0.3

    # The main menu, opened on the menu button at the right of the toolbar.
    open_menu
    shot_screen "menu-$s"
    xdotool key Escape
    hover "$blank_x" "$blank_y"
}

# Step 1 filled in: two search folders typed in, one excluded folder picked.
measure
type_folder "$data/Holiday 2024"
type_folder "$data/Family"
type_folder "$data/Archive"
type_folder "$data/Backup"
pick_exclude "$data/Archive/Scans/a03"
pick_exclude "$data/Archive/Scans/a11"

series min

# The about window, from the menu's "&About".
open_menu
xdotool key a
wait_window 'About Quorvane'
shot_screen about
xdotool key Escape

# Maximised.
wmctrl -i -r "$wid" -b add,maximized_vert,maximized_horz
sleep 1
series max

echo "screenshots in $out"
