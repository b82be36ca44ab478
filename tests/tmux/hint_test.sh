# The host's hint in a real terminal as an unattended run puts in the
# disks of a set of three itself: the title and the row below the screen
# name the medium in the drive now; and what the terminal is left with
# when the run ends normally or by Ctrl+C during a copy: no hint below the
# screen, the title the terminal had, and the shell's line below anything
# the screen still shows.
# Usage: bash hint_test.sh /path/to/vinstall
source "$(dirname "$0")/lib.sh"

hint='F12: next disk — drive A holds medium'
title() { tm display -p '#{pane_title}'; }

# make_set DIR: three disks, one member of 3000 bytes that runs over all
# three, a third on each; the pieces on disks 2 and 3 are pipes that the
# test fills, so that the run waits on each disk until the test has seen it.
make_set() {
    local set=$1 n
    mkdir -p "$set/disk1" "$set/disk2" "$set/disk3"
    make_script "$set/disk1/INSTALL.SCR" DATA.STR A.TXT 130
    { printf '\xb8\x0b\x00\x00'; head -c 1000 /dev/zero; } >"$set/disk1/DATA.STR"
    # A volume file: the header, the continuation entry (bit 7: it goes on).
    printf 'VORTINSTALL\032\010DATA.STR\000\202\000' >"$set/disk2/INSTALL.2"
    printf 'VORTINSTALL\032\010DATA.STR\000\002\000\000\000\377\000' >"$set/disk3/INSTALL.3"
    for n in 2 3; do mkfifo "$set/disk$n/DATA.STR"; done
}

start_set() {
    local set=$1 dest=$2
    start_vinstall 100 30 --unattended --drive "A=$set/disk1" --drive "A=$set/disk2" --drive "A=$set/disk3" \
        --drive "C=$dest"
}

# expect_left_clean AT CODE ROW: the hint gone from below the screen and
# from the title, and the shell's exit=CODE alone on row ROW.
expect_left_clean() {
    expect "$1: exit code" "$(wait_for_exit)" "$2"
    expect "$1: shell on row $3" "$(row "$3")" "exit=$2"
    expect "$1: no hint below the screen" "$(screen_text | grep -c 'F12: next disk')" 0
    expect "$1: the title the terminal had" "$(title)" "before vinstall"
    expect_modes_restored "$1"
}

# The medium the hint names follows the disks the run puts in, and the
# normal end leaves a cleared screen with the shell at its top.
set=$work/set
dest=$work/dest
make_set "$set"
mkdir -p "$dest"
start_set "$set" "$dest"
await "unattended: hint for disk 2" "$hint 2 of 3" row 26
await "unattended: title for disk 2" "$hint 2 of 3" title
head -c 1000 /dev/zero >"$set/disk2/DATA.STR"
await "unattended: hint for disk 3" "$hint 3 of 3" row 26
await "unattended: title for disk 3" "$hint 3 of 3" title
head -c 1000 /dev/zero >"$set/disk3/DATA.STR"
expect_left_clean "unattended" 0 1
expect "unattended: the member whole" "$(wc -c <"$dest/APP/A.TXT")" 3000

# Ctrl+C while the piece on disk 2 is being copied (its pipe sends part of
# it and stops): the screen stays whole and the shell goes on below it.
set=$work/set-c
dest=$work/dest-c
make_set "$set"
mkdir -p "$dest"
start_set "$set" "$dest"
await "Ctrl+C: hint for disk 2" "$hint 2 of 3" row 26
{ head -c 500 /dev/zero; sleep 60; } >"$set/disk2/DATA.STR" &
writer=$!
# The piece is open once the disk prompt has gone and the progress panel
# is drawn again; the copy then waits for the rest of it.
panel_bottom='^╚╚═+╝═╝$'
if wait_until hides 'Next Disk' && wait_until shows "$panel_bottom"; then pass; else fail "Ctrl+C: no copy from disk 2"; fi
tm send-keys C-c
expect_left_clean "Ctrl+C during a copy" 255 25
await_match "Ctrl+C: the progress panel whole" "$panel_bottom" row 24
await_match "Ctrl+C: its title whole" '^║╔═+Install Progress═+╗ ║$' row 20
kill "$writer" 2>/dev/null
wait "$writer" 2>/dev/null
finish
