#!/usr/bin/env bash
# The real program under a real X server (Xvfb) with a small window manager (openbox), driven
# with xdotool as a user would. The window must first show with a client area of 640 by 480.
# Then the road of a typical request: open a file through the file dialog, type a pattern,
# release Enter, save what is shown through the save dialog; the saved bytes must be the
# matching lines, each followed by CR LF, and each dialog's outer rectangle must sit centred
# across the screen with a third of the free height above it. Then: type a line into the text
# view, a pattern that does not compile into the pattern box, release Enter, dismiss the error
# box with Enter; release Enter again, and hold Enter down through the error box's closing for
# two seconds; each time exactly one error box must come up. Then long work: open a file with a
# runaway pattern set and cancel it with Escape, a click on Cancel and Space on Cancel in the
# progress dialog: nothing changes, and the program goes on filtering and saving. Keys typed while
# a run works, before its progress shows and while it shows, reach the pattern box in order once
# Escape has cancelled it. Last, close the main window through the window manager while a long
# run works: the program must end promptly, with status 0. Between the first save
# and the error box, Ctrl+O and Ctrl+S open another file and save it through the real dialogs.
#
# Usage: tests/e2e/app.sh path/to/regex-filter
set -euo pipefail

program=$(realpath "${1:?usage: $0 path/to/regex-filter}")
root=$(cd "$(dirname "$0")/../.." && pwd)
title="Regular Expressions"

for tool in Xvfb xdotool openbox xprop xwininfo xev wmctrl; do
    if ! command -v "$tool" >/dev/null; then
        "$root/scripts/install-deps"
        break
    fi
done

