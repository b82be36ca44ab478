#!/usr/bin/env bash
# Builds vinstall and the demo package, draws its screens with vpack
# preview and keeps the menu and the installation as the README's pictures
# in docs/pictures/.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j4 >/dev/null
pictures=$(mktemp -d)
trap 'rm -rf "$pictures"' EXIT
build/vpack preview build/demo -o "$pictures"
mkdir -p docs/pictures
cp "$pictures/menu.png" "$pictures/install.png" docs/pictures/
ls -l docs/pictures
