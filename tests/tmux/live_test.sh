# The terminal kept current: during a copy the bars reach the terminal as
# the bytes come (here from a data stream that is a pipe, sent in two
# parts), a resize redraws the whole screen, so that whatever the terminal
# showed meanwhile is gone, a terminal too small gets a notice, and the
# host's hint tells the swap key and the medium in the changer.
# Usage: bash live_test.sh /path/to/vinstall
source "$(dirname "$0")/lib.sh"

bar() { cells 22 13 60; }

copy=$work/copy
dest=$work/dest
mkdir -p "$copy" "$dest/APP"
make_script "$copy/INSTALL.SCR" 'DATA.STR' 'A.TXT' 2
mkfifo "$copy/DATA.STR"
# cells N: a File bar with N of its 60 cells full.
cells_full() { printf '%*s' "$1" '' | sed 's/ /█/g'; printf '%*s' $((60 - $1)) '' | sed 's/ /░/g'; }
# A member of 1 000 000 bytes: a fifth of it, then, once the test has seen
# the bar at a fifth, half of it more, and the pipe held open.
{
    printf '\x40\x42\x0f\x00'
    head -c 200000 /dev/zero
    until_told go
    head -c 500000 /dev/zero
    until_told done
} >"$copy/DATA.STR" &
writer=$!
start_vinstall 80 25 --drive "A=$copy" --drive "C=$dest"
if wait_for 'Please Choose One of The Above:'; then pass; else fail "copy: menu never shown"; fi
tm send-keys 2
if wait_for 'Installing A:.DATA.STR'; then pass; else fail "copy: progress panel never shown"; fi
await "copy: the File bar at a fifth while the pipe waits" "$(cells_full 12)" bar
touch "$work/go"
await "copy: and at seven tenths once more came" "$(cells_full 42)" bar
kill -s TERM "$(cat "$work/pid")"
expect "copy: exit code" "$(wait_for_exit)" 143
touch "$work/done"
wait "$writer" 2>/dev/null

# A resize at the menu, after something else wrote into the terminal: the
# installer draws all of its 80 x 25 cells again.
disk=$work/disk
mkdir -p "$disk"
make_script "$disk/INSTALL.SCR"
start_vinstall 100 30 --drive "A=$disk"
if wait_for 'Please Choose One of The Above:'; then pass; else fail "resize: menu never shown"; fi
# The menu is drawn whole once the cursor waits after its prompt.
if wait_until at_menu_prompt; then pass; else fail "resize: the cursor never reached the prompt"; fi
before=$(tm capture-pane -p -e -S 0 -E 24 | cut -c1-2000)
printf '\033[5;5HSOMETHING ELSE WROTE HERE' >"$(tm display -p '#{pane_tty}')"
if wait_for 'SOMETHING ELSE WROTE HERE'; then pass; else fail "resize: the stray text never showed"; fi
tm resize-window -x 110 -y 32
if wait_until hides 'SOMETHING ELSE'; then pass; else fail "resize: the stray text stayed"; fi
after=$(tm capture-pane -p -e -S 0 -E 24 | cut -c1-2000)
expect "resize: the screen cell for cell as before" "$after" "$before"
tm send-keys 3
expect "resize: exit code" "$(wait_for_exit)" 0

# A disk changer: the swap key and the medium in the drive, in the title and
# on the row below the screen, after each swap; a terminal made smaller than
# 80 x 25 gets a notice until it is large enough again.
second=$work/second
mkdir -p "$second"
start_vinstall 100 30 --drive "A=$disk" --drive "A=$second"
if wait_for 'Please Choose One of The Above:'; then pass; else fail "hint: menu never shown"; fi
hint='F12: next disk — drive A'
await "hint: below the screen" "$hint holds medium 1 of 2" row 26
await "hint: in the title" "$hint holds medium 1 of 2" tm display -p '#{pane_title}'
tm send-keys F12
await "hint: after a swap" "$hint holds medium 2 of 2" row 26
tm send-keys F12
await "hint: after the last medium" "$hint is empty, of 2" row 26
tm resize-window -x 70 -y 20
await "small: the notice" "vinstall needs 80 x 25: make the terminal larger" row 1
tm resize-window -x 100 -y 30
await_match "small: the screen again" 'Please Choose One of The Above:' row 22
await "small: and the hint" "$hint is empty, of 2" row 26
tm send-keys 3
expect "hint: exit code" "$(wait_for_exit)" 0
finish
