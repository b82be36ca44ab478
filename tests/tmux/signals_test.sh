# Exit signals from outside while vinstall waits at its menu, animates, is
# stuck or copies, and Ctrl+C typed during a copy: SIGINT ends it with 255,
# SIGTERM and SIGHUP with 128 + signal, without waiting on what it was
# doing; the screen stays as it was, the terminal is put back and no user
# file is lost.
# Usage: bash signals_test.sh /path/to/vinstall
source "$(dirname "$0")/lib.sh"

package=$work/package
mkdir -p "$package"
make_script "$package/INSTALL.SCR"

# A row more than the screen, so that the wrapper's line end after the
# shell's line scrolls nothing away.
for case in "INT 255" "TERM 143" "HUP 129"; do
    set -- $case
    start_vinstall 80 26 --drive "A=$package"
    if wait_for 'Please Choose One of The Above:'; then pass; else fail "SIG$1: menu never shown"; fi
    kill -s "$1" "$(cat "$work/pid")"
    expect "SIG$1 at the menu: exit code" "$(wait_for_exit)" "$2"
    # The shell goes on below the menu box, not at the cursor inside it.
    expect_match "SIG$1 at the menu: screen kept" "$(row 22)" '^║  Please Choose One of The Above: +║$'
    expect "SIG$1 at the menu: shell below the screen" "$(row 25)" "exit=$2"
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
# first signal ends the program at once and restores the terminal.
stuck=$work/stuck
mkdir -p "$stuck"
mkfifo "$stuck/INSTALL.SCR"
start_vinstall 80 25 --drive "A=$stuck"
# The terminal has been taken over once the wrapper's line is cleared; a
# pane that has not yet written that line does not show it either, so the
# program must have started first.
if wait_until test -s "$work/pid" && wait_until hides started; then pass; else fail "stuck: screen never cleared"; fi
kill -s TERM "$(cat "$work/pid")"
expect "stuck: exit code after the first signal" "$(wait_for_exit)" 143
expect_modes_restored "stuck"

# During a copy, here of a data stream that is a pipe which stops sending
# halfway through a member and stays open: SIGTERM, and Ctrl+C typed at
# the keyboard, end the program while it waits for the rest (one that went
# on waiting would never end); the file the member was to replace is kept
# whole and the unfinished new one is gone.
copy=$work/copy
dest=$work/dest
mkdir -p "$copy" "$dest/APP"
make_script "$copy/INSTALL.SCR" 'DATA.STR' 'A.TXT' 2
mkfifo "$copy/DATA.STR"
# copy_waits: the unfinished new file holds the first chunk of 4096 bytes,
# and the copy waits in the pipe for the rest of the second.
copy_waits() {
    local file
    for file in "$dest"/APP/.vinstall-*; do
        [ -e "$file" ] && [ "$(stat -c %s "$file")" -eq 4096 ] && return 0
    done
    return 1
}
for case in "TERM 143" "C-c 255"; do
    set -- $case
    printf 'old' >"$dest/APP/A.TXT"
    { printf '\x00\x00\x10\x00'; head -c 6000 /dev/zero; until_told "done-$1"; } >"$copy/DATA.STR" &
    writer=$!
    start_vinstall 80 25 --drive "A=$copy" --drive "C=$dest"
    if wait_for 'Please Choose One of The Above:'; then pass; else fail "$1 during a copy: menu never shown"; fi
    tm send-keys 2
    if wait_until copy_waits; then pass; else fail "$1 during a copy: the copy never began"; fi
    if [ "$1" = TERM ]; then kill -s TERM "$(cat "$work/pid")"; else tm send-keys C-c; fi
    expect "$1 during a copy: exit code" "$(wait_for_exit)" "$2"
    expect "$1 during a copy: old file kept" "$(cat "$dest/APP/A.TXT")" old
    expect "$1 during a copy: no unfinished file" "$(ls -A "$dest/APP")" A.TXT
    expect_modes_restored "$1 during a copy"
    touch "$work/done-$1"
    wait "$writer" 2>/dev/null
done

finish
