# Exit signals from outside while vinstall waits at its menu or animates:
# SIGINT ends it with 255, SIGTERM and SIGHUP with 128 + signal; the screen
# stays as it was and the terminal is put back.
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

finish
