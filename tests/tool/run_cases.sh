#!/usr/bin/env bash
# Runs the end-to-end cases of a table against one build of the tool.
#   run_cases.sh [--known-answers FILE FALLBACK-KEY] TABLE PROGRAM [ARGS...]
# PROGRAM ARGS... is how the tool is started: its path, or a launcher such
# as Wine followed by the path. Each case runs in a fresh folder of its own;
# every stream is compared byte for byte. FILE is the shared known answers
# (tests/vectors/known_answers.txt), FALLBACK-KEY the build's fallback key.
#
# A case in TABLE is a block of lines, blocks separated by blank lines;
# '#' lines are comments. Values are read with printf %b (\n, \r, \xHH,
# \\); commands with the shell's quoting ($'caf\xC3\xA9' for bytes).
#   case: NAME            starts a case
#   file: NAME VALUE      a file in the case's folder (NAME one word, may be quoted)
#   env: NAME=VALUE       an environment variable for the tool
#   stdin: VALUE          standard input (default: empty), the file in.0 of
#                         the case's folder
#   run: ARGS             the command
#   then: ARGS            a further command, fed the previous one's output
#   status: N             the exit status of the command above it; every
#                         command without one must exit 0
#   stdout: VALUE         the last command's output (default: empty)
#   stderr: VALUE         the last command's messages, all runs (default: empty)
#   result: NAME VALUE    after the commands, file NAME holds VALUE
# After the commands the folder holds no files but those of file: and
# result: lines and the runner's own (in.N, err, expected.*).
# In any line, {cipher:NAME} is the cipher text of the known answer NAME that
# holds for the fallback key, and {text:NAME} its text, as \xHH escapes.
set -uo pipefail
usage() {
  echo "usage: run_cases.sh [--known-answers FILE FALLBACK-KEY] TABLE PROGRAM [ARGS...]" >&2
  exit 2
}
# The known answers of FILE that hold for the fallback key $2, by name.
declare -A known_cipher=() known_text=()
load_known_answers() {
  local name use fallback key text cipher
  while read -r name use fallback key text cipher; do
    case $name in '' | '#'*) continue ;; esac
    [ "$fallback" = - ] || [ "$fallback" = "${2:0:1}" ] || continue
    [ "$text" = - ] && text=''
    known_cipher[$name]=$cipher
    known_text[$name]=$(printf '%s' "$text" | sed 's/../\\x&/g')
  done <"$1"
}
if [ "${1-}" = --known-answers ]; then
  [ $# -ge 3 ] || usage
  load_known_answers "$2" "$3"
  shift 3
fi
[ $# -ge 2 ] || usage
table=$1
shift
launcher=("$@")
# Arguments and variables reach a Windows program through the locale.
export LC_ALL=C.UTF-8

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
count=0

# Sets `expanded` to $1 with its {cipher:NAME} and {text:NAME} replaced.
expand_known_answers() {
  local ref value
  expanded=$1
  while [[ $expanded =~ \{(cipher|text):([^}]+)\} ]]; do
    ref=${BASH_REMATCH[0]}
    if [ -z "${known_cipher[${BASH_REMATCH[2]}]+set}" ]; then
      echo "run_cases.sh: no known answer '${BASH_REMATCH[2]}' for this build" >&2
      return 1
    elif [ "${BASH_REMATCH[1]}" = cipher ]; then
      value=${known_cipher[${BASH_REMATCH[2]}]}
    else
      value=${known_text[${BASH_REMATCH[2]}]}
    fi
    expanded=${expanded//"$ref"/"$value"}
  done
}

run_case() {
  local name=$1 dir=$scratch/case
  rm -rf "$dir"
  mkdir -p "$dir"
  local -a envs=() runs=() statuses=() results=() known=()
  local stdin='' stdout='' stderr='' line key value
  for line in "${lines[@]}"; do
    expand_known_answers "$line" || return 1
    line=$expanded
    key=${line%%: *}
    value=${line#*: }
    [ "$key" = "$line" ] && { key=${line%:}; value=''; }
    case $key in
      case) ;;
      file)
        local file=${value%% *}
        eval "file=$file"
        mkdir -p "$(dirname "$dir/$file")"
        printf '%b' "${value#* }" >"$dir/$file"
        known+=("$file")
        ;;
      result)
        local file=${value%% *}
        eval "file=$file"
        results+=("$file" "${value#* }")
        known+=("$file")
        ;;
      env) envs+=("$(printf '%b' "$value")") ;;
      stdin) stdin=$value ;;
      run | then)
        runs+=("$value")
        statuses+=(0)
        ;;
      status)
        if [ ${#runs[@]} -eq 0 ]; then
          echo "run_cases.sh: $name: a status before any command" >&2
          return 1
        fi
        statuses[${#runs[@]} - 1]=$value
        ;;
      stdout) stdout=$value ;;
      stderr) stderr=$value ;;
      *)
        echo "run_cases.sh: $name: unknown line '$line'" >&2
        return 1
        ;;
    esac
  done
  printf '%b' "$stdin" >"$dir/in.0"
  printf '%b' "$stdout" >"$dir/expected.out"
  printf '%b' "$stderr" >"$dir/expected.err"
  : >"$dir/err"
  local i=0 got=0 ok=1
  for line in "${runs[@]}"; do
    eval "set -- $line"
    (cd "$dir" && env "${envs[@]}" "${launcher[@]}" "$@" <"in.$i" >"in.$((i + 1))" 2>>err)
    got=$?
    if [ "$got" != "${statuses[i]}" ]; then
      echo "  $line: exit status $got, expected ${statuses[i]}"
      ok=0
    fi
    i=$((i + 1))
  done
  if ! cmp -s "$dir/in.$i" "$dir/expected.out"; then
    echo "  stdout:"; od -c "$dir/in.$i" | sed 's/^/    /'
    echo "  expected:"; od -c "$dir/expected.out" | sed 's/^/    /'
    ok=0
  fi
  if ! cmp -s "$dir/err" "$dir/expected.err"; then
    echo "  stderr:"; sed 's/^/    /' "$dir/err"
    echo "  expected:"; sed 's/^/    /' "$dir/expected.err"
    ok=0
  fi
  local j
  for ((j = 0; j < ${#results[@]}; j += 2)); do
    printf '%b' "${results[j + 1]}" >"$dir/expected.result"
    if ! cmp -s "$dir/${results[j]}" "$dir/expected.result"; then
      echo "  ${results[j]}:"; od -c "$dir/${results[j]}" 2>&1 | sed 's/^/    /'
      echo "  expected:"; od -c "$dir/expected.result" | sed 's/^/    /'
      ok=0
    fi
  done
  local found stray
  while IFS= read -r -d '' found; do
    found=${found#"$dir/"}
    case $found in in.[0-9]* | err | expected.*) continue ;; esac
    stray=1
    for j in "${known[@]}"; do [ "$j" = "$found" ] && stray=0; done
    if [ "$stray" = 1 ]; then
      echo "  a file no case line names was left: $found"
      ok=0
    fi
  done < <(find "$dir" -type f -print0)
  [ "$ok" = 1 ]
}

lines=()
flush() {
  [ ${#lines[@]} -eq 0 ] && return
  local name=${lines[0]#case: }
  count=$((count + 1))
  if output=$(run_case "$name" 2>&1); then
    echo "ok   $name"
  else
    echo "FAIL $name"
    printf '%s\n' "$output"
    failures=$((failures + 1))
  fi
  lines=()
}
while IFS= read -r line || [ -n "$line" ]; do
  case $line in
    '#'*) continue ;;
    '') flush ;;
    *) lines+=("$line") ;;
  esac
done <"$table"
flush
echo "$count cases, $failures failed"
[ "$count" -gt 0 ] && [ "$failures" -eq 0 ]
