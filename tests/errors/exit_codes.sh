#!/usr/bin/env bash
# Table of argument lists for the Errors utility: expected exit status and
# expected output (a pattern matched against the whole output, whose final
# line ends are dropped).
errors=$1
failed=0
check() {
  local expected_status=$1 pattern=$2; shift 2
  local out status
  out=$("$errors" "$@")
  status=$?
  if [ "$status" != "$expected_status" ] || ! printf '%s' "$out" | grep -qzP "$pattern"; then
    printf 'FAIL: Errors %s -> status %s, output:\n%s\n' "$*" "$status" "$out"
    failed=1
  fi
}
check 0 '^no args$'
check 3 '^\nReceived 2 command line args\.\nReturn code will be 3$' 3
check 255 'Return code will be -1' -1
check 0 'Return code will be 0' abc
check 7 'Return code will be 7' '  +7x'
check 5 'Burn factor is 0\.\n\nBurn starting at .+\nBurn ended at .+\nBurn took +0 seconds\.' 5 0
check 4 'Burn factor is 300\.' 4 300 ignored extra
exit $failed
