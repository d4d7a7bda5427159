#!/usr/bin/env bash
# Screenshots of Quorvane under a virtual X display: the main window at its
# minimum size and at the full screen, each step, the main menu, a hover and
# the about window. Usage: tests/ui/screenshots.sh [output folder]
# Builds the program in build-shots/ first. Without a window manager the
# full-screen size stands in for maximised: the window is resized to the
# screen, which runs the same layout pass.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${QUORVANE_SHOT_BUILD:-$root/build-shots}
out=${1:-$build/screenshots}
screen_w=1600
screen_h=1000

if [ -z "${QUORVANE_IN_XVFB:-}" ]; then
    # shellcheck source=../../tools/packages.sh
    source "$root/tools/packages.sh"
    quorvane_ensure_packages "${QUORVANE_BUILD_PACKAGES[@]}" xvfb xauth xdotool imagemagick
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_BUILD_TESTS=OFF >/dev/null
    cmake --build "$build" -j2 --target quorvane
    mkdir -p "$out"
    out=$(cd "$out" && pwd)
    exec xvfb-run -a -s "-screen 0 ${screen_w}x${screen_h}x24" \
        env QUORVANE_IN_XVFB=1 QUORVANE_SHOT_BUILD="$build" "$0" "$out"
fi

home=$(mktemp -d)
trap 'kill "$app" 2>/dev/null || true; rm -rf "$home"' EXIT
export XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache
export XDG_RUNTIME_DIR=$home/run && mkdir -m 700 -p "$XDG_RUNTIME_DIR"

"$build/app/quorvane" &
app=$!

# The splash shows for 2.5 s, then the main window opens.
wid=$(xdotool search --sync --onlyvisible --name '^Quorvane$' | head -1)
sleep 1

shot() { # name: the main window alone
    sleep 0.6
    import -window "$wid" "$out/$1.png"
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

# Places of the toolbar's buttons, in window pixels (twips / 15).
step_y=33
step1_x=116
step2_x=340
step3_x=564

series() { # suffix
    local s=$1 w
    w=$(xdotool getwindowgeometry "$wid" | awk '/Geometry/{split($2,a,"x"); print a[1]}')
    click $step1_x $step_y
    hover 400 300
    shot "step1-$s"
    # The Scan button lit under the pointer.
    hover $((w / 2)) $(( $(xdotool getwindowgeometry "$wid" | awk '/Geometry/{split($2,a,"x"); print a[2]}') - 120 ))
    shot "step1-hover-$s"
    hover 400 60
    click $step2_x $step_y
    shot "step2-$s"
    click $step3_x $step_y
    shot "step3-$s"
    # The main menu, opened on the menu button at the right of the toolbar.
    click $((w - 52)) 28
    shot_screen "menu-$s"
    xdotool key Escape
    hover 400 60
}

series min

# The about window, from the menu's "&About".
w=$(xdotool getwindowgeometry "$wid" | awk '/Geometry/{split($2,a,"x"); print a[1]}')
click $((w - 52)) 28
sleep 0.5
xdotool key a
xdotool search --sync --onlyvisible --name '^About Quorvane$' >/dev/null
shot_screen about
xdotool key Escape

# Full screen.
xdotool windowmove "$wid" 0 0
xdotool windowsize "$wid" $screen_w $screen_h
sleep 0.5
series max

echo "screenshots in $out"
