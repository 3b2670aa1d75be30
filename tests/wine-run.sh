#!/usr/bin/env bash
# Runs a Windows test executable under Wine: the test emulator of the Windows build.
#   tests/wine-run.sh PREFIX DLL_DIR QT_BIN_DIR PROGRAM [ARGS...]
# PREFIX is the build's own Wine prefix, made on first use by scripts/wine-prefix (one maker at a
# time); the two DLL folders go on Wine's PATH (Wine's Z: drive is the root). Qt takes QT_*
# variables from WINEQT_*: the widget tests draw on the offscreen platform, from Qt's plugins
# beside QT_BIN_DIR, with the fonts the Linux tests use, unless the caller asks for another
# platform (WINEQT_QPA_PLATFORM=windows, on an X server); Qt Test writes to stderr rather than to
# the debugger.
set -euo pipefail
windows_path() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }
export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEQT_QPA_PLATFORM=${WINEQT_QPA_PLATFORM:-offscreen} WINEQT_FORCE_STDERR_LOGGING=1
export WINEQT_PLUGIN_PATH="$(windows_path "$(cd "$3/../plugins" && pwd)")"
export WINEQT_QPA_FONTDIR="$(windows_path /usr/share/fonts/truetype)"
export WINEPATH="$(windows_path "$2");$(windows_path "$3")"
shift 3
mkdir -p "$WINEPREFIX"
# Made before any test runs in it: a test started beside the first start of a prefix could hang
# in Wine until another test had ended.
(
    flock 9
    "$(dirname "$0")/../scripts/wine-prefix"
) 9>"$WINEPREFIX.lock"
# The test's output goes through a file, not straight to the test runner: a wineserver or a
# service that this run happens to start outlives the test and keeps every descriptor it was
# given, and the runner would wait on that pipe until its time-out, long after the test ended.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
wine "$@" >"$log" 2>&1 </dev/null || status=$?
cat "$log"
exit "$status"
