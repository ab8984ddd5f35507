#!/usr/bin/env bash
# Standard input from a pipe, taken in turn by the stream functions, PULL and
# the same pipe opened by name: no reader loses what another one looked at
# or buffered, and counts on a pipe say only whether input is there. Commands
# share a file on standard input with the program.
# input.sh TAMRIN
set -u
tamrin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ZENDRIK_REGISTRY_DIR=$work/.registry
cd "$work" || exit 1
failures=0

# check NAME EXPECTED PROGRAM INPUT: the program reads INPUT (printf %b)
# through a pipe; its output, with "|" for each line end, must be EXPECTED.
check() {
  local name=$1 expected=$2 program=$3 input=$4 got
  printf '%s\n' "$program" > case.rex
  got=$(printf '%b' "$input" | "$tamrin" case.rex 2>&1 | tr '\n' '|')
  [ "$got" = "$expected" ] || { echo "FAIL $name: [$got], expected [$expected]"; failures=$((failures + 1)); }
}

check "lines, then pull" '1 a|b|' \
  'n = lines(); parse pull p; say n p; say linein()' 'a\nb\n'
check "charin part, pull, linein" 'ab|c|d|' \
  'say charin(, , 2); parse pull p; say p; say linein()' 'abc\nd\n'
check "counts on a pipe" '1 1|x|0 0|' \
  'say lines() chars(); say linein(); say lines() chars()' 'x\n'
check "cr lf" '[a] [b]|' \
  "parse pull a; say '[' || a || ']' '[' || linein() || ']'" 'a\r\nb\r\n'
check "the pipe by name" 'a|b|c|0|' \
  "say linein('/dev/stdin'); parse pull p; say p; say linein(); say lines('/dev/stdin')" 'a\nb\nc\n'
check "at the end" "0 0 [] NOTREADY []|" \
  "say lines() chars() '[' || linein() || ']' stream('con') '[' || charin() || ']'" ''

# A writer that is slow to start: LINES waits for the input, not 0 at once.
printf '%s\n' 'say lines(); say linein(); say lines()' > late.rex
got=$( (sleep 0.3; echo late) | "$tamrin" late.rex 2>&1 | tr '\n' '|')
[ "$got" = '1|late|0|' ] || { echo "FAIL slow writer: [$got]"; failures=$((failures + 1)); }

# A command run by the program reads standard input on from where the
# program stopped when it is a file, and the program on from where the
# command did; from a pipe the program keeps what it had read ahead.
printf '%s\n' "parse pull a; say 'rexx' a; 'head -n 1'; say 'rexx' linein(); 'cat'; say lines()" > share.rex
printf 'l1\nl2\nl3\nl4\n' > in.txt
got=$("$tamrin" share.rex < in.txt 2>&1 | tr '\n' '|')
[ "$got" = 'rexx l1|l2|rexx l3|l4|0|' ] || { echo "FAIL command after reads from a file: [$got]"; failures=$((failures + 1)); }
got=$("$tamrin" share.rex < /dev/null 2>&1 | tr '\n' '|')
[ "$got" = 'rexx |rexx |0|' ] || { echo "FAIL command after reads at the end: [$got]"; failures=$((failures + 1)); }
got=$(cat in.txt | "$tamrin" share.rex 2>&1 | tr '\n' '|')
[ "$got" = 'rexx l1|rexx l2|1|' ] || { echo "FAIL command after reads from a pipe: [$got]"; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] && echo "all cases passed"
exit $((failures > 0))
