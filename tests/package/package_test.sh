#!/usr/bin/env bash
# Installs the Debian packages `make package` made, with apt-get as a user
# would, and uses each part from the installed paths alone: the command, the
# GStreamer element, a C program built with pkg-config and a CMake project with
# find_package(Zarn). Then removes the packages and checks that none of their
# files is left. The packages are removed whatever step fails, so the machine
# is left as it was. Needs root (or sudo) and no Zarn package installed before.
# Arguments: the folder of the .deb files, a scratch folder.
set -euo pipefail
debs_dir=$(realpath "$1")
scratch=$2
tests_dir=$(cd "$(dirname "$0")/.." && pwd)

as_root=
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "package test: needs root or sudo" >&2; exit 1; }
  as_root=sudo
fi
# Other programs may be installing packages at the same time: wait for dpkg's lock.
apt_get() { $as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y -q "$@"; }
# The packages of the arguments (of all, without any) that are installed; dpkg-query fails for a name it knows none of.
installed() {
  { dpkg-query -W -f='${Package} ${Status}\n' "$@" 2>/dev/null || true; } | awk '$4 == "installed" { print $1 }' | sort
}

debs=("$debs_dir"/*.deb)
[ -e "${debs[0]}" ] || { echo "package test: no .deb files in $debs_dir; run make package" >&2; exit 1; }
packages=()
for deb in "${debs[@]}"; do packages+=("$(dpkg-deb -f "$deb" Package)"); done
if [ -n "$(installed "${packages[@]}")" ]; then
  echo "package test: already installed, not this test's to remove: $(installed "${packages[@]}" | tr '\n' ' ')" >&2
  exit 1
fi

remove_packages() {
  local left
  left=$(installed "${packages[@]}")
  # shellcheck disable=SC2086
  [ -z "$left" ] || apt_get purge $left >/dev/null
}
trap remove_packages EXIT
trap 'echo "package test: failed at line $LINENO: $BASH_COMMAND" >&2' ERR

rm -rf "$scratch"
mkdir -p "$scratch"
scratch=$(realpath "$scratch")
before=$(installed)
apt_get install "${debs[@]}" >"$scratch/apt.log"
added=$(comm -13 <(echo "$before") <(installed) | tr '\n' ' ')
expected=$(printf '%s\n' "${packages[@]}" | sort | tr '\n' ' ')
if [ "$added" != "$expected" ]; then
  echo "package test: installing the packages added '$added', expected '$expected'" >&2
  exit 1
fi

# From here on only the installed files: no build tree on any search path.
in_system() { env -i PATH=/usr/bin:/bin HOME="$scratch" GST_REGISTRY="$scratch/registry.bin" "$@"; }

version=$(in_system zarn --version)
echo "installed: $version"
case $version in *"$(dpkg-deb -f "${debs[0]}" Version)"*) ;; *) echo "package test: zarn --version says '$version'" >&2; exit 1 ;; esac

in_system ffmpeg -loglevel error -f lavfi -i "sine=frequency=110:beep_factor=4:duration=1" "$scratch/tone.wav"
in_system zarn render "$scratch/tone.wav" -o "$scratch/tone.png" --size 64x48 -q
test -s "$scratch/tone.png"

in_system gst-inspect-1.0 zarnvis >"$scratch/inspect.txt"
grep -q "Visualization" "$scratch/inspect.txt"
# /lib may be a link to /usr/lib: compare the files, not the names.
plugin_file=$(awk '$1 == "Filename" { print $2 }' "$scratch/inspect.txt")
test "$(realpath "$plugin_file")" = "$(realpath "$(pkg-config --variable=pluginsdir gstreamer-1.0)/libgstzarn.so")"
in_system gst-launch-1.0 -q audiotestsrc num-buffers=20 ! zarnvis ! video/x-raw,width=64,height=48 ! fakesink

in_system cc -std=c11 -Wall -Wextra -Werror -o "$scratch/embedder_app" "$tests_dir/host/embedder_app.c" \
  $(in_system pkg-config --cflags --libs zarn) -lm
in_system "$scratch/embedder_app" >"$scratch/pkg-config.out"
in_system cmake -S "$tests_dir/package/find_package" -B "$scratch/cmake" -DEMBEDDER_SOURCE="$tests_dir/host/embedder_app.c" \
  >/dev/null
in_system cmake --build "$scratch/cmake" >/dev/null
in_system "$scratch/cmake/embedder_app" >"$scratch/find_package.out"
test "$(head -n 1 "$scratch/pkg-config.out")" = "zarn $(in_system pkg-config --modversion zarn)"
test "$(head -n 1 "$scratch/find_package.out")" = "$(head -n 1 "$scratch/pkg-config.out")"

# Every file and link of the packages, to look for once they are gone.
for deb in "${debs[@]}"; do
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\.||'
done >"$scratch/files.txt"
remove_packages
left=$(installed "${packages[@]}")
[ -z "$left" ] || { echo "package test: still installed after removal: $left" >&2; exit 1; }
while read -r file; do
  if [ -e "$file" ] || [ -L "$file" ]; then
    echo "package test: $file is left behind" >&2
    exit 1
  fi
done <"$scratch/files.txt"
echo "package test: $(echo "$expected" | wc -w) packages installed, used from /usr, removed; nothing left behind"
