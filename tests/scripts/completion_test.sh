# Bash completion of both programs: vpack's commands, each command's
# options (the very ones its help names), the values of the options that
# take a few, and files where a file goes; vinstall's host options and a
# drive's directory after "X=".
# Usage: bash completion_test.sh SOURCE-DIR BUILD-DIR
source "$(dirname "$0")/lib.sh"

source "$src/packaging/bash-completion/vpack"
source "$src/packaging/bash-completion/vinstall"
mkdir -p "$work/files/pkg" && touch "$work/files/game.manifest"
cd "$work/files"

# completed FUNCTION WORD...: what FUNCTION offers for the last word, the
# words split as bash splits them (at "=" too), sorted, on one line.
completed() {
    local function=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    "$function"
    printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'
}

cases=(
    "the commands|_vpack vpack b|build"
    "the commands after --quiet|_vpack vpack --quiet ex|expand extract"
    "check's option|_vpack vpack check --s|--strict"
    "build's options|_vpack vpack build game.manifest --f|--floppy"
    "a floppy size|_vpack vpack build game.manifest --floppy 1|1.2M 1.44M"
    "extract's answer|_vpack vpack extract pkg out --overwrite |no yes"
    "a file operand|_vpack vpack check p|pkg"
    "the output|_vpack vpack build game.manifest -o g|game.manifest"
    "compress's option|_vpack vpack compress --f|--force"
    "vinstall's options|_vinstall vinstall --s|--screen --screen-log"
    "vinstall's answer|_vinstall vinstall --unattended --overwrite |no yes"
    "a drive's letter|_vinstall vinstall --drive |A= B= C= D= E="
    "a drive's directory|_vinstall vinstall --drive A = p|pkg"
)
for c in "${cases[@]}"; do
    IFS='|' read -r what words expected <<<"$c"
    read -ra split <<<"$words"
    [[ $words == *" " ]] && split+=("")
    expect "$what" "$(completed "${split[@]}")" "$expected"
done

# Each command's options are the ones its help names, and no others.
for command in build list check extract convert preview compress expand; do
    offered=$(completed _vpack vpack "$command" - | tr ' ' '\n' | grep -vxE -- '--quiet|--help' | LC_ALL=C sort | tr '\n' ' ')
    named=$("$build/vpack" "$command" --help | grep -oE -- '^ +(-[a-zA-Z], )?--?[a-z][a-z-]*' | tr -d ' ' | tr ',' '\n' |
        LC_ALL=C sort | tr '\n' ' ')
    expect "vpack $command: its help's options" "$offered" "$named"
done
finish
