#!/usr/bin/env bash
# The Wine prefix of the Windows suite. start: makes it when it is not there
# yet (the one slow step, some seconds), then starts a wineserver that stays
# while the tests run and Wine's own services with it, so that each program
# starts in a tenth of a second and none of them starts a service that would
# hold a test's output open until the server goes; stop: ends them all.
set -euo pipefail
case $1 in
start)
    mkdir -p "$WINEPREFIX"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        "$QB_WINE" wineboot --init > "$WINEPREFIX/../wine-prefix.log" 2>&1 ||
            { echo "wineboot failed; the end of its log:" >&2; tail -n 20 "$WINEPREFIX/../wine-prefix.log" >&2; exit 1; }
    fi
    # Persistent, and gone by itself a minute after the last program ended.
    # One that is still there from an earlier run refuses to start a second
    # (and serves this one); without any, Wine starts its own.
    "$QB_WINESERVER" -p60 < /dev/null > /dev/null 2>&1 || true
    "$QB_WINE" wineboot < /dev/null > /dev/null 2>&1
    ;;
stop)
    "$QB_WINESERVER" -k || true
    ;;
esac