work=$(mktemp -d)
background=()
cleanup() {
    for ((i = ${#background[@]} - 1; i >= 0; i--)); do
        kill "${background[i]}" 2>/dev/null || true
        wait "${background[i]}" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    for log in "$work"/*.log; do
        [ -s "$log" ] && { echo "--- $(basename "$log")"; cat "$log"; } >&2
    done
    exit 1
}

# wait_for SECONDS WHAT COMMAND...: polls COMMAND until it succeeds.
wait_for() {
    local seconds=$1 what=$2
    shift 2
    local deadline=$((SECONDS + seconds))
    until "$@" >/dev/null 2>&1; do
        [ "$SECONDS" -lt "$deadline" ] || fail "timed out waiting for $what"
        sleep 0.1
    done
}

visible_windows() { xdotool search --onlyvisible --name "^$title\$" 2>/dev/null || true; }
window_count_is() { [ "$(visible_windows | wc -l)" -eq "$1" ]; }
active_window_is() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }
program_ended() { ! kill -0 "$app" 2>/dev/null; }
frame_known() { xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | grep -q =; }

# Xvfb picks a free display itself and writes its number once it accepts clients; 96 pixels
# per inch, the resolution the window's layout is given for.
Xvfb -displayfd 3 -screen 0 1024x768x24 -dpi 96 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
background+=($!)
wait_for 20 "Xvfb" test -s "$work/display"
export DISPLAY=":$(head -n1 "$work/display")"

# The window manager, with no settings of the user's.
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work"
openbox --sm-disable >"$work/openbox.log" 2>&1 &
background+=($!)
# The window manager is ready to frame windows once it names itself on the root window.
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
wait_for 20 "openbox" wm_ready

# Every window the window manager frames maps its frame on the root window: counting those maps
# counts the windows that came up, even one that was gone again before anyone could look.
stdbuf -oL xev -root -event substructure -event property >"$work/root-events.txt" 2>/dev/null &
background+=($!)
# xev listens once it sees a property of the root window change.
xev_listens() {
    xprop -root -f REGEX_FILTER_E2E 8s -set REGEX_FILTER_E2E ready
    grep -q '(REGEX_FILTER_E2E)' "$work/root-events.txt"
}
wait_for 10 "xev" xev_listens
frames_mapped() { grep -c '^MapNotify' "$work/root-events.txt" || true; }
frames_mapped_exceed() { [ "$(frames_mapped)" -gt "$1" ]; }

unset QT_QPA_PLATFORM
"$program" >"$work/program.log" 2>&1 &
app=$!
background+=("$app")
wait_for 30 "the main window" window_count_is 1
main=$(visible_windows)
wait_for 10 "the main window's frame" frame_known "$main"
wait_for 10 "the main window's frame to be seen mapped" frames_mapped_exceed 0
xdotool windowactivate --sync "$main"
wait_for 10 "the main window to be active" active_window_is "$main"
sleep 0.5  # Qt gives the pattern box the focus once the window is active
# The window learns its frame by now, and a frame wrongly learnt would have grown it.
size=$(xwininfo -id "$main" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')
[ "$size" = "640x480" ] || fail "the main window came up with a client area of $size, not 640x480"

# --- Open, filter, save -------------------------------------------------------------------------

# CR LF lines with bytes from 0x80 up (invalid UTF-8 among them), which must come back unchanged.
input="$work/input.txt"
saved="$work/saved.txt"
printf '%s\r\n' $'first error \xe9\xe8\xff' $'all fine \x80' '' $'caf\xc3\xa9 error \xc3\x28' \
    'no problem' 'last error' >"$input"
printf '%s\r\n' $'first error \xe9\xe8\xff' $'caf\xc3\xa9 error \xc3\x28' 'last error' \
    >"$work/expected.txt"

# Qt's own file dialogs, titled "Open" and "Save As" (the window system may add the program's
# name after a dash).
dialog_windows() { xdotool search --onlyvisible --name "^$1( |\$)" 2>/dev/null || true; }
dialog_is_up() { [ -n "$(dialog_windows "$1")" ]; }
dialog_is_gone() { [ -z "$(dialog_windows "$1")" ]; }

# check_placement WINDOW TITLE: fails unless the outer rectangle, frame included, sits centred
# across the screen (the main window's monitor) with a third of the free height above it.
check_placement() {
    wait_for 10 "the $2 dialog's frame" frame_known "$1"
    # The window manager frames and shows the dialog while the program places it: poll until
    # the dialog has settled where it belongs.
    local deadline=$((SECONDS + 10)) got want
    while :; do
        local x y width height left right top bottom screen_width screen_height
        # xwininfo tells where the client area is; xdotool's position adds the client area's
        # offset inside the frame once more.
        read -r x y width height < <(xwininfo -id "$1" | awk '
            /Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 }
            /Width:/ { w = $2 } /Height:/ { h = $2 } END { print x, y, w, h }')
        IFS=', ' read -r left right top bottom < <(xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.*= //')
        read -r screen_width screen_height < <(xdotool getdisplaygeometry)
        width=$((width + left + right))
        height=$((height + top + bottom))
        want="$(((screen_width - width) / 2)),$(((screen_height - height) / 3))"
        got="$((x - left)),$((y - top))"
        [ "$got" = "$want" ] && return 0
        [ "$SECONDS" -lt "$deadline" ] || fail "the $2 dialog's frame is at $got, not at $want"
        sleep 0.1
    done
}

# choose_file TITLE PATH [--no-wait]: in the file dialog titled TITLE, types PATH into the name
# box and confirms it with Return; returns once the dialog has closed and (unless --no-wait, for
# work that goes on afterwards) the main window is active.
choose_file() {
    wait_for 20 "the $1 dialog" dialog_is_up "$1"
    local dialog
    dialog=$(dialog_windows "$1")
    wait_for 10 "the $1 dialog to be active" active_window_is "$dialog"
    check_placement "$dialog" "$1"
    sleep 0.3  # Qt puts the focus into the name box once the dialog is active
    xdotool type --delay 20 "$2"
    xdotool key Return
    wait_for 10 "the $1 dialog to close" dialog_is_gone "$1"
    [ "${3:-}" = "--no-wait" ] || wait_for 10 "the main window to be active again" active_window_is "$main"
}

# From the pattern box over the text view to "Open..."; Space clicks it.
xdotool key Tab Tab space
choose_file "Open" "$input"
# The focus is back on "Open...": over the text view to the pattern box.
xdotool key shift+Tab shift+Tab
xdotool type --delay 30 "error"
xdotool key Return
# From the pattern box over the text view and "Open..." to "Save...".
xdotool key Tab Tab Tab space
choose_file "Save As" "$saved"
# The file is written once the dialog has closed.
deadline=$((SECONDS + 10))
until cmp -s "$work/expected.txt" "$saved"; do
    if [ "$SECONDS" -ge "$deadline" ]; then
        { echo "expected:"; od -c "$work/expected.txt"; echo "saved:"; od -c "$saved"; } >&2 || true
        fail "the saved file is not the matching lines, each followed by CR LF"
    fi
    sleep 0.1
done

# --- The keys for Open and Save -----------------------------------------------------------------

# Ctrl+O and Ctrl+S work wherever the focus is (now on "Save..."): open other lines with the
# pattern still set, and save what shows through the real dialogs. These lines stay open for
# what follows, which looks for the last error among them.
printf '%s\r\n' 'second error' 'nothing here' 'last error' >"$work/by-keys.txt"
xdotool key ctrl+o
choose_file "Open" "$work/by-keys.txt"
xdotool key ctrl+s
choose_file "Save As" "$work/saved-by-keys.txt"
printf '%s\r\n' 'second error' 'last error' >"$work/expected-by-keys.txt"
wait_for 10 "the file saved by the keys" cmp -s "$work/expected-by-keys.txt" \
    "$work/saved-by-keys.txt"

# --- A pattern that does not compile ------------------------------------------------------------

# The focus is back on "Save...": on to the pattern box, whose text is then selected.
xdotool key Tab
# A line in the text view, so that the pattern is tried on something.
xdotool key Tab
xdotool type --delay 30 "abc"
xdotool key shift+Tab  # back in the pattern box, whose text is then selected
xdotool type --delay 30 'ab(c'

# run_into_error_box HOW...: releases Enter in the pattern box, waits for the error box, then
# dismisses it with the xdotool commands HOW; fails unless exactly one box came up, and the
# main window is active again afterwards.
run_into_error_box() {
    local before
    before=$(frames_mapped)
    xdotool key Return
    wait_for 20 "the error box" window_count_is 2
    local box
    box=$(visible_windows | grep -vx "$main")
    wait_for 10 "the error box to be active" active_window_is "$box"
    sleep 0.3
    "$@"
    # Another run would bring a box up again at once: give it time to show.
    sleep 2
    local boxes=$(($(frames_mapped) - before))
    [ "$boxes" -eq 1 ] || fail "$boxes error boxes came up, not one ($*)"
    wait_for 10 "the error box to close" window_count_is 1
    wait_for 10 "the main window to be active again" active_window_is "$main"
}

# The box closes on the press; the release reaches the pattern box.
run_into_error_box xdotool key Return
# The box closes on the first press; the key's repeats and its release reach the pattern box.
hold_enter() {
    xdotool keydown Return
    sleep 2
    xdotool keyup Return
}
run_into_error_box hold_enter

# --- Long work ---------------------------------------------------------------------------------

# Lines on which a runaway pattern takes a while before it gives up: 300 of them keep two cores
# busy for half a minute or more.
runaway="$work/runaway.txt"
for _ in $(seq 300); do printf '%s\r\n' "$(printf 'a%.0s' $(seq 40))b"; done >"$runaway"

# type_pattern TEXT: from "Open..." back to the pattern box, whose text is then selected, and
# types TEXT over it.
type_pattern() {
    xdotool key shift+Tab shift+Tab
    xdotool type --delay 30 "$1"
}

# The focus is in the pattern box: Open the runaway lines with the runaway pattern set. The
# progress dialog (titled like the main window) comes up; Escape cancels, and the open changes
# nothing.
xdotool key ctrl+a
xdotool type --delay 30 '(a+)+$'
xdotool key Tab Tab space
choose_file "Open" "$runaway" --no-wait
wait_for 20 "the progress dialog" window_count_is 2
xdotool key Escape
wait_for 10 "the progress dialog to close" window_count_is 1
wait_for 10 "the main window to be active again" active_window_is "$main"

# The same open again, cancelled with a click on the dialog's Cancel, then with Space on it (the
# dialog's one control, which has the focus): each time the open changes nothing. The focus is
# back on "Open...".
progress_dialog() { visible_windows | grep -vx "$main"; }
cancel_open_by() {
    xdotool key space
    choose_file "Open" "$runaway" --no-wait
    wait_for 20 "the progress dialog" window_count_is 2
    local dialog width height
    dialog=$(progress_dialog)
    wait_for 10 "the progress dialog to be active" active_window_is "$dialog"
    case $1 in
        click)
            # Cancel sits in the dialog's bottom right corner, inside the style's margins.
            read -r width height < <(xwininfo -id "$dialog" |
                awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }')
            xdotool mousemove --window "$dialog" $((width - 30)) $((height - 22)) click 1
            ;;
        space) xdotool key space ;;
    esac
    wait_for 10 "the progress dialog to close after a $1 on Cancel" window_count_is 1
    wait_for 10 "the main window to be active again" active_window_is "$main"
    # Cancel takes the dialog down at once; the work winds down a moment more, and what is typed
    # meanwhile is held back until it ends. The keys that follow are typed after that.
    sleep 1
}
cancel_open_by click
cancel_open_by space
# Still usable, and still the lines opened before: filter them, save what shows.
type_pattern "last"
xdotool key Return
xdotool key Tab Tab Tab space
choose_file "Save As" "$work/after-cancel.txt"
printf '%s\r\n' 'last error' >"$work/expected-after-cancel.txt"
wait_for 10 "the file saved after the cancel" cmp -s "$work/expected-after-cancel.txt" \
    "$work/after-cancel.txt"

# Now open them with an empty pattern (no search: quick), then run the runaway pattern and
# close the main window through the window manager while it runs: the run is cancelled and the
# program ends, long before the run would have. The focus is on "Save...": on to the pattern
# box, whose text is then selected, to empty it.
xdotool key Tab BackSpace
xdotool key Tab Tab space
choose_file "Open" "$runaway"

# Keys typed while a run works are kept, in order: Ctrl+A and "b" before the progress shows, "$"
# while it shows (the window system hands them to the dialog). Escape cancels the run; the
# pattern box then holds "b$", which Enter runs over every line, and Ctrl+S saves them all.
type_pattern '(a+)+$'
xdotool key Return ctrl+a b
wait_for 20 "the progress dialog" window_count_is 2
dialog=$(progress_dialog)
wait_for 10 "the progress dialog to be active" active_window_is "$dialog"
xdotool key dollar Escape
wait_for 10 "the progress dialog to close" window_count_is 1
wait_for 10 "the main window to be active again" active_window_is "$main"
xdotool key Return ctrl+s
choose_file "Save As" "$work/typed-ahead.txt"
wait_for 10 "the lines of the pattern typed ahead to be saved" cmp -s "$runaway" \
    "$work/typed-ahead.txt"
# From the pattern box over the text view to "Open...", for what follows.
xdotool key Tab Tab

type_pattern '(a+)+$'
xdotool key Return
wait_for 20 "the progress dialog" window_count_is 2
closed_at=$SECONDS
wmctrl -i -c "$main"
wait_for 20 "the program to end" program_ended
[ $((SECONDS - closed_at)) -le 10 ] || fail "the program took $((SECONDS - closed_at)) s to end"
status=0
wait "$app" || status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
echo "PASS: came up at 640x480; opened, filtered and saved through the real dialogs, each" \
    "placed where it belongs, by the buttons and by Ctrl+O and Ctrl+S; one error box for Enter" \
    "pressed, one for Enter held; a long open cancelled with Escape, a click and Space changed" \
    "nothing; keys typed during a run reached the pattern box in order; closed while a run" \
    "worked, ended with status 0"
