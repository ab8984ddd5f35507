#!/usr/bin/env bash
# A host with no exits, linked only against the engine, reaching the console
# through the console library: host_console.sh HOST SETTING_TOOL ENGINE_DIR
#
# Each case runs in a private settings store. Through the library the output
# is exact on standard output and every byte written (typed input included)
# is in the log; with the library missing or broken, or with UseOSConsole
# set, the same output comes from the engine's own console and no log is made.
set -u
host=$1
setting=$2
engine_dir=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A registration area of the test's own.
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
failures=0
fail() { echo "FAIL $1"; failures=$((failures + 1)); }

cat > "$work/prog.rex" <<'REXX'
say 'Hello from the host'
pull a
say 'got' a
say copies('x', 25)
REXX
expected_out=$'Hello from the host\ngot ABC\nxxxxxxxxxxxxxxxxxxxxxxxxx'
log_body=$'Hello from the host\nabc\n\rgot ABC\nxxxxxxxxxxxxxxxxxxxxxxxxx\n'
header='^Output Log Opened [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}$'

# A copy of the engine without the console library, and one with a broken one.
mkdir -p "$work/missing" "$work/broken"
cp "$engine_dir/libtamrin.so" "$work/missing/"
cp "$engine_dir/libtamrin.so" "$work/broken/"
echo "not a library" > "$work/broken/liblanto.so"

# run_case NAME LIBDIR USE_OS_CONSOLE LOG_FILE INPUT -> sets out, err, status
run_case() {
  local name=$1 libdir=$2 os=$3 log=$4 input=$5
  export ZENDRIK_REGISTRY_DIR=$work/registry-$name
  "$setting" ExecOptions LoggingOn 1 && "$setting" ExecOptions LogFileName "$log" &&
    "$setting" ExecOptions UseOSConsole "$os" && "$setting" ExecOptions ConsoleLineWidth 10 ||
    { fail "$name: settings"; return; }
  out=$(printf '%b' "$input" | LD_LIBRARY_PATH=$libdir "$host" "$work/prog.rex" 2>"$work/err-$name")
  status=$?
  err=$(cat "$work/err-$name")
}

# Through the library: exact output, and the log holds its header and every byte.
run_case library "$engine_dir" 0 "$work/library.log" 'abc\n'
[ "$status" = 0 ] || fail "library: status $status, stderr [$err]"
[ "$out" = "$expected_out" ] || fail "library: stdout [$out]"
[ -z "$err" ] || fail "library: stderr [$err]"
if [ -f "$work/library.log" ]; then
  sed -n 2p "$work/library.log" | grep -Eq "$header" ||
    fail "library: log header [$(sed -n 2p "$work/library.log")]"
  [ -z "$(sed -n 1p "$work/library.log")" ] || fail "library: the log header does not start a line"
  body=$(tail -n +3 "$work/library.log"; printf .)
  [ "${body%.}" = "$log_body" ] || fail "library: log body [${body%.}]"
else
  fail "library: no log written"
fi

# End of input during PULL ends the run as closing the console would: halted.
run_case eof "$engine_dir" 0 "$work/eof.log" ''
[ "$status" = 4 ] || fail "eof: status $status"
[ "$out" = "Hello from the host" ] || fail "eof: stdout [$out]"

# A log that cannot be written is closed and said so once; output goes on.
run_case full "$engine_dir" 0 /dev/full 'abc\n'
[ "$status" = 0 ] && [ "$out" = "$expected_out" ] || fail "full log: status $status stdout [$out]"
[ "$(grep -c 'Unable to write Output Log File' <<<"$err")" = 1 ] || fail "full log: stderr [$err]"

# Without the library, or told not to use it: the engine's own console.
for c in "missing $work/missing 0" "broken $work/broken 0" "os_console $engine_dir 1"; do
  read -r name libdir os <<<"$c"
  run_case "$name" "$libdir" "$os" "$work/$name.log" 'abc\n'
  [ "$status" = 0 ] || fail "$name: status $status, stderr [$err]"
  [ "$out" = "$expected_out" ] || fail "$name: stdout [$out]"
  [ -e "$work/$name.log" ] && fail "$name: the console library wrote a log"
done

[ "$failures" = 0 ]
