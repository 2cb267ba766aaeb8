#!/usr/bin/env bash
# The real program under a real X server (Xvfb) with a small window manager (openbox), driven
# with xdotool as a user would: type a line into the text view, a pattern that does not
# compile into the pattern box, release Enter, dismiss the error box with Enter, close the
# window with Alt+F4. Passes when exactly one error box came up and the program exited with
# status 0.
#
# Usage: tests/e2e/app.sh path/to/regex-filter
set -euo pipefail

program=$(realpath "${1:?usage: $0 path/to/regex-filter}")
root=$(cd "$(dirname "$0")/../.." && pwd)
title="Regular Expressions"

for tool in Xvfb xdotool openbox; do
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

# Xvfb picks a free display itself and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
background+=($!)
wait_for 20 "Xvfb" test -s "$work/display"
export DISPLAY=":$(head -n1 "$work/display")"

# The window manager, with no settings of the user's.
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work"
openbox --sm-disable >"$work/openbox.log" 2>&1 &
background+=($!)
wait_for 20 "openbox" xdotool get_desktop  # set by the window manager once it runs

unset QT_QPA_PLATFORM
"$program" >"$work/program.log" 2>&1 &
app=$!
background+=("$app")
wait_for 30 "the main window" window_count_is 1
main=$(visible_windows)
xdotool windowactivate --sync "$main"
wait_for 10 "the main window to be active" active_window_is "$main"
sleep 0.5  # Qt gives the pattern box the focus once the window is active

# A line in the text view, so that the pattern is tried on something.
xdotool key Tab
xdotool type --delay 30 "abc"
xdotool key shift+Tab  # back in the pattern box, whose text is then selected
xdotool type --delay 30 'ab(c'
xdotool key Return

wait_for 20 "the error box" window_count_is 2
box=$(visible_windows | grep -vx "$main")
wait_for 10 "the error box to be active" active_window_is "$box"
sleep 0.3
xdotool key Return  # the box closes on the press; the release reaches the pattern box

wait_for 10 "the error box to close and stay closed" window_count_is 1
# A second box would come up at once if that release started another run.
for _ in $(seq 20); do
    window_count_is 1 || fail "another error box came up after the first was dismissed with Enter"
    sleep 0.1
done

wait_for 10 "the main window to be active again" active_window_is "$main"
xdotool key alt+F4
wait_for 20 "the program to end" program_ended
status=0
wait "$app" || status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
echo "PASS: one error box, dismissed with Enter; closed with Alt+F4; exit status 0"
