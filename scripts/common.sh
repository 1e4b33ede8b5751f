# Shared by the build and test scripts: installs what is missing, sets paths.
set -euo pipefail

QTX_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
QTX_BUILD="${QTX_BUILD:-$QTX_ROOT/build}"
QTX_JOBS="${QTX_JOBS:-$(nproc)}"

qtx_packages=(cmake g++ clang libclang-rt-14-dev lld ninja-build pkg-config libgtest-dev libbenchmark-dev
              juce-modules-source xvfb xauth fonts-dejavu-core)

qtx_install_missing() {
    local missing=()
    for p in "${qtx_packages[@]}"; do
        dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        local sudo=""
        [ "$(id -u)" -ne 0 ] && sudo="sudo"
        # One install at a time: the Windows build may be installing beside
        # the Linux run (.ci/run), and apt takes its locks without waiting.
        (
            flock 9
            $sudo apt-get update -qq
            DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq -o DPkg::Lock::Timeout=600 "${missing[@]}" >/dev/null
        ) 9>"${TMPDIR:-/tmp}/qtx-apt.lock"
    fi
}

# qtx_configure <build dir> [cmake args...]
qtx_configure() {
    local dir="$1"; shift
    cmake -S "$QTX_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
}

qtx_build() {
    local dir="$1"; shift
    cmake --build "$dir" -j "$QTX_JOBS" "$@"
}
