# Keys as tmux types them into vinstall's Set Install Directory dialog: a
# lone ESC clears the line, Backspace deletes, arrow, editing and function
# keys (and characters code page 437 lacks) leave no trace, typed UTF-8
# arrives as its code page 437 character, and Ctrl+C is only a key.
# Usage: bash keys_test.sh /path/to/vinstall
source "$(dirname "$0")/lib.sh"

package=$work/package
mkdir -p "$package"
make_script "$package/INSTALL.SCR"

# The dialog's typed line: what row 14 shows between ":  " and the frame.
entry() {
    local pattern=':  (.*[^ ])? *║ *║$'
    [[ $(row 14) =~ $pattern ]] && echo "${BASH_REMATCH[1]}"
}

entry_is() { [ "$(entry)" == "$1" ]; }

# wait_entry TEXT: polls until the line shows TEXT, then prints what it shows.
wait_entry() {
    wait_until entry_is "$1"
    entry
}

start_vinstall 80 25 --drive "A=$package"
if wait_for 'Please Choose One of The Above:'; then pass; else fail "menu never shown"; fi
# Ctrl+C at the menu is character 3, ignored there; the dialog still opens.
tm send-keys C-c 1
if wait_for 'Please select an install directory'; then pass; else fail "dialog never shown"; fi

tm send-keys -l 'ab'
expect "typed letters" "$(wait_entry ab)" "ab"
tm send-keys Escape
expect "lone ESC clears the line" "$(wait_entry '')" ""

# None of these may show; the x after them shows that all have been read.
tm send-keys Up Down Left Right C-Up Home End IC DC PPage NPage F1 F4 F5 F10 F11 F12 S-F3
tm send-keys -l '€'
tm send-keys -l 'x'
expect "special keys leave no trace" "$(wait_entry x)" "x"
tm send-keys BSpace
expect "Backspace deletes" "$(wait_entry '')" ""

tm send-keys -l 'd:é░'
expect "UTF-8 as code page 437" "$(wait_entry 'd:é░')" "d:é░"

# ESC and ENTER in one go: the line is cleared, then the empty entry takes
# the default and the menu comes back.
tm send-keys Escape Enter
if wait_for 'Set Install Directory: C:\\APP +║$'; then pass; else fail "menu not back after ESC ENTER"; fi
tm send-keys 3
expect "exit code" "$(wait_for_exit)" 0
expect_modes_restored "keys"

finish
