# Exit signals from outside while vinstall waits at its menu, animates or
# is stuck: SIGINT ends it with 255, SIGTERM and SIGHUP with 128 + signal;
# the screen stays as it was and the terminal is put back.
# Usage: bash signals_test.sh /path/to/vinstall
source "$(dirname "$0")/lib.sh"

package=$work/package
mkdir -p "$package"
make_script "$package/INSTALL.SCR"

for case in "INT 255" "TERM 143" "HUP 129"; do
    set -- $case
    start_vinstall 80 25 --drive "A=$package"
    if wait_for 'Please Choose One of The Above:'; then pass; else fail "SIG$1: menu never shown"; fi
    kill -s "$1" "$(cat "$work/pid")"
    expect "SIG$1 at the menu: exit code" "$(wait_for_exit)" "$2"
    # The shell goes on at the program's cursor, after the menu's prompt.
    expect_match "SIG$1 at the menu: screen kept" "$(row 22)" "Please Choose One of The Above:  exit=$2"
    expect "SIG$1 at the menu: title kept" "$(colour_at 1 ╔)" "93/44"
    expect_modes_restored "SIG$1 at the menu"
done

# Sent as soon as the title box shows, which is during the menu's explode
# animation unless the machine is slow: a delay that a signal cuts short
# ends the same way.
start_vinstall 80 25 --drive "A=$package"
if wait_for '╚═+╝'; then pass; else fail "animation: title box never shown"; fi
kill -s TERM "$(cat "$work/pid")"
expect "SIGTERM while animating: exit code" "$(wait_for_exit)" 143
expect_modes_restored "SIGTERM while animating"

# Stuck in a file operation (a script that is a pipe nobody writes): the
# first signal is only noted and must not break the operation; the second
# one restores the terminal and ends the program at once.
stuck=$work/stuck
mkdir -p "$stuck"
mkfifo "$stuck/INSTALL.SCR"
start_vinstall 80 25 --drive "A=$stuck"
# The terminal has been taken over once the wrapper's line is cleared.
if wait_until hides started; then pass; else fail "stuck: screen never cleared"; fi
pid=$(cat "$work/pid")
kill -s TERM "$pid"
for ((i = 0; i < 10; i++)); do sleep 0.05; done # a chance to end wrongly
if hides exit=; then pass; else fail "stuck: ended by the first signal: $(screen_text | grep exit=)"; fi
kill -s TERM "$pid"
expect "stuck: exit code after the second signal" "$(wait_for_exit)" 143
expect_modes_restored "stuck"

finish
