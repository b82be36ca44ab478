# A whole installation of the demo floppy set in a real terminal, typed as a
# user types it: the menu, the Set Install Directory dialog, the overwrite
# question, the "Next Disk" prompt answered with F12 (or by copying the next
# disk's files into drive A's directory) and the progress panel,
# each in the demo's colours and with its frame and bar glyphs; at 80 x 25
# and in a larger terminal, where nothing but the host's hint line may show
# outside 80 x 25. Then the
# ways an installation ends (normally, ESC at the disk prompt, SIGTERM, a
# fatal end in a message window or by a runtime error), each leaving the
# terminal as it was.
# Usage: bash install_test.sh /path/to/vinstall
source "$(dirname "$0")/lib.sh"

build=$(dirname "$vinstall")
disk1=$build/demo/disk1
disk2=$build/demo/disk2
files=$(cd "$(dirname "$0")/../../demo/files" && pwd)
if [ ! -f "$disk1/INSTALL.SCR" ] || [ ! -f "$disk2/INSTALL.2" ]; then
    echo "FAIL: no demo floppy set in $build/demo"
    exit 1
fi

# The demo's colours (its manifest) and the fixed ones, as SGR foreground/background.
TitleSgr=97/44 MenuSgr=93/44 InstallSgr=37/44 ProgressSgr=97/46
UsageSgr=97/41 DirectorySgr=30/47 MessageSgr=93/41 PlainSgr=97/40

full_bar=$(printf '█%.0s' {1..60})

# start_demo COLUMNS ROWS DIR: the demo's two disks in drive A, DIR as C:.
start_demo() {
    start_vinstall "$1" "$2" --drive "A=$disk1" --drive "A=$disk2" --drive "C=$3"
}

# gate WHAT REGEX: waits for the screen of the next step. Animations and
# the disk tone make a step take seconds, more on a loaded machine or in a
# sanitizer build, hence the longer limit; the checks after it only wait
# for an update in flight. When the screen never comes, the steps that
# build on it are pointless, so the caller returns.
gate() {
    local wait_limit=30
    if wait_for "$2"; then
        pass
    else
        fail "$1: never shown"
        screen_text | sed 's/^/    | /'
        return 1
    fi
}

