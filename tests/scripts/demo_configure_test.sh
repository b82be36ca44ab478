# scripts/demo.sh on a fresh tree: its configure succeeds with GoogleTest
# and Google Benchmark hidden, and its build asks for the installer, vpack
# and the demo package alone. A copy of the script runs in a scratch tree
# of its own (so its build/ is a scratch one), with a cmake in front on
# PATH that configures the real sources with the two packages hidden and
# notes each build instead of running it.
# Usage: bash demo_configure_test.sh SOURCE-DIR BUILD-DIR
source "$(dirname "$0")/lib.sh"

real_cmake=$(command -v cmake) || skip "cmake is not installed"
mkdir -p "$work/tree/scripts" "$work/bin"
cp "$src/scripts/demo.sh" "$work/tree/scripts/"
cat >"$work/bin/cmake" <<WRAPPER
#!/bin/bash
echo "\$*" >>"$work/calls"
if [ "\$1" = --build ]; then exit 0; fi
args=()
for arg; do [ "\$arg" = . ] && arg="$src"; args+=("\$arg"); done
exec "$real_cmake" "\${args[@]}" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=TRUE -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=TRUE
WRAPPER
chmod +x "$work/bin/cmake"

status=0
PATH=$work/bin:$PATH VINSTALL_DEMO_NO_RUN=1 bash "$work/tree/scripts/demo.sh" >"$work/demo.out" 2>&1 || status=$?
expect "demo.sh's exit code" "$status" 0
[ "$status" -eq 0 ] || cat "$work/demo.out" "$work/tree/build/demo-build.log"
expect "the tests are off" "$(grep '^VINSTALL_TESTS:' "$work/tree/build/CMakeCache.txt")" "VINSTALL_TESTS:BOOL=OFF"
expect "the test builds are off" "$(grep '^VINSTALL_FAULT_BINARY:' "$work/tree/build/CMakeCache.txt")" \
    "VINSTALL_FAULT_BINARY:BOOL=OFF"
builds=$(grep -- '^--build' "$work/calls")
expect_match "the one build asks for the demo's targets alone" "$builds" \
    '^--build build -j[0-9]+ --target vinstall_padded vpack demo$'

# The packages are hidden indeed: with the tests on, the same configure fails.
status=0
(cd "$work/tree" && PATH=$work/bin:$PATH cmake -S . -B control -G Ninja -DVINSTALL_TESTS=ON) \
    >"$work/control.out" 2>&1 || status=$?
expect "configure with the tests on, GoogleTest hidden, fails" "$([ "$status" -ne 0 ] && echo failed)" failed
expect_match "and names GoogleTest" "$(cat "$work/control.out")" 'GTest'
finish
