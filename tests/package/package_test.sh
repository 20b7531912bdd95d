#!/usr/bin/env bash
# Installs the Debian packages `make package` made, with apt-get as a user
# would, and uses each part from the installed paths alone: the command and
# its manual page, the GStreamer element, the MLT filter in melt, the VLC module, a C program built with pkg-config and
# a CMake project with find_package(Zarn). Every package must carry its
# copyright file. Then removes the packages with `apt-get remove`, as a user
# would, and checks that nothing of them is left: no file, no folder of their
# own, no entry in the library cache, and no package state but dpkg's usual
# one for a package with conffiles (which these have none of). The packages
# are purged whatever step fails, so the machine is left as it was. Needs root
# (or sudo) and no Zarn package installed before.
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
# The packages of the arguments that dpkg knows in any state but not-installed
# (installed, or removed with their conffiles kept).
known() {
  { dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "$@" 2>/dev/null || true; } | awk '$2 != "un" { print $1 }' | sort
}
if [ -n "$(known "${packages[@]}")" ]; then
  echo "package test: already installed, not this test's to remove: $(known "${packages[@]}" | tr '\n' ' ')" >&2
  exit 1
fi

remove_packages() {
  local left
  left=$(known "${packages[@]}")
  # shellcheck disable=SC2086
  [ -z "$left" ] || apt_get purge $left >/dev/null
}
trap remove_packages EXIT
trap 'echo "package test: failed at line $LINENO: $BASH_COMMAND" >&2' ERR

# What every package must carry: its copyright file; the command's, its manual page.
for deb in "${debs[@]}"; do
  package=$(dpkg-deb -f "$deb" Package)
  contents=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
  grep -qx "./usr/share/doc/$package/copyright" <<<"$contents" ||
    { echo "package test: $package has no /usr/share/doc/$package/copyright" >&2; exit 1; }
  if [ "$package" = zarn ] && ! grep -qx ./usr/share/man/man1/zarn.1.gz <<<"$contents"; then
    echo "package test: the zarn package has no manual page /usr/share/man/man1/zarn.1.gz" >&2
    exit 1
  fi
done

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

# The manual page (where dpkg was not told to leave manual pages out) names
# every command that `zarn --help` lists, and man reads it without a warning.
if [ -e /usr/share/man/man1/zarn.1.gz ]; then
  zcat /usr/share/man/man1/zarn.1.gz >"$scratch/zarn.1"
  for command in $(in_system zarn --help | awk '/^Subcommands:$/ { on = 1; next } on && NF { print $1 }'); do
    grep -q "^\.SS \"zarn $command\"" "$scratch/zarn.1" ||
      { echo "package test: the manual page has no section for zarn $command" >&2; exit 1; }
  done
  if command -v man >/dev/null; then
    in_system env MANWIDTH=80 man --warnings -l /usr/share/man/man1/zarn.1.gz >"$scratch/man.txt" 2>"$scratch/man.err"
    [ ! -s "$scratch/man.err" ] || { echo "package test: man warns: $(head -n 3 "$scratch/man.err")" >&2; exit 1; }
    grep -q -- "--screenshot-at" "$scratch/man.txt"
  fi
fi
for package in "${packages[@]}"; do
  head -n 1 "/usr/share/doc/$package/copyright" | grep -q "^Format: " ||
    { echo "package test: /usr/share/doc/$package/copyright is not a copyright file" >&2; exit 1; }
done

in_system gst-inspect-1.0 zarnvis >"$scratch/inspect.txt"
grep -q "Visualization" "$scratch/inspect.txt"
# /lib may be a link to /usr/lib: compare the files, not the names.
plugin_file=$(awk '$1 == "Filename" { print $2 }' "$scratch/inspect.txt")
test "$(realpath "$plugin_file")" = "$(realpath "$(pkg-config --variable=pluginsdir gstreamer-1.0)/libgstzarn.so")"
in_system gst-launch-1.0 -q audiotestsrc num-buffers=20 ! zarnvis ! video/x-raw,width=64,height=48 ! fakesink

# melt finds the MLT filter and its metadata in the system's folders alone,
# and draws a song with it.
in_system melt -query filters >"$scratch/filters.txt" 2>/dev/null
grep -qx "  - zarn" "$scratch/filters.txt"
in_system melt -query filter=zarn >"$scratch/filter.txt" 2>/dev/null
grep -qx "title: Zarn visualiser" "$scratch/filter.txt"
in_system melt -profile "$tests_dir/mlt/profiles/small_30" "$scratch/tone.wav" -filter zarn seed=3 \
  -consumer "avformat:$scratch/melt.rgba" f=rawvideo vcodec=rawvideo pix_fmt=rgba an=1 >/dev/null 2>&1
