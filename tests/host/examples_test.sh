#!/usr/bin/env bash
# Builds the examples against an install in a scratch prefix, as an embedder
# would, once with pkg-config and once with CMake's find_package(Zarn), runs
# both on a short song, and checks that their PNG frames are the frames of
# `zarn render` of the same song, size and frame rate.
# Arguments: build directory, scratch directory, the zarn command.
set -euo pipefail
build_dir=$1
scratch=$2
zarn=$3

source "$(dirname "$0")/scratch_install.sh"
scratch_install "$build_dir" "$scratch" api dev
examples=$prefix/share/doc/libzarn-dev/examples
test -f "$examples/wav_to_png.c"

# As the example's comment says to build it.
cc -O2 -std=c11 -Wall -Wextra -Werror "$examples/wav_to_png.c" $(pkg-config --cflags --libs zarn libpng) -lm \
  -o "$scratch/wav_to_png"
cmake -S "$examples" -B "$scratch/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_FLAGS="-Wall -Werror" \
  >/dev/null
cmake --build "$scratch/cmake-build" >/dev/null

ffmpeg -v error -y -f lavfi -i "sine=f=220:d=1.2,volume=0.6" -f lavfi -i "anoisesrc=d=1.2:a=0.2:seed=3" \
  -filter_complex "[0][1]amerge=inputs=2" -ar 44100 -c:a pcm_s16le "$scratch/song.wav"
"$zarn" render "$scratch/song.wav" --size 96x64 --fps 25 -o - -q |
  ffmpeg -v error -f rawvideo -pix_fmt bgra -s 96x64 -i - -f rawvideo -pix_fmt rgb24 - >"$scratch/command.rgb"
for program in "$scratch/wav_to_png" "$scratch/cmake-build/wav_to_png"; do
  rm -rf "$scratch/frames"
  mkdir "$scratch/frames"
  LD_LIBRARY_PATH=$libdir "$program" "$scratch/song.wav" "$scratch/frames" 96 64 25
  test "$(ls "$scratch/frames" | wc -l)" -eq 30
  ffmpeg -v error -i "$scratch/frames/frame-%06d.png" -f rawvideo -pix_fmt rgb24 - >"$scratch/example.rgb"
  cmp "$scratch/example.rgb" "$scratch/command.rgb" ||
    { echo "examples test: $program drew other frames than zarn render" >&2; exit 1; }
done
if LD_LIBRARY_PATH=$libdir "$scratch/wav_to_png" "$scratch/missing.wav" "$scratch/frames" 2>"$scratch/error.txt"; then
  echo "examples test: a missing file was taken" >&2
  exit 1
fi
grep -qx "wav_to_png: cannot open the file" "$scratch/error.txt"
echo "examples test: built with pkg-config and with find_package(Zarn); 30 frames each, those of zarn render"
