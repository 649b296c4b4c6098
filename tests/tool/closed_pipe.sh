#!/usr/bin/env bash
# A reader that goes away early ends the run quietly, with the exit status
# of the items so far, as `set -o pipefail` sees it:
#   closed_pipe.sh PROGRAM [ARGS...]   (the tool, or a launcher and the tool)
set -uo pipefail
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
yes 'some text to encode' | head -n 200000 >"$scratch/texts"
{ echo ZZ; yes 00100317 | head -n 200000; } >"$scratch/bad-first"
yes 0010031 | head -n 200000 >"$scratch/odd"
failures=0

# expect STATUS STDERR-PATTERN INPUT ARGS...: the run piped into head -n 1
# exits STATUS, and its messages match the extended regular expression
# (none at all for an empty one).
expect() {
  local status=$1 pattern=$2 input=$3
  shift 3
  "${launcher[@]}" "$@" <"$scratch/$input" 2>"$scratch/err" | head -n 1 >/dev/null
  local got=${PIPESTATUS[0]}
  local said=1
  if [ -z "$pattern" ]; then
    [ ! -s "$scratch/err" ] || said=0
  else
    grep -Eqz "^${pattern}\$" "$scratch/err" || said=0
  fi
  if [ "$got" != "$status" ] || [ "$said" = 0 ]; then
    echo "FAIL $* < $input: exit status $got, expected $status; stderr:"
    cat "$scratch/err"
    failures=$((failures + 1))
  else
    echo "ok   $* < $input"
  fi
}

launcher=("$@")
# decode shows hex, so that no text of the fallback key fails for a line break.
expect 0 '' texts encode --empty-key
expect 1 "varnok: line 1: '\\\$ZZ' is not a valid integer value"$'\n' bad-first decode --empty-key --hex
expect 1 "varnok: line 1: '\\\$ZZ' is not a valid integer value"$'\n' bad-first \
  rekey --empty-key --new-empty-key
expect 1 'varnok: checked [0-9]+ items: 0 canonical, [1-9][0-9]* not canonical'$'\n' odd check
[ "$failures" -eq 0 ] && echo "ok: the runs ended quietly, with the status of their items"