test "$(stat -c %s "$scratch/melt.rgba")" -eq $((64 * 48 * 4 * 30))
# The VLC module, where VLC finds plug-ins: VLC's own trigger has put it in the
# plug-in cache, and VLC plays a file with it without being told any path.
# VLC refuses to run as root: as root, it runs as nobody, who may not reach
# the scratch folder (a clone in root's home, which Debian keeps at mode 700),
# so it plays a copy of the tone in a folder of its own under /tmp, which is
# also its home.
vlc_plugins=$(pkg-config --variable=pluginsdir vlc-plugin)
test -f "$vlc_plugins/visualization/libzarn_plugin.so"
grep -q libzarn_plugin "$vlc_plugins/plugins.dat" ||
  { echo "package test: VLC's plug-in cache does not list the zarn module" >&2; exit 1; }
vlc_user=()
[ "$(id -u)" -ne 0 ] || vlc_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
vlc_home=$(mktemp -d /tmp/zarn-package-vlc.XXXXXX)
trap 'rm -rf "$vlc_home"; remove_packages' EXIT
chmod 755 "$vlc_home"
install -m 644 "$scratch/tone.wav" "$vlc_home/tone.wav"
in_system env HOME="$vlc_home" "${vlc_user[@]}" vlc --ignore-config --list 2>/dev/null | grep -q '^  zarn ' ||
  { echo "package test: vlc --list does not show the zarn module" >&2; exit 1; }
in_system env HOME="$vlc_home" "${vlc_user[@]}" vlc --ignore-config -I dummy -vv --aout=adummy --vout=vdummy \
  --audio-visual=zarn --width=64 --height=48 "$vlc_home/tone.wav" vlc://quit >"$scratch/vlc.log" 2>&1
grep -q 'zarn draws 64x48 at 30 fps' "$scratch/vlc.log" ||
  { echo "package test: VLC did not draw with the zarn module: $(grep -i zarn "$scratch/vlc.log" | head -n 3)" >&2; exit 1; }

in_system cc -std=c11 -Wall -Wextra -Werror -o "$scratch/embedder_app" "$tests_dir/host/embedder_app.c" \
  $(in_system pkg-config --cflags --libs zarn) -lm
in_system "$scratch/embedder_app" >"$scratch/pkg-config.out"
in_system cmake -S "$tests_dir/package/find_package" -B "$scratch/cmake" -DEMBEDDER_SOURCE="$tests_dir/host/embedder_app.c" \
  >/dev/null
in_system cmake --build "$scratch/cmake" >/dev/null
in_system "$scratch/cmake/embedder_app" >"$scratch/find_package.out"
test "$(head -n 1 "$scratch/pkg-config.out")" = "zarn $(in_system pkg-config --modversion zarn)"
test "$(head -n 1 "$scratch/find_package.out")" = "$(head -n 1 "$scratch/pkg-config.out")"

# Every file, link and folder of the packages, to look for once they are gone.
for deb in "${debs[@]}"; do
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\.||'
done >"$scratch/files.txt"
for deb in "${debs[@]}"; do
  dpkg-deb -c "$deb" | awk '$1 ~ /^d/ { print $6 }' | sed 's|^\.||; s|/$||'
done | sort -u >"$scratch/folders.txt"
# Packages with conffiles keep them (and the state "config-files") until purged.
with_conffiles=()
for deb in "${debs[@]}"; do
  if dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -qx './conffiles'; then
    with_conffiles+=("$(dpkg-deb -f "$deb" Package)")
  fi
done

# shellcheck disable=SC2086
apt_get remove $expected >"$scratch/remove.log"
for package in "${packages[@]}"; do
  state=$({ dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null || true; } | tr -d ' ')
  case " ${with_conffiles[*]} " in *" $package "*) allowed="rc" ;; *) allowed="" ;; esac
  if [ -n "$state" ] && [ "$state" != un ] && [ "$state" != "$allowed" ]; then
    echo "package test: after apt-get remove, $package is in dpkg's state '$state'" >&2
    exit 1
  fi
done
while read -r file; do
  if [ -e "$file" ] || [ -L "$file" ]; then
    echo "package test: $file is left behind" >&2
    exit 1
  fi
done <"$scratch/files.txt"
# A folder still there must belong to another package (/usr/lib, the
# GStreamer plugin folder); one of the packages' own must be gone.
while read -r folder; do
  if [ -d "$folder" ] && ! dpkg-query -S "$folder" >/dev/null 2>&1; then
    echo "package test: the folder $folder is left behind" >&2
    exit 1
  fi
done <"$scratch/folders.txt"
if grep -q libzarn_plugin "$vlc_plugins/plugins.dat" 2>/dev/null; then
  echo "package test: VLC's plug-in cache still lists the zarn module" >&2
  exit 1
fi
if /sbin/ldconfig -p | grep -q libzarn; then
  echo "package test: the library cache still lists $(/sbin/ldconfig -p | grep libzarn | head -n 1)" >&2
  exit 1
fi
remove_packages
echo "package test: $(echo "$expected" | wc -w) packages installed, used from /usr, removed with apt-get remove;" \
  "nothing left behind"
