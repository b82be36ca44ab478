#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one over its seeds
# (fuzz/corpus/NAME) and the crashers found so far (fuzz/regressions/NAME),
# then fuzzes each for a short while. Longer runs: see fuzz/README.md.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-20}
cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
      -DVINSTALL_FUZZ=ON -DVINSTALL_TESTS=OFF -DVINSTALL_FAULT_BINARY=OFF
cmake --build build-fuzz -j"$(nproc)" --target script_reader_fuzz lzhuf_decoder_fuzz vpack_package_fuzz fat_image_fuzz
for pair in script_reader:script lzhuf_decoder:lzhuf vpack_package:package fat_image:fat; do
  target=${pair%%:*} inputs=${pair##*:}
  fuzzer=build-fuzz/fuzz/${target}_fuzz
  known=(fuzz/corpus/$inputs/* $(find fuzz/regressions/$inputs -type f ! -name .keep))
  # The replay runs each known input once: libFuzzer's own words for that
  # ("fuzzing was not performed") are kept for when it fails.
  replay=$(mktemp)
  if ! "$fuzzer" -rss_limit_mb=4096 -close_fd_mask=3 "${known[@]}" >"$replay" 2>&1; then
    cat "$replay"; rm -f "$replay"
    echo "== $target: a known input fails"
    exit 1
  fi
  rm -f "$replay"
  echo "== $target: replayed ${#known[@]} known inputs (seeds and earlier crashers): no crash; now fuzzing for ${seconds} s"
  work=$(mktemp -d)
  cp fuzz/corpus/$inputs/* "$work/"
  if ! (cd "$work" && "$OLDPWD/$fuzzer" -max_total_time="$seconds" -rss_limit_mb=4096 -close_fd_mask=3 \
        -print_final_stats=1 "$work" >"$work.out" 2>&1); then
    cat "$work.out"
    echo "== $target: fuzzing found a crash (the input is in $work)"
    exit 1
  fi
  grep -E '^stat::(number_of_executed_units|new_units_added|peak_rss_mb)' "$work.out" | sed 's/^/   /' || true
  rm -rf "$work" "$work.out"
done
echo "fuzzing: every known input replayed and each target fuzzed for ${seconds} s: no crash"
