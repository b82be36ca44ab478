# The README's "Make a package in five minutes" runs as written, but for its
# line in the terminal: in a tree beside this build, its commands make a
# package that checks clean, installs and extracts whole and previews, and
# all they make lies in scratch/, which the checkout's .gitignore covers.
# And the README reads in a terminal: no line outside its code blocks is
# longer than 100 characters.
# Usage: bash readme_five_minutes_test.sh SOURCE-DIR BUILD-DIR
source "$(dirname "$0")/lib.sh"

# The section's code block, less the run that needs a terminal.
commands=$(awk '/^## Make a package in five minutes/ { inside = 1; next }
                inside && /^## / { exit }
                inside && /^    / { print substr($0, 5) }' "$src/README.md" |
           grep -v '# the same in this terminal')
if "$build/vpack" preview "$work/none" -o "$work/none" 2>&1 | grep -q 'built without'; then
    commands=$(grep -v 'vpack preview' <<<"$commands")
fi
expect_match "the section begins in its scratch folder" "$(head -n 1 <<<"$commands")" '^mkdir -p scratch && cd scratch$'

tree=$work/tree
mkdir -p "$tree"
ln -s "$build" "$tree/build"
status=0
(cd "$tree" && bash -e -o pipefail -c "$commands") >"$work/run.out" 2>&1 || status=$?
expect "the commands' exit code" "$status" 0
[ "$status" -eq 0 ] || cat "$work/run.out"
expect "all it made is in scratch/" "$(cd "$tree" && ls -A)" $'build\nscratch'
if git -C "$src" rev-parse --git-dir >/dev/null 2>&1; then
    expect_ok "git ignores scratch/" git -C "$src" check-ignore -q scratch/mygame.manifest
fi
s=$tree/scratch
expect_ok "the game is installed" cmp "$s/mygame/GAME.DAT" "$s/c/MYGAME/GAME.DAT"
expect_ok "and extracted" cmp "$s/mygame/README.TXT" "$s/files/README.TXT"
expect_match "check finds nothing wrong" "$(cat "$work/run.out")" 'out: no problems in 2 members'
expect "build warns of nothing" "$(grep -c 'warning' "$work/run.out")" 0
long=$(awk '/^```/ { fenced = !fenced; next }
           !fenced && !/^    / && length > 100 { print FNR ": " substr($0, 1, 60) "..." }' "$src/README.md")
expect "README lines over 100 characters" "$long" ""
finish
