#!/usr/bin/env bash
# SIGINT, SIGTERM and SIGHUP sent to the tamrin command halt the program:
# HALT traps run, an untrapped halt is error 4, and nothing written before
# the signal is lost. signals.sh TAMRIN
set -u
set -m  # each job in a process group of its own, with the signals not ignored
tamrin=$1
work=$(mktemp -d)
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill -KILL -- "-$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
export ZENDRIK_REGISTRY_DIR=$work/.registry
cd "$work" || exit 1
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# Waits (up to 30 s) until the file exists.
wait_for() {
  local i
  for ((i = 0; i < 300; i++)); do
    [ -e "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

# Every program makes the file "ready" once it is in its loop.
cat > trapped.rex <<'EOF'
signal on halt
call lineout 'ready', 'x'
do forever
  nop
end
halt:
say 'halted at' sigl condition('C')
EOF
cat > untrapped.rex <<'EOF'
say 'before'
call lineout 'ready', 'x'
do forever
  nop
end
EOF
cat > lines.rex <<'EOF'
do i = 1 to 1000
  call lineout 'out.txt', 'line' i
end
say 'said before the loop'
call lineout 'ready', 'x'
do forever
  nop
end
EOF
# The command gets the signal with the program (one process group, as a
# terminal sends it); the program sees its return code in the HALT trap.
cat > command.rex <<'EOF'
signal on halt
trace off
'sh -c "echo > ready; exec sleep 60"'
do forever
  nop
end
halt:
say 'rc' rc
EOF
# A halt during DELAY comes at once, not when the delay is over, and is
# taken in the clause of the DELAY: trapped (SIGL is its line), called
# (the trap runs before the next clause) or untrapped (error 4, even with
# the program's last clauses right behind it).
cat > delay.rex <<'EOF'
signal on halt
call lineout 'ready', 'x'
call delay 60
say 'slept'
exit
halt:
say 'halted at' sigl
EOF
cat > delay_called.rex <<'EOF'
call on halt
call lineout 'ready', 'x'
call delay 60
say 'after' sigl
exit 0
halt:
say 'halted at' sigl
return
EOF
cat > delay_last.rex <<'EOF'
call lineout 'ready', 'x'
call delay 60
say 'after'
exit 0
EOF
# A HALT trap that keeps the program going: a second signal, once the first
# has been taken, halts it again.
cat > stubborn.rex <<'EOF'
call on halt
taken = 0
call lineout 'ready', 'x'
do forever
  nop
end
halt:
taken = taken + 1
call lineout 'taken', 'x'
if taken = 2 then exit 7
return
EOF
# A command that ignores the signal keeps the first request waiting: the
# second signal ends the process.
cat > stuck.rex <<'EOF'
signal on halt
trace off
'sh -c "trap \"\" INT; echo > ready; sleep 3"'
say 'not ended'
exit
halt:
say 'not ended'
EOF

# run_case NAME SIGNAL COUNT STATUS STDOUT-PATTERN STDERR-PATTERN PROGRAM
# Starts the program with standard output into a file, waits until it is in
# its loop, sends SIGNAL to its process group COUNT times (a second one once
# the first has been taken), and checks the exit status, standard output
# and standard error.
run_case() {
  local name=$1 signal=$2 count=$3 status=$4 out=$5 err=$6 program=$7
  rm -f ready taken out.txt
  "$tamrin" "$program" >stdout 2>stderr &
  local pid=$!
  pids+=("$pid")
  if ! wait_for ready; then
    fail "$name: the program never got to its loop"
    return
  fi
  kill "-$signal" -- "-$pid"
  if [ "$count" -gt 1 ]; then
    # With a trap, the second signal follows the first's delivery; without
    # one, the first is still waiting when the second comes.
    if grep -q "call on halt" "$program"; then
      wait_for taken || fail "$name: the first signal did not reach the trap"
    else
      sleep 0.2
    fi
    kill "-$signal" -- "-$pid"
  fi
  wait "$pid"
  local got=$?
  [ "$got" = "$status" ] || fail "$name: status $got (expected $status)"
  [[ "$(cat stdout)" =~ ^$out$ ]] || fail "$name: stdout [$(cat stdout)] (expected [$out])"
  if [ -z "$err" ]; then
    [ -s stderr ] && fail "$name: unexpected stderr [$(cat stderr)]"
  else
    grep -q -- "$err" stderr || fail "$name: stderr [$(cat stderr)] does not match [$err]"
  fi
}

run_case "SIGINT trapped"   INT  1 0   'halted at [345] HALT'  ''                          trapped.rex
run_case "SIGTERM trapped"  TERM 1 0   'halted at [345] HALT'  ''                          trapped.rex
run_case "SIGHUP trapped"   HUP  1 0   'halted at [345] HALT'  ''                          trapped.rex
run_case "SIGINT untrapped" INT  1 4   'before'              '^Error 4 on line [345] of untrapped.rex: Program interrupted$' untrapped.rex
run_case "command halted"   INT  1 0   'rc -130'             ''                          command.rex
run_case "delay halted"     INT  1 0   'halted at 3'         ''                          delay.rex
run_case "delay called"     TERM 1 0   $'halted at 3\nafter 3' ''                         delay_called.rex
for signal in INT TERM; do
  run_case "SIG$signal in delay untrapped" "$signal" 1 4 '' \
    '^Error 4 on line 2 of delay_last.rex: Program interrupted$' delay_last.rex
done
run_case "second SIGINT"    INT  2 7   ''                    ''                          stubborn.rex
run_case "SIGINT pending"   INT  2 130 ''                    ''                          stuck.rex

for signal in INT TERM; do
  run_case "SIG$signal keeps lines" "$signal" 1 4 'said before the loop' 'Error 4' lines.rex
  lines=$(grep -c '^line [0-9]*$' out.txt 2>/dev/null)
  [ "$lines" = 1000 ] || fail "SIG$signal keeps lines: $lines of 1000 lines in the file"
done

# Standard output into a pipe: each line is there when it is said, while the
# program still runs.
rm -f ready
coproc reader { "$tamrin" untrapped.rex 2>/dev/null; }
pids+=("$reader_PID")
if read -r -t 30 first <&"${reader[0]}"; then
  [ "$first" = before ] || fail "pipe: first line [$first]"
else
  fail "pipe: no line while the program runs"
fi
kill -INT -- "-$reader_PID" 2>/dev/null
wait "$reader_PID" 2>/dev/null

[ "$failures" -eq 0 ] && echo "all cases passed"
exit $((failures > 0))
