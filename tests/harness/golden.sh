#!/usr/bin/env bash
# Golden test of one REXX program: golden.sh RUNNER PROGRAM.rex
#
# Beside PROGRAM.rex may stand:
#   PROGRAM.args  the program's arguments, one per line
#   PROGRAM.in    its standard input
#   PROGRAM.out   its expected standard output (absent: no output expected)
#   PROGRAM.rc    its expected exit status (absent: 0)
#   PROGRAM.err   its expected standard error (absent: not compared), where
#                 the program's folder is left out of file names
# The program runs in a fresh empty directory with a private settings store;
# TAMRIN_TEST_DIR names the folder the program came from, for its fixtures.
set -u
runner=$1
program=$2
base=${program%.rex}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ZENDRIK_REGISTRY_DIR=$work/.registry
export TAMRIN_TEST_DIR=$(cd "$(dirname "$program")" && pwd)

args=()
if [ -f "$base.args" ]; then
  mapfile -t args < "$base.args"
fi
input=/dev/null
[ -f "$base.in" ] && input=$base.in

(cd "$work" && exec "$runner" "$program" "${args[@]}") < "$input" > "$work/.stdout" 2> "$work/.stderr"
status=$?

expected_rc=0
[ -f "$base.rc" ] && expected_rc=$(tr -d '[:space:]' < "$base.rc")
expected_out=/dev/null
[ -f "$base.out" ] && expected_out=$base.out

failed=0
if ! diff -u --label expected --label actual "$expected_out" "$work/.stdout"; then
  echo "FAIL: standard output differs"
  failed=1
fi
if [ -f "$base.err" ] &&
   ! sed "s|$TAMRIN_TEST_DIR/||g" "$work/.stderr" |
     diff -u --label expected-stderr --label actual-stderr "$base.err" -; then
  echo "FAIL: standard error differs"
  failed=1
fi
if [ "$status" != "$expected_rc" ]; then
  echo "FAIL: exit status $status, expected $expected_rc"
  failed=1
fi
if [ "$failed" -ne 0 ] && [ -s "$work/.stderr" ]; then
  echo "--- standard error:"
  cat "$work/.stderr"
fi
exit $failed
