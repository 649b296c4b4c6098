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
{ yes 00100317 | head -n 150000; echo ZZ; } >"$scratch/late"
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

# A failure after what the reader took does not count, at any thread count:
# `head -c` takes 135,000 of the 150,000 good results ("abc\n") and goes
# away before line 150001, however far ahead the threads have run. (Only
# where a pipe tells what it holds: not through a launcher such as Wine.)
late_threads="1 4 8"
[ "${#launcher[@]}" -eq 1 ] || late_threads=""
for threads in $late_threads; do
  for round in 1 2 3; do
    "${launcher[@]}" decode --empty-key -T "$threads" <"$scratch/late" 2>"$scratch/err" |
      head -c 540000 >/dev/null
    got=${PIPESTATUS[0]}
    if [ "$got" != 0 ] || [ -s "$scratch/err" ]; then
      echo "FAIL decode -T $threads < late | head -c 540000: exit status $got, expected 0; stderr:"
      cat "$scratch/err"
      failures=$((failures + 1))
    fi
  done
  # A reader that takes every result sees the failure.
  "${launcher[@]}" decode --empty-key -T "$threads" <"$scratch/late" 2>"$scratch/err" |
    head -c 600001 >/dev/null
  got=${PIPESTATUS[0]}
  if [ "$got" != 1 ] || [ "$(cat "$scratch/err")" != "varnok: line 150001: '\$ZZ' is not a valid integer value" ]; then
    echo "FAIL decode -T $threads < late | head -c 600001: exit status $got, expected 1; stderr:"
    cat "$scratch/err"
    failures=$((failures + 1))
  fi
  echo "ok   decode -T $threads < late | head -c"
done
[ "$failures" -eq 0 ] && echo "ok: the runs ended quietly, with the status of their items"
