# Shared by the tests of the project's scripts and packaging (sourced, with
# the source and build directories as $1 and $2): a scratch directory that
# goes at the end, the checks, and the summary line.

src=${1:?usage: bash SCRIPT SOURCE-DIR BUILD-DIR}
build=${2:?usage: bash SCRIPT SOURCE-DIR BUILD-DIR}
src=$(cd "$src" && pwd)
build=$(cd "$build" && pwd)
export LC_ALL=C.UTF-8

work=$(mktemp -d "${TMPDIR:-/tmp}/vinstall-script.XXXXXX")
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

pass() { passed=$((passed + 1)); }
fail() {
    failed=$((failed + 1))
    echo "FAIL: $*"
}

# skip WHY: the test cannot run here; ctest counts it as skipped.
skip() {
    echo "SKIP: $*"
    exit 77
}

# expect WHAT ACTUAL EXPECTED
expect() {
    if [ "$2" == "$3" ]; then pass; else fail "$1: got '$2', wanted '$3'"; fi
}

# expect_match WHAT ACTUAL EXTENDED-REGEX
expect_match() {
    if [[ $2 =~ $3 ]]; then pass; else fail "$1: got '$2', wanted a match of '$3'"; fi
}

# expect_ok WHAT COMMAND...: the command succeeds; its output is shown when not.
expect_ok() {
    local what=$1 out
    shift
    if out=$("$@" 2>&1); then pass; else fail "$what: '$*' failed: $out"; fi
}

finish() {
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}

# The packaging tests judge the program as shipped: a sanitizer, coverage
# or fuzzing build pads it to another size and links other libraries.
shipped_build_only() {
    local option
    for option in VINSTALL_SANITIZE VINSTALL_COVERAGE VINSTALL_FUZZ; do
        if grep -q "^$option:BOOL=ON" "$build/CMakeCache.txt"; then skip "$option: this build is not the shipped one"; fi
    done
}

# The files and links below DIR, one a line, as ./PATH, sorted.
files_below() {
    (cd "$1" && find . \( -type f -o -type l \) | LC_ALL=C sort)
}

# What each program and package installs, below its prefix: the manual
# pages as FILE.1 (the Debian package compresses them).
installed_files() {
    printf '%s\n' ./bin/vinstall ./bin/vpack \
        ./share/bash-completion/completions/vinstall ./share/bash-completion/completions/vpack \
        ./share/doc/vinstall/README.md ./share/doc/vinstall/docs/install-engine.md \
        ./share/doc/vinstall/docs/pictures/install.png ./share/doc/vinstall/docs/pictures/menu.png \
        ./share/doc/vinstall/docs/vpack.md ./share/man/man1/vinstall.1 ./share/man/man1/vpack.1
}

# The installed programs at PREFIX work as a tool: vinstall is the padded
# program of this build; vpack, with no --installer, builds the demo with
# the vinstall beside it; that vinstall installs it.
expect_working_programs() {
    local prefix=$1 at=$2 offset
    offset=$(sed -n 's/^VINSTALL_PACKAGE_OFFSET:STRING=//p' "$build/CMakeCache.txt")
    expect "$at: vinstall is the padded program" "$(stat -c %s "$prefix/bin/vinstall")" "$offset"
    expect_ok "$at: vinstall is this build's" cmp "$prefix/bin/vinstall" "$build/vinstall"
    expect "$at: vpack --version" "$("$prefix/bin/vpack" --version)" "vpack $(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
    expect_ok "$at: vpack build with the vinstall beside it" \
        "$prefix/bin/vpack" build "$src/demo/demo.manifest" -o "$work/$at-demo"
    expect_ok "$at: vpack check" "$prefix/bin/vpack" check --strict "$work/$at-demo"
    mkdir -p "$work/$at-c"
    expect_ok "$at: vinstall installs it" "$prefix/bin/vinstall" --headless --unattended \
        --drive "A=$work/$at-demo" --drive "C=$work/$at-c"
    expect_ok "$at: the demo's files are installed" cmp "$src/demo/files/data/TABLE.CSV" "$work/$at-c/DEMO/DATA/TABLE.CSV"
}
