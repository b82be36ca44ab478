# vinstall in a real terminal (tmux), at 80 x 25 and larger: what start-up
# shows and in which colour, fatal ends that leave their text on the screen,
# a key in raw mode, the terminal put back after every end, a run whose
# output is a pipe, and a terminal too small to start in.
# Usage: bash smoke_test.sh /path/to/vinstall
source "$(dirname "$0")/lib.sh"

empty=$work/empty
truncated=$work/truncated
package=$work/package
mkdir -p "$empty" "$truncated" "$package"
make_script "$package/INSTALL.SCR"
# A header, then the first text line cut short: loading starts and fails.
printf 'VORTINSTALL\032\005Te' >"$truncated/INSTALL.SCR"

for size in "80 25" "100 30"; do
    set -- $size
    at="${1}x$2"

    # No script beside the program: the message stays, the shell goes on below it.
    start_vinstall "$1" "$2" --drive "A=$empty"
    expect "$at no script: exit code" "$(wait_for_exit)" 1
    expect "$at no script: row 1 cleared" "$(row 1)" ""
    expect "$at no script: row 2" "$(row 2)" "Error opening installer script!"
    expect "$at no script: row 3" "$(row 3)" "Please consult your manual -- Error #QN001"
    expect "$at no script: start-up colour" "$(colour_at 2 Error)" "37/40"
    # Stderr, the same terminal, repeats none of what the screen still
    # shows; it names drive A's folder and the option that names another.
    expect "$at no script: stderr" "$(screen_text | sed -n '4,$p' | tr -d '\n' | sed 's/ *exit=.*//')" \
        "vinstall: drive A is $empty; --drive A=DIR gives the package's folder"
    expect "$at no script: shell after stderr" "$(screen_text | grep -c -x 'exit=1')" 1
    expect "$at no script: the message once" "$(screen_text | grep -c 'Error opening installer script!')" 1
    expect "$at no script: colours reset after exit" "$(colour_at 4 vinstall:)" "-/-"
    expect_modes_restored "$at no script"

    # Loading starts, then the script ends early: the fatal I/O stop's line
    # comes after the terminal is restored, at the cursor and in plain colours.
    start_vinstall "$1" "$2" --drive "A=$truncated"
    expect "$at truncated script: exit code" "$(wait_for_exit)" 100
    expect_match "$at truncated script: row 2" "$(row 2)" \
        '^Please wait, loading data\.\.\.Runtime error 100 at [0-9A-F]{4}:[0-9A-F]{4}\.$'
    expect "$at truncated script: loading line colour" "$(colour_at 2 Please)" "37/40"
    expect "$at truncated script: runtime error colour" "$(colour_at 2 Runtime)" "-/-"
    expect_match "$at truncated script: stderr" "$(row 3)" '^vinstall: Runtime error 100 at [0-9A-F]{4}:[0-9A-F]{4}\.$'
    expect "$at truncated script: shell below" "$(row 4)" "exit=100"
    expect_modes_restored "$at truncated script"

    # A whole script: title and menu in the script's colours, raw mode while
    # it waits, and key 3 leaves with the screen cleared in bright white.
    start_vinstall "$1" "$2" --drive "A=$package"
    if wait_for 'Please Choose One of The Above:'; then pass; else fail "$at menu: never shown"; fi
    expect_match "$at menu: title row" "$(row 1)" '^╔═+Test Package═+╗$'
    expect "$at menu: title colour" "$(colour_at 1 ╔)" "93/44"
    expect "$at menu: menu colour" "$(colour_at 22 Please)" "97/44"
    modes=$(pane_modes)
    expect_match "$at menu: raw mode while waiting" "$modes" '(^| )-icanon( |$)'
    expect_match "$at menu: no echo while waiting" "$modes" '(^| )-echo( |$)'
    tm send-keys 3
    expect "$at menu: exit code after key 3" "$(wait_for_exit)" 0
    expect "$at menu: cleared screen, shell at the top" "$(row 1)" "exit=0"
    expect "$at menu: rest of the screen blank" "$(screen_text | sed -n '2,$p' | tr -d ' \n')" ""
    expect "$at menu: cleared in bright white on black" "$(colour_at 2 ' ')" "97/40"
    expect_modes_restored "$at menu"
done

# Standard output a pipe, from a terminal: the run is headless, and once a
# key is awaited that nothing answers, stderr says why before it ends.
printf '#!/bin/bash\n"%s" "$@" | cat\nexit "${PIPESTATUS[0]}"\n' "$vinstall" >"$work/piped"
chmod +x "$work/piped"
real=$vinstall
vinstall=$work/piped
start_vinstall 80 25 --drive "A=$package"
vinstall=$real
expect "piped: exit code" "$(wait_for_exit)" 254
expect "piped: nothing drawn" "$(row 1)" "started"
expect "piped: why headless, then no more keys" "$(screen_text | sed -n '2,$p' | tr -d '\n' | sed 's/exit=.*//')" \
    "vinstall: standard output is not a terminal, so the run is headless: only --keys and --unattended answer keysvinstall: no more keys"

# Too small a terminal: a message and exit code 64, nothing cleared or changed.
for size in "79 25" "80 24" "40 10"; do
    set -- $size
    at="${1}x$2"
    start_vinstall "$1" "$2" --drive "A=$package"
    expect "$at: exit code" "$(wait_for_exit)" 64
    expect "$at: not cleared" "$(row 1)" "started"
    expect_match "$at: message" "$(screen_text | tr -s ' \n' ' ')" 'at least 80 x 25'
    expect_modes_restored "$at"
done

finish
