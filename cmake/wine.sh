#!/bin/sh
# Runs Windows test programs under Wine in a prefix of their own.
#   wine.sh PREFIX start        create the prefix, start a persistent server
#   wine.sh PREFIX run PROG...  run PROG under Wine
#   wine.sh PREFIX stop         end the server and every Wine process of PREFIX
#   wine.sh PREFIX once PROG... start, run PROG, stop; PROG's exit status
# A server that Wine starts by itself inherits the caller's pipes and keeps
# them open after the test ends, so a test runner waiting on them would hang.
# "start" launches it with its descriptors pointing elsewhere instead.
set -eu

if [ $# -lt 2 ]; then
  echo "usage: wine.sh PREFIX start | run PROG [ARGS...] | stop | once PROG [ARGS...]" >&2
  exit 2
fi
prefix=$1
action=$2
shift 2

WINEPREFIX=$prefix
WINEARCH=win32
WINEDEBUG=-all
# No Mono or Gecko installer, no desktop menu entries: nothing may ask for
# anything or need a display.
WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Freed BSTRs go back to the system at once, so a double free shows.
OANOCACHE=1
export WINEPREFIX WINEARCH WINEDEBUG WINEDLLOVERRIDES OANOCACHE
unset DISPLAY WAYLAND_DISPLAY

case $action in
  start)
    mkdir -p "$prefix"
    # A server left over from an earlier run would refuse a second one.
    wineserver -k </dev/null >/dev/null 2>&1 || true
    wineserver -w </dev/null >/dev/null 2>&1 || true
    wineserver -p </dev/null >/dev/null 2>&1
    # Prefix set-up writes progress to stderr; keep it for a failing start.
    if ! wineboot -i </dev/null >"$prefix.boot.log" 2>&1; then
      cat "$prefix.boot.log" >&2
      echo "wine.sh: could not initialise the Wine prefix $prefix" >&2
      exit 1
    fi
    # The set-up goes on in helper processes; wait until it is complete.
    wine cmd /c exit </dev/null >/dev/null 2>&1 || true
    ;;
  run)
    exec wine "$@"
    ;;
  stop)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    ;;
  once)
    sh "$0" "$prefix" start
    status=0
    wine "$@" || status=$?
    sh "$0" "$prefix" stop
    exit "$status"
    ;;
  *)
    echo "wine.sh: unknown action '$action'" >&2
    exit 2
    ;;
esac
