#!/usr/bin/env bash
# A reader that goes away early ends the run quietly, with exit status 0:
#   closed_pipe.sh PROGRAM [ARGS...]   (the tool, or a launcher and the tool)
set -uo pipefail
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
yes 'some text to encode' | head -n 200000 >"$scratch/in"
"$@" encode --empty-key <"$scratch/in" 2>"$scratch/err" | head -c 10 >/dev/null
status=${PIPESTATUS[0]}
if [ "$status" != 0 ] || [ -s "$scratch/err" ]; then
  echo "exit status $status, expected 0; stderr:"
  cat "$scratch/err"
  exit 1
fi
echo "ok: the run ended quietly"
