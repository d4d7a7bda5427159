# Debian 12 packages that building, testing and running Quorvane need.
# Sourced by ./run and ./test; each installs only what is missing.
QUORVANE_BUILD_PACKAGES=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-image-formats-plugins qt6-svg-dev libgl-dev
    libraw-dev libmagick++-6.q16-dev libtiff-dev libheif-dev libde265-dev libdav1d-dev libavif-dev libjxl-dev
    libexiv2-dev libjpeg62-turbo-dev libsqlite3-dev
)
# What the benchmarks start: their scripts and /usr/bin/time; the exact
# duplicate finders bench/peers measures against; bench/similar's seed photos
# (opencv-doc) and the tools that make its copies.
QUORVANE_BENCH_PACKAGES=(python3 time findutils util-linux linux-perf jdupes fdupes rmlint
    opencv-doc imagemagick libjpeg-turbo-progs webp libheif-examples libavif-bin libjxl-tools exiv2)
# What tests/ui/screenshots.sh starts: a virtual display, a window manager and
# the tools that drive and photograph it.
QUORVANE_SCREENSHOT_PACKAGES=(python3 xvfb xauth xdotool imagemagick openbox wmctrl)

# Installs the given packages that are not installed yet, with sudo when not root.
quorvane_ensure_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    echo "Installing: ${missing[*]}" >&2
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
