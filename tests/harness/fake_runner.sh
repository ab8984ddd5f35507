#!/usr/bin/env bash
# A stand-in runner for testing the golden harness itself. It "runs" a program
# made of lines: "say TEXT" prints TEXT, "pull" copies one input line to the
# output, "args" prints the arguments one per line, "exit N" ends with N.
program=$1; shift
while IFS= read -r line <&3; do
  case $line in
    say\ *) printf '%s\n' "${line#say }" ;;
    pull) IFS= read -r in; printf '%s\n' "$in" ;;
    args) for a in "$@"; do printf '%s\n' "$a"; done ;;
    exit\ *) exit "${line#exit }" ;;
  esac
done 3< "$program"
