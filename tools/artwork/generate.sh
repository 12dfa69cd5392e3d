#!/usr/bin/env bash
# Regenerates the editor's pictures in plugin/resources/.
#
#   tools/artwork/generate.sh [BUILD_DIR]
#
# Builds sva-artwork, lets it draw every picture as a lossless PNG, turns those into the shipped formats
# (palette PNGs with pngquant, baseline JPEGs with ImageMagick) and checks each file's size and format.
# The output is the same on every run: all drawing is seeded and the converters are deterministic.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-${SVA_ARTWORK_BUILD_DIR:-${TMPDIR:-/tmp}/sva-artwork-build}}
resources="$root/plugin/resources"
fonts=/usr/share/fonts/opentype/urw-base35
stage="$build/pictures"

# Debian packages the generator needs, and a file each one installs that tells whether it is there.
needed=(
    "cmake:/usr/bin/cmake"
    "ninja-build:/usr/bin/ninja"
    "g++:/usr/bin/g++"
    "pkg-config:/usr/bin/pkg-config"
    "juce-modules-source:/usr/share/juce/modules/juce_graphics/juce_graphics.h"
    "libfreetype-dev:/usr/include/freetype2/ft2build.h"
    "libpng-dev:/usr/include/png.h"
    "libjpeg-dev:/usr/include/jpeglib.h"
    "zlib1g-dev:/usr/include/zlib.h"
    "fonts-urw-base35:$fonts/NimbusSans-Bold.otf"
    "imagemagick:/usr/bin/convert-im6.q16"
    "pngquant:/usr/bin/pngquant"
    "file:/usr/bin/file"
)

missing=()
for entry in "${needed[@]}"; do
    [[ -e "${entry#*:}" ]] || missing+=("${entry%%:*}")
done

if ((${#missing[@]})); then
    echo "installing: ${missing[*]}"
    if [[ $(id -u) -ne 0 ]]; then
        echo "run as root or install them first: apt-get install ${missing[*]}" >&2
        exit 1
    fi
    apt-get update -q
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Call ImageMagick by its real path: a wrapper named convert may sit earlier on PATH.
convert=/usr/bin/convert-im6.q16
identify=/usr/bin/identify-im6.q16
export MAGICK_CONFIGURE_PATH="$here/imagemagick"

generator=(-G Ninja)
mkdir -p "$build"
cmake -S "$here" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release > "$build/cmake.log" 2>&1 \
    || { cat "$build/cmake.log" >&2; exit 1; }
cmake --build "$build" --parallel 4

tool="$build/sva-artwork_artefacts/Release/sva-artwork"
rm -rf "$stage"
"$tool" "$stage" "$fonts"

out="$build/converted"
rm -rf "$out"
mkdir -p "$out"

# Palette PNGs keep full alpha in their tRNS chunk; pngquant's result does not depend on timing or threads.
for name in knob_filmstrip button button_down screen; do
    pngquant --force --speed 1 --strip --output "$out/$name.png" 256 "$stage/$name.png"
done

for style in green blue; do
    "$convert" "$stage/background_$style.png" -strip -interlace none -sampling-factor 2x2 -quality 85 \
        "JPEG:$out/background_$style.jpg"
done

# JUCE already writes these in their final form: RGB for the logo, RGBA for the menu button.
cp "$stage/logo.png" "$stage/menu_button.png" "$stage/menu_button_down.png" "$out/"

# name, width, height, what `file` must say about it
checks=(
    "knob_filmstrip.png 250 45000 8-bit colormap"
    "button.png 236 236 8-bit colormap"
    "button_down.png 236 236 8-bit colormap"
    "screen.png 800 480 8-bit colormap"
    "background_green.jpg 5705 1042 baseline, precision 8"
    "background_blue.jpg 5705 1042 baseline, precision 8"
    "logo.png 1200 300 8-bit/color RGB,"
    "menu_button.png 52 52 8-bit/color RGBA"
    "menu_button_down.png 52 52 8-bit/color RGBA"
)

failed=0
for check in "${checks[@]}"; do
    read -r name width height kind <<< "$check"
    size=$("$identify" -format '%w %h' "$out/$name")
    description=$(file -b "$out/$name")

    if [[ "$size" != "$width $height" ]]; then
        echo "FAIL $name: $size, wanted $width $height" >&2
        failed=1
    elif [[ "$description" != *"$kind"* ]]; then
        echo "FAIL $name: $description" >&2
        failed=1
    else
        printf '%-22s %5s x %-5s %9s bytes  %s\n' "$name" "$width" "$height" "$(stat -c %s "$out/$name")" \
            "$description"
    fi
done

# Palette pictures with a transparent ground need their tRNS chunk; the screen is opaque and has none.
for name in knob_filmstrip.png button.png button_down.png; do
    grep -q tRNS "$out/$name" || { echo "FAIL $name: no transparency" >&2; failed=1; }
done
if grep -q tRNS "$out/screen.png"; then
    echo "FAIL screen.png: should be opaque" >&2
    failed=1
fi

((failed == 0)) || exit 1

cp "$out"/* "$resources/"
echo "pictures written to $resources"
