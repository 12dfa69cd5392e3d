# Sourced by run.sh and test.sh: installs whatever the build needs and is missing, then offers
# sva_build DIR [cmake options...] to configure and build a tree.

SVA_PACKAGES=(
    build-essential cmake ninja-build pkg-config git ccache patch
    juce-modules-source fst-dev
    libgtest-dev libgmock-dev
    libcurl4-openssl-dev libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
    libasound2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev libgl-dev
    xvfb xauth iproute2 util-linux procps fonts-dejavu-core locales
    evilwm x11-utils
)

# sva_install_missing_packages [packages...]   (default: SVA_PACKAGES)
sva_install_missing_packages() {
    local wanted=("$@")
    [ ${#wanted[@]} -eq 0 ] && wanted=("${SVA_PACKAGES[@]}")
    local missing=()
    for package in "${wanted[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done

    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi

    echo "Installing: ${missing[*]}"
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}

# sva_build DIR [extra cmake arguments...]
sva_build() {
    local dir="$1"; shift
    cmake -S "$SVA_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="${SVA_BUILD_TYPE:-Release}" "$@"
    cmake --build "$dir" --parallel "$(nproc)"
}

SVA_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
sva_install_missing_packages
