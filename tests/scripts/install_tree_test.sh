# cmake --install puts the two programs, their man pages, the documents and
# bash completion below the prefix, and nothing else; the programs work
# from there as installed tools.
# Usage: bash install_tree_test.sh SOURCE-DIR BUILD-DIR
source "$(dirname "$0")/lib.sh"
shipped_build_only

prefix=$work/prefix
expect_ok "cmake --install" cmake --install "$build" --prefix "$prefix"
expect "the installed files" "$(files_below "$prefix")" "$(installed_files)"
for program in vinstall vpack; do
    expect "$program is executable" "$(stat -c %A "$prefix/bin/$program")" "-rwxr-xr-x"
done
expect_working_programs "$prefix" install
finish
