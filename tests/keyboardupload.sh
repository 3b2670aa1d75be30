#!/usr/bin/env bash
# The real program on a real X server, driven by key presses alone: serload, copied into a
# folder of its own with a Settings.ini that makes korvan-sim COM1, opens the file dialog with
# Tallózás, takes the image's name typed into it, uploads with Start and ends with Bezárás.
# Run under xvfb-run (ctest does); needs xdotool.
#
#   tests/keyboardupload.sh SERLOAD KORVAN_SIM
set -euo pipefail

serload=$1
sim=$2
dir=$(mktemp -d)
sim_pid=
app_pid=
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Polls `cond` (a command) every 0.1 s for up to `seconds`.
wait_for() {
    local seconds=$1
    shift
    local i
    for ((i = 0; i < seconds * 10; ++i)); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

focused_name() { xdotool getwindowfocus getwindowname 2>/dev/null || true; }
dialog_focused() { [ "$(focused_name)" = "Megnyitás" ]; }
dialog_gone() { ! xdotool search --onlyvisible --name '^Megnyitás$' >/dev/null 2>&1; }
sim_done() { ! kill -0 "$sim_pid" 2>/dev/null; }
app_done() { ! kill -0 "$app_pid" 2>/dev/null; }

cp "$serload" "$dir/serload"
cd "$dir"
# 40 blocks of data, one of zeros, and a tail that is never sent.
head -c $((40 * 512)) /dev/urandom >image.img
head -c 512 /dev/zero >>image.img
printf 'tail' >>image.img

"$sim" --no-pace --link "$dir/korvan" --image "$dir/received.img" >"$dir/sim.out" &
sim_pid=$!
wait_for 10 test -e "$dir/korvan" || fail "korvan-sim did not publish its line"
printf '[ComPort]\nPort=COM1\nBaudRate=115200\n[Devices]\nCOM1=%s\n' "$dir/korvan" >Settings.ini
cp Settings.ini Settings.ini.before

"$dir/serload" &
app_pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^GPS KORVAN adat' |
    head -n 1) || fail "the window did not appear"

# No window manager here: the test gives the window the focus, as one would.
xdotool windowfocus --sync "$window"
# The focus starts on Bezárás; one step back is Tallózás.
xdotool key shift+Tab Return
wait_for 30 dialog_focused || fail "the file dialog did not open"
xdotool type --delay 30 image.img
# Return confirms the name; a completion list that opened meanwhile takes the first one.
for _ in 1 2 3; do
    xdotool key Return
    wait_for 3 dialog_gone && break
done
dialog_gone || fail "the file dialog did not take the name"

xdotool windowfocus --sync "$window"
# From Tallózás: Bezárás, then Start.
xdotool key Tab Tab Return
wait_for 60 sim_done || fail "the device did not get a whole upload"
summary=$(tail -n 1 "$dir/sim.out")
grep -q '"end_marker":true' <<<"$summary" || fail "no end marker: $summary"
grep -q '"frames":40,' <<<"$summary" || fail "not 40 frames: $summary"
cmp -s "$dir/received.img" <(head -c $((40 * 512)) image.img) || fail "the device holds another image"

# The focus is still on Start: back to Bezárás, and the program ends.
xdotool key shift+Tab Return
wait_for 30 app_done || fail "Bezárás did not end the program"
wait "$app_pid" || fail "serload exited with $?"
app_pid=
cmp -s Settings.ini Settings.ini.before || fail "Settings.ini was changed"
echo "PASS: uploaded by keyboard alone: $summary"
