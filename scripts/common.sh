# Shared by the scripts: package installation and the CMake build of one Qt major.
# shellcheck shell=bash

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
JOBS=$(nproc 2>/dev/null || echo 2)

# Packages the build, the tests and the tools need on Debian 12.
BASE_PACKAGES=(g++ cmake ninja-build pkg-config qtbase5-dev libqt5serialport5-dev)
QT6_PACKAGES=(qt6-base-dev qt6-serialport-dev)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        echo "error: installing packages needs root or sudo: $*" >&2
        return 1
    fi
}

# install_packages PKG...: installs the ones that are missing, without questions.
install_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "== installing: ${missing[*]}"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# configure_build DIR QT_MAJOR [CMAKE ARGS...]: configures and builds with all cores.
configure_build() {
    local dir=$1 qt=$2
    shift 2
    cmake -S "$ROOT" -B "$dir" -G Ninja -DVIGORVH_QT_MAJOR="$qt" "$@" >/dev/null
    cmake --build "$dir" --parallel "$JOBS"
}
