#!/usr/bin/env bash
# Builds everything and runs every test: unit, end-to-end and terminal tests.
# Prints a short progress and a summary; everything the build and the tests
# print goes to build/test.log, and only the failures' output is shown.
#   scripts/test.sh [BUILD_DIR [CMAKE_OPTION...]]   another build directory, configured with those options
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
jobs=${VINSTALL_JOBS:-$(nproc)}  # VINSTALL_JOBS: fewer on a shared machine
shift || true
mkdir -p "$build"
log=$build/test.log
: >"$log"
echo "tests: configuring and building (output in $log)"
# The tests and the test builds are on, also in a build that scripts/demo.sh
# configured without them.
if ! { cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVINSTALL_TESTS=ON -DVINSTALL_FAULT_BINARY=ON "$@" &&
       cmake --build "$build" -j"$jobs"; } >>"$log" 2>&1; then
  tail -n 60 "$log"
  echo "tests: the build failed; all of its output is in $log"
  exit 1
fi
grep -E 'bytes of program' "$log" | tail -n 1 || true
echo "tests: running them"
status=0
ctest --test-dir "$build" --output-on-failure -j"$jobs" >>"$log" 2>&1 || status=$?
summary=$(grep -E 'tests passed|tests failed' "$log" | tail -n 1)
if [ "$status" -ne 0 ]; then
  # Each failure's own output, as ctest printed it, then the list.
  awk '/\*\*\*(Failed|Timeout|Exception)/ {show = 1}
       /^ *Start +[0-9]+:/ || / Passed +[0-9.]+ sec/ {show = 0}
       show' "$log"
  sed -n '/The following tests FAILED:/,$p' "$log"
  echo "tests: ${summary:-ctest failed}; all output is in $log"
  exit "$status"
fi
echo "tests: $summary; all output is in $log"
