#!/bin/sh
# Runs Windows test programs under Wine in a prefix of their own.
#   wine.sh [OPTIONS] PREFIX start        create the prefix, start a persistent server
#   wine.sh [OPTIONS] PREFIX run PROG...  run PROG under Wine
#   wine.sh [OPTIONS] PREFIX stop         end the server and every Wine process of PREFIX,
#                                         then remove PREFIX (each is over a gigabyte)
#   wine.sh [OPTIONS] PREFIX once PROG... start, run PROG, stop; PROG's exit status
# OPTIONS:
#   --arch=win32|win64   the prefix's architecture (default win32); a win64
#                        prefix runs 64-bit and 32-bit programs
#   --version=VERSION    at start, the Windows version Wine reports (nt40,
#                        win2k, winxp, winxp64, win7, win10, ...); default Wine's
# A server that Wine starts by itself inherits the caller's pipes and keeps
# them open after the test ends, so a test runner waiting on them would hang.
# "start" launches it with its descriptors pointing elsewhere instead.
set -eu

usage() {
  echo "usage: wine.sh [--arch=win32|win64] [--version=VERSION] PREFIX" \
       "start | run PROG [ARGS...] | stop | once PROG [ARGS...]" >&2
  exit 2
}
arch=win32
version=
options=
while [ $# -gt 0 ]; do
  case $1 in
    --arch=win32 | --arch=win64) arch=${1#--arch=} ;;
    --version=?*) version=${1#--version=} ;;
    --*) usage ;;
    *) break ;;
  esac
  options="$options $1"
  shift
done
[ $# -ge 2 ] || usage
prefix=$1
action=$2
shift 2

WINEPREFIX=$prefix
WINEARCH=$arch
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
    if [ -n "$version" ]; then
      if ! wine reg add 'HKCU\Software\Wine' /v Version /t REG_SZ /d "$version" /f \
        </dev/null >/dev/null 2>&1; then
        echo "wine.sh: could not set the Windows version $version in $prefix" >&2
        exit 1
      fi
    fi
    ;;
  run)
    exec wine "$@"
    ;;
  stop)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    wineserver -w </dev/null >/dev/null 2>&1 || true
    rm -rf "$prefix" "$prefix.boot.log"
    ;;
  once)
    # shellcheck disable=SC2086: the options are single words
    sh "$0" $options "$prefix" start
    status=0
    wine "$@" || status=$?
    sh "$0" $options "$prefix" stop
    exit "$status"
    ;;
  *)
    echo "wine.sh: unknown action '$action'" >&2
    exit 2
    ;;
esac
