#!/usr/bin/env bash
# Cross-builds everything for 64-bit ARM (build-arm64/) and runs every test
# against that build under qemu: unit, end-to-end, the fault loop and the
# terminal tests, as scripts/test.sh runs them on x86-64.
#
# The tests start arm64 programs from arm64 programs (a test starts vpack,
# vpack preview starts vinstall), so the kernel itself must run them through
# qemu. Where binfmt_misc has no qemu-aarch64 entry, the run goes on in a
# user namespace with a binfmt_misc of its own (Linux 6.7 and later), so the
# machine's is left as it is; failing that, the entry is registered in the
# machine's, as qemu-user-binfmt would.
#
# VINSTALL_COMPARE_BINARY names an x86-64 vinstall: the tests that compare
# the two builds' screens and installed files run against it.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
entry=/usr/lib/binfmt.d/qemu-aarch64.conf
misc=/proc/sys/fs/binfmt_misc

registered() { [ -e "$misc/qemu-aarch64" ] && grep -q '^enabled' "$misc/qemu-aarch64"; }
register() {
  mountpoint -q "$misc" || mount -t binfmt_misc binfmt_misc "$misc"
  registered || cat "$entry" >"$misc/register"
}

if [ "${VINSTALL_ARM64_NAMESPACE:-}" = 1 ]; then
  register
elif ! registered; then
  if unshare --user --map-root-user --mount sh -c "mount -t binfmt_misc binfmt_misc $misc" 2>/dev/null; then
    echo "tests (arm64): qemu runs arm64 programs in a binfmt_misc of this run's own"
    VINSTALL_ARM64_NAMESPACE=1 exec unshare --user --map-root-user --mount bash "$0" "$@"
  fi
  echo "tests (arm64): registering qemu-aarch64 in the machine's binfmt_misc"
  register
fi

status=0
bash scripts/test.sh build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
  "-DVINSTALL_COMPARE_BINARY=${VINSTALL_COMPARE_BINARY:-}" || status=$?
echo "tests (arm64): $((SECONDS - started)) s"
exit "$status"
