# need_packages PKG...: installs those of the Debian packages that are
# missing, with apt-get as root or through sudo. Without either it says in one
# line which packages to install and how, and stops the script. Sourced by the
# build and test scripts.
need_packages() {
    local missing=() pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null | grep -qx installed || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null; then
            echo "scripts/$(basename "$0"): missing Debian packages; as root, run: apt-get install ${missing[*]}" >&2
            exit 1
        fi
        sudo=(sudo)
    fi
    echo "Installing ${missing[*]}"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
        --no-install-recommends "${missing[@]}"
}

# What the program needs at run time, on X11 (and under a virtual X server,
# or offscreen): Qt's widgets, whose libqt6gui6 holds the X11 (xcb) and the
# offscreen platforms; the font the dialog asks for ("Liberation Sans"); and
# the library the SocketCAN slots use (libnl-route-3, with libnl-3). The
# driver library loads libnl only when a slot mapped to a SocketCAN
# interface (Z4736_SLOTn) first needs it, so ldd and dpkg-shlibdeps do not
# find it: a package of the program depends on it by name (README,
# Packaging).
RUN_PACKAGES=(libqt6widgets6 fonts-liberation libnl-route-3-200)
# On Wayland besides: Qt's Wayland platform. Without it the dialog opens
# only where the session also runs an X server (Xwayland), through X11.
WAYLAND_PACKAGES=(qt6-wayland)
# What building it needs besides.
BUILD_PACKAGES=(cmake make g++ pkg-config qt6-base-dev libgl-dev libnl-3-dev libnl-route-3-dev "${RUN_PACKAGES[@]}")
# What the tests need besides: GoogleTest, Qt's platform interface (the
# dialog tests switch accessibility on through it), the trace's readers
# (can-utils and python-can for the log, tshark and capinfos for pcapng), the
# formatter, the validators of the desktop entry, the AppStream file and the
# manual page, the virtual X server and its tools that read the dialog's
# window, and the virtual machine's tools (tests/vm/prepare.sh).
TEST_PACKAGES=(libgtest-dev qt6-base-private-dev can-utils python3-can tshark clang-format desktop-file-utils appstream
               groff-base xvfb xauth x11-utils qemu-system-x86 busybox-static iproute2 cpio xz-utils)
