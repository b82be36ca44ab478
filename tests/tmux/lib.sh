# Shared by the real-terminal tests (sourced, with the vinstall path as $1):
# a private tmux server, a pane that runs vinstall under a small wrapper,
# polling of what the pane shows, the colours of its cells, and the checks.

vinstall=${1:?usage: bash SCRIPT /path/to/vinstall}
if ! command -v tmux >/dev/null 2>&1; then
    echo "SKIP: tmux is not installed"
    exit 0
fi
[ -x "$vinstall" ] || { echo "FAIL: no program at $vinstall"; exit 1; }

# Bash counts characters, not bytes, in what the pane shows.
export LC_ALL=C.UTF-8

work=$(mktemp -d "${TMPDIR:-/tmp}/vinstall-tmux.XXXXXX")
export TMUX_TMPDIR=$work
socket_base=vinstall-$(basename "$0" .sh)-$$
panes=0
socket=$socket_base-$panes
passed=0
failed=0

cleanup() {
    tmux -L "$socket" kill-server >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT

# No status line: the pane is the whole window, so 80 x 25 means 80 x 25.
printf 'set -g status off\n' >"$work/tmux.conf"

tm() { tmux -u -L "$socket" -f "$work/tmux.conf" "$@"; }

# The pane's program: note the terminal modes, give the pane the title
# "before vinstall" (which the installer must put back), write "started"
# (which the installer's clearing must remove), run vinstall with its pid in a file,
# then write "exit=CODE" where the installer left the cursor, note the
# modes again, and stay so that the pane can still be read.
# A test killed outside (a ctest time-out) cannot clean up, and its
# vinstall would wait for a key for ever: a watchdog in the pane ends the
# server and removes the files once the test is gone.
cat >"$work/run.sh" <<'EOF'
work=$1 test_pid=$2
shift 2
(
    while kill -0 "$test_pid" 2>/dev/null; do sleep 1; done
    trap '' HUP
    tmux kill-server
    rm -rf "$work"
) </dev/null >/dev/null 2>&1 &
stty -a >"$work/stty.before"
printf '\033]2;before vinstall\007'
echo started
sh -c 'echo $$ >"$0"; exec "$@"' "$work/pid" "$@"
echo "exit=$?"
stty -a >"$work/stty.after"
exec sleep 600
EOF

# start_vinstall COLUMNS ROWS [ARGUMENT]...: a new pane of that size
# running vinstall with the arguments.
start_vinstall() {
    local columns=$1 rows=$2
    shift 2
    # A new server for each pane: one that is still shutting down would
    # take the new session with it.
    tm kill-server >/dev/null 2>&1
    panes=$((panes + 1))
    socket=$socket_base-$panes
    rm -f "$work/stty.before" "$work/stty.after" "$work/pid"
    local command
    command=$(printf '%q ' bash "$work/run.sh" "$work" $$ "$vinstall" "$@")
    tm new-session -d -x "$columns" -y "$rows" "$command"
    # A detached session may first come up in the default size.
    tm resize-window -x "$columns" -y "$rows" >/dev/null 2>&1
}

# row N: the text of screen row N (1-based), trailing blanks dropped.
row() { tm capture-pane -p -S $(($1 - 1)) -E $(($1 - 1)); }

screen_text() { tm capture-pane -p; }

# cells N COLUMN COUNT: COUNT characters of row N from COLUMN on (1-based),
# blanks included as far as the row reaches.
cells() {
    local line
    line=$(row "$1")
    echo "${line:$(($2 - 1)):$3}"
}

# shows REGEX: some row of the pane matches; hides REGEX: none does.
shows() { screen_text | grep -Eq -- "$1"; }
hides() { ! shows "$1"; }

# How long a wait polls, in seconds; a test whose steps are long may raise it.
wait_limit=10

# wait_until COMMAND...: polls until the command succeeds (at most
# $wait_limit seconds).
wait_until() {
    local i
    for ((i = 0; i < wait_limit * 20; i++)); do
        "$@" && return 0
        sleep 0.05
    done
    return 1
}

wait_for() { wait_until shows "$1"; }

# until_told NAME: waits until the test makes the file NAME in its work
# directory (or is gone): how a writer feeding a pipe holds it open, or
# holds back its next part, for as long as the test wants.
until_told() {
    until [ -e "$work/$1" ] || [ ! -d "$work" ]; do sleep 0.05; done
}

# at_menu_prompt: the cursor waits after the menu's prompt and its two
# blanks (row 22), where the installer puts it once the menu is drawn.
at_menu_prompt() {
    local line prefix
    line=$(row 22)
    [[ $line == *"Above:"* ]] || return 1
    prefix=${line%%Above:*}
    [ "$(tm display -p '#{cursor_y} #{cursor_x}')" == "21 $((${#prefix} + 8))" ]
}

# wait_for_exit: the exit code the wrapper wrote, once the program ended.
wait_for_exit() {
    if wait_for '(^|[^a-z])exit=[0-9]+'; then
        screen_text | grep -Eo 'exit=[0-9]+' | head -n1 | cut -d= -f2
        local i
        for ((i = 0; i < 100; i++)); do
            [ -s "$work/stty.after" ] && break
            sleep 0.05
        done
    else
        echo "none"
    fi
}

# colour_at N TEXT: "FG/BG" as SGR numbers in effect where TEXT first
# starts on row N, "-" for the terminal's default; "absent" without TEXT.
colour_at() {
    local line prefix fg=- bg=- code
    line=$(tm capture-pane -p -e -N -S $(($1 - 1)) -E $(($1 - 1)))
    [[ $line == *"$2"* ]] || { echo absent; return; }
    prefix=${line%%"$2"*}
    local sgr=$'\e\\[([0-9;]*)m'
    while [[ $prefix =~ $sgr ]]; do
        [ -z "${BASH_REMATCH[1]}" ] && fg=- bg=-
        for code in ${BASH_REMATCH[1]//;/ }; do
            case $code in
            0) fg=- bg=- ;;
            39) fg=- ;;
            49) bg=- ;;
            3[0-7] | 9[0-7]) fg=$code ;;
            4[0-7] | 10[0-7]) bg=$code ;;
            esac
        done
        prefix=${prefix#*"${BASH_REMATCH[0]}"}
    done
    echo "$fg/$bg"
}

