# The terminal kept current: during a copy the bars reach the terminal as
# the bytes come (here from a data stream that is a pipe, sent in two
# parts), and a resize redraws the whole screen, so that whatever the
# terminal showed meanwhile is gone.
# Usage: bash live_test.sh /path/to/vinstall
source "$(dirname "$0")/lib.sh"

bar() { cells 22 13 60; }

copy=$work/copy
dest=$work/dest
mkdir -p "$copy" "$dest/APP"
make_script "$copy/INSTALL.SCR" 'DATA.STR' 'A.TXT' 2
mkfifo "$copy/DATA.STR"
# A member of 1 000 000 bytes: a fifth of it, a pause, half of it, a pause.
{ printf '\x40\x42\x0f\x00'; head -c 200000 /dev/zero; sleep 2; head -c 500000 /dev/zero; sleep 60; } >"$copy/DATA.STR" &
writer=$!
start_vinstall 80 25 --drive "A=$copy" --drive "C=$dest"
if wait_for 'Please Choose One of The Above:'; then pass; else fail "copy: menu never shown"; fi
tm send-keys 2
if wait_for 'Installing A:.DATA.STR'; then pass; else fail "copy: progress panel never shown"; fi
sleep 1
first=$(bar)
sleep 2
second=$(bar)
expect_match "copy: the File bar part filled during the copy" "$first" '^█+░+$'
expect_match "copy: and more of it later" "$second" '^█+░+$'
if [ "${first//░/}" != "${second//░/}" ] && [ ${#first} -eq ${#second} ]; then pass; else
    fail "copy: the bar did not move: '$first' then '$second'"
fi
kill -s TERM "$(cat "$work/pid")"
expect "copy: exit code" "$(wait_for_exit)" 143
kill "$writer" 2>/dev/null
wait "$writer" 2>/dev/null

# A resize at the menu, after something else wrote into the terminal: the
# installer draws all of its 80 x 25 cells again.
disk=$work/disk
mkdir -p "$disk"
make_script "$disk/INSTALL.SCR"
start_vinstall 100 30 --drive "A=$disk"
if wait_for 'Please Choose One of The Above:'; then pass; else fail "resize: menu never shown"; fi
sleep 0.5
before=$(tm capture-pane -p -e -S 0 -E 24 | cut -c1-2000)
printf '\033[5;5HSOMETHING ELSE WROTE HERE' >"$(tm display -p '#{pane_tty}')"
if wait_for 'SOMETHING ELSE WROTE HERE'; then pass; else fail "resize: the stray text never showed"; fi
tm resize-window -x 110 -y 32
if wait_until hides 'SOMETHING ELSE'; then pass; else fail "resize: the stray text stayed"; fi
after=$(tm capture-pane -p -e -S 0 -E 24 | cut -c1-2000)
expect "resize: the screen cell for cell as before" "$after" "$before"
tm send-keys 3
expect "resize: exit code" "$(wait_for_exit)" 0
finish
