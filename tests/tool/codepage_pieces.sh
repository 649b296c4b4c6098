#!/usr/bin/env bash
# A long item under --codepage is converted piece by piece, however the reads
# cut its characters: it round-trips, and an error deep inside names the
# byte counted from the item's start.
#   codepage_pieces.sh PROGRAM [ARGS...]   (the tool, or a launcher and the tool)
set -uo pipefail
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export LC_ALL=C.UTF-8
failures=0

# Writes `$1` 30,000 times to standard output.
repeat() {
  local block='' i
  for i in $(seq 100); do block+=$1; done
  for i in $(seq 300); do printf '%s' "$block"; done
}

# check NAME STATUS EXPECTED-STDERR: the last run's status and messages.
check() {
  if [ "$status" != "$2" ] || ! cmp -s "$scratch/err" <(printf '%b' "$3"); then
    echo "FAIL $1: exit status $status, expected $2; stderr:"
    cat "$scratch/err"
    failures=$((failures + 1))
  else
    echo "ok   $1"
  fi
}

spilled='; only the first part of its result was written\n'
for page in cp932 cp1252; do
  # Characters of one to three UTF-8 bytes, one or two in the page; 64 KiB
  # reads cut them at every offset.
  if [ "$page" = cp932 ]; then
    unit=$'a\xE3\x81\x82\xEF\xBD\xB1\xE6\xBC\xA2'
  else
    unit=$'caf\xC3\xA9 \xE2\x82\xAC\xC5\xBD'
  fi
  { repeat "$unit"; echo; } >"$scratch/text"
  "$@" encode --empty-key --codepage "$page" <"$scratch/text" >"$scratch/cipher" 2>"$scratch/err"
  status=$?
  check "$page: encode" 0 ''
  # Through a pipe, as it comes.
  cat "$scratch/cipher" | "$@" decode --empty-key --codepage "$page" >"$scratch/back" 2>"$scratch/err"
  status=$?
  check "$page: decode" 0 ''
  cmp -s "$scratch/back" "$scratch/text" || {
    echo "FAIL $page: the text did not come back"
    failures=$((failures + 1))
  }

  # A character the page lacks, deep inside.
  { repeat "$unit"; printf '\xE3\x83\xBC\xE2\x98\x83 more\n'; } >"$scratch/missing"
  "$@" encode --empty-key --codepage "$page" <"$scratch/missing" >/dev/null 2>"$scratch/err"
  status=$?
  [ "$page" = cp932 ] && missing='U+2603 at byte 300004' || missing='U+30FC at byte 330001'
  check "$page: a missing character deep inside" 1 \
    "varnok: line 1: character $missing has no $page equivalent$spilled"
done

# Code page bytes that do not read, or a lead byte at the very end, after
# 180,000 good ones.
for ending in '8220' '82'; do
  { repeat 6182A0B18ABF; printf '%s\n' "$ending"; } |
    "$@" encode --empty-key --hex >"$scratch/cipher" 2>"$scratch/err"
  "$@" decode --empty-key --codepage cp932 <"$scratch/cipher" >/dev/null 2>"$scratch/err"
  status=$?
  if [ "$ending" = 8220 ]; then
    check "cp932: bytes that do not read deep inside" 1 \
      "varnok: line 1: decoded text is not valid cp932 at byte 180001 (0x82)$spilled"
  else
    check "cp932: a lead byte at the end" 1 \
      "varnok: line 1: decoded text ends in an incomplete cp932 character at byte 180001 (0x82)$spilled"
  fi
done

[ "$failures" -eq 0 ]