# edge LEFT-GLYPH RIGHT-GLYPH LEFT RIGHT TITLE: the top or bottom edge of a
# framed box from column LEFT to RIGHT, the title centred in it.
edge() {
    local left=$3 right=$4 title=$5 line="" column
    local start=$(((left + right) / 2 - ${#title} / 2))
    for ((column = left + 1; column < right; column++)); do line+="═"; done
    if [ -n "$title" ]; then
        line="${line:0:$((start - left - 1))}$title${line:$((start - left - 1 + ${#title}))}"
    fi
    echo "$1$line$2"
}

# await_box WHAT LEFT TOP RIGHT BOTTOM TITLE LINE...: the framed box with its
# title and, from its second row on, the given lines inside its frame (in a
# message window the text window starts right inside the frame).
await_box() {
    local what=$1 left=$2 top=$3 right=$4 bottom=$5 title=$6 width=$(($4 - $2 + 1)) r
    shift 6
    await_at "$what: top edge" "$top" "$left" "$(edge ╔ ╗ "$left" "$right" "$title")"
    await_at "$what: bottom edge" "$bottom" "$left" "$(edge ╚ ╝ "$left" "$right" "")"
    for ((r = top + 1; r < bottom; r++)); do
        local inner=${1-}
        [ $# -gt 0 ] && shift
        await_at "$what: row $r" "$r" "$left" "$(printf '║%-*s║' $((width - 2)) "$inner")"
    done
}

# await_at WHAT ROW COLUMN TEXT: TEXT stands on ROW from COLUMN on.
await_at() { await "$1" "$4" cells "$2" "$3" ${#4}; }

# bar_ends N: the texts left and right of the bar on row N.
bar_ends() { echo "$(cells "$1" 3 10)|$(cells "$1" 73 5)"; }

# matching_rows REGEX: the rows of the pane that match.
matching_rows() { screen_text | grep -E -- "$1"; }

# outside: what the pane shows beyond the installer's 80 x 25 cells, but
# for the host's hint line right below them.
outside() {
    local line n=0
    while IFS= read -r line; do
        n=$((n + 1))
        if ((n == 26)) && [[ $line == "F12: next disk — "* ]]; then continue; fi
        if ((n > 25)); then printf '%s' "$line"; else printf '%s' "${line:80}"; fi
    done < <(screen_text)
}

# check_menu AT DESTINATION: the title box and the main menu over it.
check_menu() {
    local at=$1 dest=$2
    await "$at: title box" "$(edge ╔ ╗ 1 80 'vinstall demo')" row 1
    await "$at: title colour" "$TitleSgr" colour_at 1 ╔
    await_match "$at: intro line" '^║ +A small package built by vpack from demo/: +║$' row 2
    await "$at: title box bottom" "$(edge ╚ ╝ 1 80 '')" row 5
    await "$at: menu box" "$(edge ╔ ╗ 1 80 'Demo Menu')" row 6
    await "$at: menu colour" "$MenuSgr" colour_at 6 ╔
    await_at "$at: source" 8 10 "     Installing from:   A:"
    local choice="1)   Set Install Directory: $dest"
    await_at "$at: choice 1" 12 10 "$choice"
    await_at "$at: choice 2" 16 10 "2)  Install Program / Save Configuration"
    await_at "$at: choice 3" 20 10 "3)  Exit Install / No Changes"
    await_at "$at: prompt" 22 4 "Please Choose One of The Above:  "
    await "$at: menu box bottom" "$(edge ╚ ╝ 1 80 '')" row 24
}

# check_closing_box AT: the Usage Information box over the redrawn menu;
# any key then ends the program with the screen cleared.
check_closing_box() {
    local at=$1
    gate "$at: closing box" '║  PRESS ANY KEY\.\.\. ' || return
    await_box "$at: closing box" 6 10 74 16 "Usage Information" \
        " The demo files are installed." " README.TXT tells what each of them is," \
        " DOCS\\GUIDE.TXT how the installer works." "" "  PRESS ANY KEY..."
    await "$at: closing box colour" "$UsageSgr" colour_at 10 ╔
    await_at "$at: menu behind the closing box" 8 10 "     Installing from:   A:"
    tm send-keys x
    expect "$at: exit code" "$(wait_for_exit)" 0
    expect "$at: cleared screen, shell at the top" "$(row 1)" "exit=0"
    expect "$at: cleared in bright white on black" "$(colour_at 2 ' ')" "$PlainSgr"
    expect_modes_restored "$at"
}

# expect_same AT DIR TARGET...: installed files equal the demo's own.
expect_same() {
    local at=$1 dir=$2 target source
    shift 2
    for target in "$@"; do
        # The demo's folders are in lower case, its file names in upper case.
        local folder
        folder=$(dirname "$target")
        source=${folder,,}/$(basename "$target")
        if cmp -s "$dir/$target" "$files/$source"; then
            pass
        else
            fail "$at: $target is not the demo's file"
        fi
    done
}

# The demo into an empty drive C, into a directory chosen in the dialog: the
# disk prompt is first answered without a disk change, then with F12.
fresh_install() {
    local at="80x25 fresh" c=$work/fresh
    mkdir -p "$c"
    start_demo 80 25 "$c"
    gate "$at: menu" 'Please Choose One of The Above:' || return
    check_menu "$at" 'C:\DEMO'

    tm send-keys 1
    gate "$at: dialog" 'Please select an install directory' || return
    local title='Set Install Directory:  C:\DEMO'
    await_at "$at: dialog top edge" 10 3 "$(edge ╔ ╗ 3 77 "$title")"
    await_at "$at: dialog bottom edge" 17 3 "$(edge ╚ ╝ 3 77 '')"
    await_at "$at: dialog text" 12 6 'Please select an install directory, or ENTER for C:\DEMO:'
    await "$at: dialog colour" "$DirectorySgr" colour_at 12 Please
    await_at "$at: menu beside the dialog" 13 1 "║ ║"
    tm send-keys -l 'c:\games\demo\'
    await_at "$at: typed directory echoed" 14 6 ':  c:\games\demo\'
    tm send-keys Enter
    gate "$at: menu with the new directory" 'Set Install Directory: C:\\GAMES\\DEMO +║$' || return
    check_menu "$at, new directory" 'C:\GAMES\DEMO'

    tm send-keys 2
    gate "$at: disk prompt" '\[ESC aborts\]' || return
    await_box "$at: disk prompt" 20 11 60 17 "Next Disk" \
        "      Please insert disk labeled" "             Disk #2" "" \
        "      Press any key when ready." "            [ESC aborts]"
    await "$at: disk prompt colour" "$MessageSgr" colour_at 11 ╔
    await_at "$at: install box" 6 8 "$(edge ╔ ╗ 8 72 'Install Files')"
    await "$at: install colour" "$InstallSgr" colour_at 18 Copying
    await_at "$at: copying line" 18 9 'Copying A:\VPACK1.DAT to C:\GAMES\DEMO\DATA\TABLE.CSV: '
    await_at "$at: progress panel" 20 2 "$(edge ╔ ╗ 2 78 'Install Progress')"
    await "$at: progress colour" "$ProgressSgr" colour_at 20 ╔
    await_at "$at: installing line" 21 3 'Installing A:\VPACK1.DAT to C:\GAMES\DEMO\DATA\TABLE.CSV '
    await "$at: file bar frame" "File    0%| 100%" bar_ends 22
    await "$at: total bar frame" "Total   0%| 100%" bar_ends 23
    await_match "$at: file bar part filled" '^█+░+$' cells 22 13 60
    await_match "$at: total bar part filled" '^█+░+$' cells 23 13 60
    await "$at: bar colour" "$ProgressSgr" colour_at 22 ░

    # A key with disk 1 still in the drive: the prompt comes again.
    tm send-keys x
    gate "$at: second disk prompt" 'Please try again' || return
    await_box "$at: second disk prompt" 20 11 60 17 "Next Disk" \
        "          Please try again" "      Please insert disk labeled" "             Disk #2" \
        "      Press any key when ready." "            [ESC aborts]"

    tm send-keys F12 x
    gate "$at: end of the installation" 'PRESS ANY KEY\.\.\.\.' || return
    await "$at: disk prompt gone" "" matching_rows 'Next Disk|Disk #'
    await_at "$at: copying line after the disk change" \
        16 9 'Copying A:\VPACK1.DAT to C:\GAMES\DEMO\DATA\TABLE.CSV: '
    await_at "$at: last copying line" 17 9 'Copying A:\LICENSE.TXT to C:\GAMES\DEMO\LICENSE.TXT: '
    await_at "$at: last prompt" 19 9 "PRESS ANY KEY....       "
    await_at "$at: last installing line" 21 3 'Installing A:\LICENSE.TXT to C:\GAMES\DEMO\LICENSE.TXT '
    await_at "$at: file bar full" 22 13 "$full_bar"
    await_at "$at: total bar full" 23 13 "$full_bar"

    tm send-keys x
    check_closing_box "$at"
    expect_same "$at" "$c/GAMES/DEMO" README.TXT LOGO.BMP DOCS/GUIDE.TXT DATA/TABLE.CSV LICENSE.TXT
}

# One directory as drive A, and disk 2's files copied into it while the
# disk prompt waits: the key then finds them, as after a disk change.
disk_copied_in() {
    local at="80x25 copied in" a=$work/copied-a c=$work/copied-c
    mkdir -p "$a" "$c"
    cp "$disk1"/* "$a"/
    start_vinstall 80 25 --drive "A=$a" --drive "C=$c"
    gate "$at: menu" 'Please Choose One of The Above:' || return
    tm send-keys 2
    gate "$at: disk prompt" '\[ESC aborts\]' || return
    cp "$disk2"/* "$a"/
    tm send-keys x
    gate "$at: end of the installation" 'PRESS ANY KEY\.\.\.\.' || return
    tm send-keys x
    check_closing_box "$at"
    expect_same "$at" "$c/DEMO" README.TXT LOGO.BMP DOCS/GUIDE.TXT DATA/TABLE.CSV LICENSE.TXT
}

# The demo over an earlier installation, in a larger terminal. README.TXT
# asks, and keys other than Y and N leave the question open; N keeps the
# old file. The compressed in-stream members are installed without a
# question, DATA\TABLE.CSV (mode O) replaces the old one and LICENSE.TXT
# (mode D) is kept.
install_over_old_files() {
    local at="100x30 over old files" c=$work/old target
    mkdir -p "$c/DEMO/DOCS" "$c/DEMO/DATA"
    for target in README.TXT DOCS/GUIDE.TXT DATA/TABLE.CSV LICENSE.TXT; do
        echo old >"$c/DEMO/$target"
    done
    start_demo 100 30 "$c"
    gate "$at: menu" 'Please Choose One of The Above:' || return
    check_menu "$at" 'C:\DEMO'
    await "$at: nothing outside 80x25 at the menu" "" outside

    tm send-keys 2
    gate "$at: question" 'README\.TXT\? \(Y/N\)' || return
    await_box "$at: question" 20 11 60 17 "Overwrite?" \
        "Do you want to overwrite file" "README.TXT? (Y/N)" "" "Press Y or N:"
    await "$at: question colour" "$MessageSgr" colour_at 11 ╔
    await_at "$at: install box behind" 6 8 "$(edge ╔ ╗ 8 72 'Install Files')"
    await "$at: install colour" "$InstallSgr" colour_at 9 Directory
    await "$at: nothing outside 80x25 at the question" "" outside
    tm send-keys Enter Escape Space n

    gate "$at: disk prompt" '\[ESC aborts\]' || return
    # The question's window was cleared away; the skip's line scrolled up
    # under the prompt, which hides all but its start.
    await_at "$at: README.TXT skipped" 11 9 'Skipping A:'
    await "$at: nothing outside 80x25 at the disk prompt" "" outside
    tm send-keys F12 Enter
    gate "$at: end of the installation" 'PRESS ANY KEY\.\.\.\.' || return
    await_at "$at: table copied" 16 9 'Copying A:\VPACK1.DAT to C:\DEMO\DATA\TABLE.CSV: '
    await_at "$at: licence skipped" 17 9 'Skipping A:\LICENSE.TXT: '
    await_at "$at: installing line" 21 3 'Installing A:\VPACK1.DAT to C:\DEMO\DATA\TABLE.CSV '
    # Skipped members never fill the Total bar.
    await_match "$at: total bar part filled at the end" '^█+░+$' cells 23 13 60
    await "$at: nothing outside 80x25 at the end" "" outside

    tm send-keys x
    check_closing_box "$at"
    expect "$at: README.TXT kept" "$(cat "$c/DEMO/README.TXT")" old
    expect "$at: LICENSE.TXT kept" "$(cat "$c/DEMO/LICENSE.TXT")" old
    expect_same "$at" "$c/DEMO" LOGO.BMP DOCS/GUIDE.TXT DATA/TABLE.CSV
}

# Drive C for the ends below: empty; a file where the directory DEMO has to
# be made; a directory where README.TXT has to be written.
drive_empty() { :; }
drive_file_demo() { echo in-the-way >"$1/DEMO"; }
drive_directory_readme() { mkdir -p "$1/DEMO/README.TXT"; }

# The ends of an installation: what C: holds, the screen the run waits for,
# what is done there, the exit code, a row that tells what stays on the
# screen, and the row of the shell's exit=CODE: where the installer left
# the cursor when nothing follows it on the screen, else below the last row
# that shows anything, never inside a box. In a larger terminal, so that
# the host's hint has a row below the screen, which must be gone at the end.
ends=(
    "ESC at the disk prompt|drive_empty|\[ESC aborts\]|key Escape|25|1|^Installation aborted\.$|2"
    "SIGTERM at the disk prompt|drive_empty|\[ESC aborts\]|signal TERM|143|16|║            \[ESC aborts\] +║ +║       ║$|25"
    "directory not made|drive_file_demo|║not be created! +║|key x|2|1|^Installation Unsuccessful\.$|4"
    "target is a directory|drive_directory_readme|Directory is: C:.DEMO|none|5|25|^Runtime error 005 at [0-9A-F]{4}:[0-9A-F]{4}\.$|27"
)

installation_end() {
    local name setup trigger action code message_row message shell_row c
    IFS='|' read -r name setup trigger action code message_row message shell_row <<<"$1"
    c=$work/end-$code
    mkdir -p "$c"
    "$setup" "$c"
    start_demo 100 30 "$c"
    gate "$name: menu" 'Please Choose One of The Above:' || return
    tm send-keys 2
    gate "$name: waiting screen" "$trigger" || return
    case $action in
    key\ *) tm send-keys "${action#key }" ;;
    signal\ *) kill -s "${action#signal }" "$(cat "$work/pid")" ;;
    esac
    expect "$name: exit code" "$(wait_for_exit)" "$code"
    await_match "$name: what stays on row $message_row" "$message" row "$message_row"
    expect "$name: the shell on row $shell_row" "$(row "$shell_row")" "exit=$code"
    expect "$name: no hint left below the screen" "$(screen_text | grep -c 'F12: next disk')" 0
    expect "$name: the title the terminal had" "$(tm display -p '#{pane_title}')" "before vinstall"
    # Plain colours for the shell, whether the installer cleared the screen or kept it.
    expect "$name: colours reset for the shell" "$(colour_at "$shell_row" exit=)" "-/-"
    expect_modes_restored "$name"
}

fresh_install
disk_copied_in
install_over_old_files
for end in "${ends[@]}"; do
    installation_end "$end"
done
finish
