# The man pages render without a warning, through groff as man(7) pages
# and through man itself, and name every option the programs' own help
# names, and every vpack command.
# Usage: bash man_pages_test.sh SOURCE-DIR BUILD-DIR
source "$(dirname "$0")/lib.sh"
command -v groff >/dev/null || skip "groff is not installed"

for page in vinstall vpack; do
    file=$src/man/$page.1
    expect "$page.1: groff's warnings" "$(groff -ww -z -man -Tutf8 "$file" 2>&1)" ""
    if command -v man >/dev/null; then
        expect "$page.1: man's warnings" "$(MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null)" ""
    fi
done

# The page as a reader sees it, without bold, underlines or colours, its
# minus signs as hyphens.
rendered() {
    groff -man -Tutf8 -P-cbou "$src/man/$1.1" 2>/dev/null | sed 's/\xe2\x80\x90/-/g; s/\xe2\x88\x92/-/g'
}

# expect_named PAGE WORD...: the rendered page names each word.
expect_named() {
    local page=$1 text word
    shift
    text=$(rendered "$page")
    for word; do
        if grep -qE -- "(^|[^a-z-])$word([^a-z-]|$)" <<<"$text"; then pass; else fail "$page.1 does not name $word"; fi
    done
}

# The options a help text names: -x and --name, at a row's start or after a comma.
options_of() {
    grep -oE -- '(^|[ ,])--?[a-zA-Z][a-z-]*' | tr -d ' ,' | sort -u
}

expect_named vinstall $("$build/vinstall" --help | options_of)
vpack_help=$("$build/vpack" --help)
commands="build list check extract convert preview compress expand"
for command in $commands; do vpack_help+=$'\n'$("$build/vpack" "$command" --help); done
expect_named vpack $commands $(options_of <<<"$vpack_help")
finish
