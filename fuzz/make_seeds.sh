#!/usr/bin/env bash
# Makes the fuzzers' seed inputs with vpack from the demo package:
#   fuzz/make_seeds.sh BUILD_DIR
# script/: INSTALL.SCR files; lzhuf/: LZHUF streams; package/: floppy sets
# in the package fuzzer's one-file form.
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$here/corpus/script" "$here/corpus/lzhuf" "$here/corpus/package"

"$build/vpack" build "$here/../demo/demo.manifest" -o "$work/set" --floppy 64000
"$build/vpack" build "$here/../demo/demo.manifest" -o "$work/one"
cp "$work/set/disk1/INSTALL.SCR" "$here/corpus/script/demo-floppy.scr"
cp "$work/one/INSTALL.SCR" "$here/corpus/script/demo.scr"

for file in README.TXT docs/GUIDE.TXT LOGO.BMP; do
  "$build/vpack" compress "$here/../demo/files/$file" "$here/corpus/lzhuf/$(basename "$file").lz"
done
printf 'a' | "$build/vpack" compress - "$here/corpus/lzhuf/one-byte.lz"

# disk1/INSTALL.SCR, disk1/VPACK1.DAT, disk2/INSTALL.2, disk2/VPACK1.DAT, disk1/VPACK.CRC
join() {
  local first=1
  for part in "$@"; do
    [ $first = 1 ] || printf -- '--FILE--\n'
    first=0
    if [ -f "$part" ]; then cat "$part"; fi
  done
}
join "$work/set/disk1/INSTALL.SCR" "$work/set/disk1/VPACK1.DAT" "$work/set/disk2/INSTALL.2" \
     "$work/set/disk2/VPACK1.DAT" "$work/set/disk1/VPACK.CRC" > "$here/corpus/package/demo-floppy"
join "$work/one/INSTALL.SCR" "$work/one/VPACK1.DAT" /dev/null /dev/null \
     "$work/one/VPACK.CRC" > "$here/corpus/package/demo"

# fat/: FAT12 and FAT16 images made by mkfs.fat and filled by mtools, cut
# after their first 64 KB (boot sector, FATs, root, the files); the first
# byte says how many 64 KB of zeros stand for the rest.
export MTOOLS_SKIP_CHECK=1
mkdir -p "$here/corpus/fat"
fatSeed() { # NAME KILOBYTES MKFS-OPTIONS...
  local name=$1 kilobytes=$2 image="$work/$1.img"
  shift 2
  mkfs.fat -C "$@" "$image" "$kilobytes" > /dev/null
  mmd -i "$image" ::/SUB ::/SUB/DEEP
  printf 'installer script' > "$work/INSTALL.SCR"
  head -c 3000 "$here/../demo/files/README.TXT" > "$work/readme.txt"
  printf 'deep' > "$work/File.Txt"
  mcopy -i "$image" "$work/INSTALL.SCR" "$work/readme.txt" ::/
  mcopy -i "$image" "$work/File.Txt" ::/SUB/DEEP/
  { printf "\\$(printf %o $((kilobytes / 64 - 1)))"; head -c 65536 "$image"; } > "$here/corpus/fat/$name"
}
fatSeed fat12-192k 192 -n SEED
fatSeed fat16-2112k 2112 -F 16 -s 1
