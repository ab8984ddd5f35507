#!/usr/bin/env bash
# The tamrin command's options and exit status: options.sh TAMRIN
set -u
tamrin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ZENDRIK_REGISTRY_DIR=$work/.registry
cd "$work"
failures=0

# check NAME STATUS STDOUT STDERR-PATTERN [STDIN] -- COMMAND...
# STDOUT is compared exactly (with "\n" line ends); STDERR-PATTERN is a grep
# pattern standard error must match ("" when it must be empty).
check() {
  local name=$1 status=$2 out=$3 err=$4 input=$5
  shift 6
  local got_out got_status
  got_out=$(printf '%b' "$input" | "$@" 2>"$work/.stderr")
  got_status=$?
  local expected_out
  expected_out=$(printf '%b' "$out")
  local bad=
  [ "$got_status" = "$status" ] || bad="$bad status $got_status (expected $status);"
  [ "$got_out" = "$expected_out" ] || bad="$bad stdout [$got_out] (expected [$expected_out]);"
  if [ -z "$err" ]; then
    [ -s "$work/.stderr" ] && bad="$bad unexpected stderr [$(cat "$work/.stderr")];"
  else
    grep -q -- "$err" "$work/.stderr" || bad="$bad stderr [$(cat "$work/.stderr")] does not match [$err];"
  fi
  if [ -n "$bad" ]; then
    echo "FAIL $name:$bad"
    failures=$((failures + 1))
  fi
}

printf "say 'one'\nexit 5\n" > prog.rex
printf "say 'x'\ny = (1 + 2\n" > bad.rex
printf "say 'secret'\n" > locked.rex
chmod 600 locked.rex
printf '#!/usr/bin/env tamrin\nsay "script" arg(1)\n' > script
chmod +x script
mkdir bin && ln -s "$tamrin" bin/tamrin

check "-e runs text"              0 "2"            ""  "" -- "$tamrin" -e 'say 1+1'
check "-e arguments joined"       0 "1\none  two"   ""  "" -- "$tamrin" -e 'say arg(); parse arg a; say a' one ' two'
check "exit status low 8 bits"    4 ""             ""  "" -- "$tamrin" -e 'exit 260'
check "negative exit status"      255 ""           ""  "" -- "$tamrin" -e 'exit -1'
check "program file"              5 "one"          ""  "" -- "$tamrin" prog.rex
check "program without suffix"    5 "one"          ""  "" -- "$tamrin" prog
check "-c compiles only"          0 ""             ""  "" -- "$tamrin" -c prog.rex
check "-c reports errors"         36 ""  'Error 36 on line 2 of bad.rex: Unmatched "(" in expression' "" -- "$tamrin" -c bad.rex
check "syntax error status"       36 ""  "Error 36 on line 2 of bad.rex" "" -- "$tamrin" bad.rex
check "missing program"           43 ""  "Error 43 loading nothere: Routine not found" "" -- "$tamrin" nothere
check "missing program named"     43 ""  "^tamrin: cannot open nothere: No such file or directory$" "" -- "$tamrin" nothere
check "unreadable program"        43 ""  "^tamrin: cannot open locked.rex: Permission denied$" "" -- \
  setpriv --reuid=65534 --regid=65534 --clear-groups "$tamrin" locked.rex
check "standard input"            0 "HELLO THERE"  ""  "hello there\n" -- "$tamrin" -e 'pull x; say x'
check "#! script"                 0 "script a b"   ""  "" -- env PATH="$work/bin:$PATH" ./script a b
check "program from input, -"     0 "in x y"       ""  "say 'in' arg(1)\n" -- "$tamrin" - x y
check "program from input"        0 "in -"         ""  "parse source . . name; say 'in' name\n" -- "$tamrin"
check "input program errors"      36 ""  "Error 36 on line 2 of -" "say 1\nx = (\n" -- "$tamrin" -
version=$("$tamrin" -e 'parse version v; say v')
check "-v"                        0 "$version"     "" "" -- "$tamrin" -v
check "--version"                 0 "$version"     "" "" -- "$tamrin" --version
check "-h"                        0 "$("$tamrin" -h)" "" "" -- "$tamrin" -h
check "--help"                    0 "$("$tamrin" -h)" "" "" -- "$tamrin" --help
check "no program, input empty"   0 ""             ""  "" -- "$tamrin"
# On a terminal, no program name is a usage error (script gives it one).
got=$(script -qec "$tamrin; echo status=\$?" /dev/null </dev/null 2>&1)
case $got in
*usage:*status=2*) ;;
*) echo "FAIL no program on a terminal: [$got]"; failures=$((failures + 1)) ;;
esac
check "unknown option"            2 ""             "unknown option -x"  "" -- "$tamrin" -x prog.rex
check "-t needs a value"          2 ""             "needs a value"  "" -- "$tamrin" -t

# -o saves the object code behind the source; later runs use it, so a change
# of the source text in place (same length) does not change what runs.
check "-o saves"                  0 ""             ""  "" -- "$tamrin" -o prog.rex
size=$(stat -c %s prog.rex)
[ "$size" -gt 20 ] || { echo "FAIL -o: file not grown ($size bytes)"; failures=$((failures + 1)); }
printf "say 'two'" | dd of=prog.rex conv=notrunc status=none
check "object code runs"          5 "one"          ""  "" -- "$tamrin" prog.rex
check "-c compiles the source"    0 ""             ""  "" -- "$tamrin" -c prog.rex
check "-o again replaces"         0 ""             ""  "" -- "$tamrin" -o prog.rex
check "replaced object runs"      5 "two"          ""  "" -- "$tamrin" prog.rex

[ "$failures" -eq 0 ] && echo "all cases passed"
exit $((failures > 0))
