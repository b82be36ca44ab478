#!/usr/bin/env bash
# Builds vinstall, vpack and the demo package (a floppy set of two disks in
# build/demo) and runs the installer on it in this terminal. When it asks
# for Disk #2, press F12 (the disk swap) and then any key. Drive C: is
# build/demo-install, so the files land in build/demo-install/DEMO.
# Only what the demo runs is built, and a fresh build/ is configured
# without the tests, so that their libraries are not needed (bash
# scripts/test.sh builds the rest). VINSTALL_DEMO_NO_RUN=1 stops after
# the build.
set -euo pipefail
cd "$(dirname "$0")/.."
log=build/demo-build.log
mkdir -p build
# A build configured before (by scripts/test.sh, say) keeps its options.
options=(-DVINSTALL_TESTS=OFF -DVINSTALL_FAULT_BINARY=OFF)
if [ -f build/build.ninja ]; then options=(); fi
echo "vinstall demo: configuring (build/)"
if ! cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "${options[@]}" >"$log" 2>&1; then
  cat "$log"; exit 1
fi
echo "vinstall demo: building the installer, vpack and the demo package"
# On a terminal the build tool keeps its progress to one line; elsewhere
# the output goes to the log, shown only if the build fails.
targets=(--target vinstall_padded vpack demo)
if [ -t 1 ]; then
  cmake --build build -j"$(nproc)" "${targets[@]}" || { echo "vinstall demo: the build failed"; exit 1; }
else
  cmake --build build -j"$(nproc)" "${targets[@]}" >>"$log" 2>&1 || { cat "$log"; exit 1; }
fi
if [ "${VINSTALL_DEMO_NO_RUN:-}" = 1 ]; then exit 0; fi
disks=()
for disk in build/demo/disk*; do disks+=(--drive "A=$disk"); done
rm -rf build/demo-install && mkdir -p build/demo-install
echo "vinstall demo: starting the installer: F12 swaps the disk; it installs into $(pwd)/build/demo-install (drive C:)"
exec build/vinstall "${disks[@]}" --drive C=build/demo-install "$@"