pass() { passed=$((passed + 1)); }
fail() {
    failed=$((failed + 1))
    echo "FAIL: $*"
}

# expect WHAT ACTUAL EXPECTED
expect() {
    if [ "$2" == "$3" ]; then pass; else fail "$1: got '$2', wanted '$3'"; fi
}

# expect_match WHAT ACTUAL EXTENDED-REGEX
expect_match() {
    if [[ $2 =~ $3 ]]; then pass; else fail "$1: got '$2', wanted a match of '$3'"; fi
}

# await WHAT EXPECTED COMMAND...: polls until the command prints EXPECTED,
# so that a screen still being drawn is not judged; fails with what it
# printed last.
await() {
    local what=$1 want=$2 got i
    shift 2
    for ((i = 0; i < wait_limit * 20; i++)); do
        got=$("$@")
        [ "$got" == "$want" ] && { pass; return; }
        sleep 0.05
    done
    fail "$what: got '$got', wanted '$want'"
}

# await_match WHAT EXTENDED-REGEX COMMAND...: the same for a match.
await_match() {
    local what=$1 pattern=$2 got i
    shift 2
    for ((i = 0; i < wait_limit * 20; i++)); do
        got=$("$@")
        [[ $got =~ $pattern ]] && { pass; return; }
        sleep 0.05
    done
    fail "$what: got '$got', wanted a match of '$pattern'"
}

# expect_modes_restored WHAT: the modes after the run equal those before.
expect_modes_restored() {
    if [ -s "$work/stty.before" ] && [ -s "$work/stty.after" ] &&
        diff "$work/stty.before" "$work/stty.after" >/dev/null; then
        pass
    else
        fail "$1: terminal modes not restored"
        diff "$work/stty.before" "$work/stty.after" 2>&1 | sed 's/^/    /'
    fi
}

# The pane's terminal modes as seen from outside while vinstall runs.
pane_modes() { stty -a -F "$(tm display -p '#{pane_tty}')"; }

# make_script FILE [SOURCE TARGET KIND]: a complete installer script with
# no members, or the one given (mode O): title "Test Package" in yellow on
# blue, menu in bright white on blue.
make_script() {
    local text
    {
        printf 'VORTINSTALL\032'
        for text in "Test Package" "Line one" "Line two" "Line three" "Main Menu" \
            "Usage one" "Usage two" "Usage three"; do
            printf "\\x$(printf %02x ${#text})%s" "$text"
        done
        printf '\0\0\0\0\0\0\0\0'
        printf '\x1e\x1f\x1f\x70\x1f\x3f'
        printf '*\001*'
        printf 'C\004\\APP'
        if [ $# -ge 4 ]; then
            printf "\\x$(printf %02x ${#2})%s\\x$(printf %02x ${#3})%s\\x$(printf %02x "$4")O" "$2" "$3"
        fi
        printf '\0\0\377\0'
    } >"$1"
}

# finish: the closing line, and the exit status.
finish() {
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}
