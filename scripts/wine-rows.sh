# The Wine rows' common part, sourced by scripts/test-windows and scripts/test-windows-gui: the
# row report, korvan-sim on the link $link, and the prefix whose COM5 is that link. The script
# sets $work (its temporary folder), $link, $sim (korvan-sim's path) and $sim_pid= first.

failures=0
row() { # row NAME CONDITION-RESULT DETAIL
    if [ "$2" = 0 ]; then
        echo "PASS   $1"
    else
        echo "FAIL   $1"
        [ -n "${3:-}" ] && printf '%s\n' "$3" | sed 's/^/       /'
        failures=$((failures + 1))
    fi
}

# Polls a command every 0.1 s for up to `seconds`.
wait_for() { # wait_for SECONDS COMMAND...
    local seconds=$1 i
    shift
    for ((i = 0; i < seconds * 10; ++i)); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# A simulator on $link with the given fault switches; its image goes to $work/received.img, its
# summary to $work/summary. The link is made anew, so a finished simulator's is never taken for it.
start_sim() {
    rm -f "$work/received.img" "$work/summary" "$link"
    "$sim" --link "$link" --image "$work/received.img" --summary "$work/summary" "$@" \
        >"$work/sim.out" 2>&1 &
    sim_pid=$!
    wait_for 10 test -L "$link" || { echo "${0##*/}: korvan-sim did not start" >&2; exit 1; }
}
stop_sim() {
    [ -n "$sim_pid" ] && { kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null; }
    sim_pid=
}

# Makes the prefix $WINEPREFIX with COM5 naming $link in HKLM\Software\Wine\Ports, so that Wine
# lists it under SERIALCOMM as Windows would; each simulator publishes its line at the same link.
map_com5() {
    "$(dirname "${BASH_SOURCE[0]}")/wine-prefix"
    wine reg add 'HKLM\Software\Wine\Ports' /v COM5 /t REG_SZ /d "$link" /f >/dev/null 2>&1
    wineserver -k 2>/dev/null # COM5 is published when Wine starts again
}
