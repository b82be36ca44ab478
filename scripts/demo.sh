#!/usr/bin/env bash
# Builds vinstall and runs it in this terminal on the demo package, a floppy
# set of two disks; F12 inserts the next disk. Installs into build/demo-install.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
if cmake --build build --target help | grep -q '^demo:'; then
  cmake --build build --target demo >/dev/null
  disks=()
  for disk in build/demo/disk*; do disks+=(--drive "A=$disk"); done
else
  # Until the package tool builds the demo: a script with no members.
  mkdir -p build/demo/disk1
  { printf 'VORTINSTALL\032'
    for line in "vinstall demo" "A package with no members yet" "Choose 1 to pick a directory" "or 2 to install" \
                "Demo Menu" "Nothing was installed." "The installer ran to its end." ""; do
      printf "\\$(printf '%03o' ${#line})%s" "$line"
    done
    printf '\0\0\0\0\0\0\0\0\037\036\027\077\117\160*\001*C\005\\DEMO\0\0\377O'
  } > build/demo/disk1/INSTALL.SCR
  disks=(--drive A=build/demo/disk1)
fi
rm -rf build/demo-install && mkdir -p build/demo-install
echo "Installing into $(pwd)/build/demo-install (drive C:)."
exec build/vinstall "${disks[@]}" --drive C=build/demo-install "$@"
