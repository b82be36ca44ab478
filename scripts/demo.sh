#!/usr/bin/env bash
# Builds vinstall and the demo package (a floppy set of two disks in
# build/demo) and runs the installer on it in this terminal. When it asks
# for Disk #2, press F12 (the disk swap) and then any key. Drive C: is
# build/demo-install, so the files land in build/demo-install/DEMO.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
disks=()
for disk in build/demo/disk*; do disks+=(--drive "A=$disk"); done
rm -rf build/demo-install && mkdir -p build/demo-install
echo "Installing into $(pwd)/build/demo-install (drive C:)."
exec build/vinstall "${disks[@]}" --drive C=build/demo-install "$@"
