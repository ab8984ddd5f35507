#!/usr/bin/env bash
# boxes_on_display.sh TAMRIN [SHOTS_DIR]
#
# Run under with_display.sh. A REXX program run by the tamrin command (no Qt
# in that process) shows its boxes through fendel-dialog; xdotool answers
# each box as a user would, and the program's output is compared with what
# those keys must give; a halt request ends a waiting box. With SHOTS_DIR, the prompt and choice boxes are
# saved there as promptbox.png and choicebox.png.
set -u
tamrin=$1
shots=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
screenshot=$here/../gui/screenshot.sh
work=$(mktemp -d)
run_pid=
cleanup() {
  [ -n "$run_pid" ] && kill "$run_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

cat > "$work/boxes.rex" <<'REXX'
colors.1 = 'red'; colors.2 = 'blue'; colors.0 = 2
say 'return ['PromptBox('Name:', , 'Smith')']'
say 'escape ['PromptBox('Name:', , 'Smith')']'
say 'choice ['ChoiceBox('Pick', 'Colors', 'colors')']'
say 'question ['QuestionBox('Go on?')']'
REXX

"$tamrin" "$work/boxes.rex" < /dev/null > "$work/out" 2> "$work/err" &
run_pid=$!

# Answers the next box: waits for it, optionally saves it, types the keys,
# and waits for it to go.
answer() {
  local shot=$1; shift
  local id
  id=$(timeout 20 xdotool search --sync --onlyvisible --classname fendel-dialog | head -1)
  [ -n "$id" ] || { echo "FAIL: no box appeared"; cat "$work/err"; exit 1; }
  xdotool windowactivate --sync "$id" 2>/dev/null || xdotool windowfocus --sync "$id"
  sleep 0.3
  if [ -n "$shots" ] && [ -n "$shot" ]; then "$screenshot" "$shots/$shot" "$id"; fi
  xdotool key --clearmodifiers "$@"
  # The box is answered once its window is gone.
  for ((i = 0; i < 400; i++)); do
    xdotool search --onlyvisible --classname fendel-dialog 2>/dev/null | grep -qx "$id" || return 0
    sleep 0.05
  done
  echo "FAIL: the box stayed after $*"
  exit 1
}

answer promptbox.png Return
# The program's own process never maps Qt: the box is another program's.
if grep -q libQt6 "/proc/$run_pid/maps" 2>/dev/null; then
  echo "FAIL: Qt is loaded into the tamrin process"
  exit 1
fi
answer "" Escape
answer choicebox.png Down Down Return
answer "" n
wait "$run_pid"
run_pid=

expected='return [Smith]
escape []
choice [red]
question [No]'
if [ "$(cat "$work/out")" != "$expected" ]; then
  echo "FAIL: the boxes answered"
  cat "$work/out"
  echo "--- expected"
  echo "$expected"
  cat "$work/err"
  exit 1
fi

# A halt signal to the tamrin command while a box waits: the box goes and
# the program halts (error 4) at its next halt test, in the loop after it.
echo "say PromptBox('Stop me:'); do forever; nop; end" > "$work/halt.rex"
"$tamrin" "$work/halt.rex" < /dev/null > "$work/out" 2> "$work/err" &
run_pid=$!
id=$(timeout 20 xdotool search --sync --onlyvisible --classname fendel-dialog | head -1)
[ -n "$id" ] || { echo "FAIL: no box appeared to halt"; cat "$work/err"; exit 1; }
kill -TERM "$run_pid"  # a background job ignores SIGINT; TERM is the same request
for ((i = 0; i < 400; i++)); do
  kill -0 "$run_pid" 2>/dev/null || break
  sleep 0.05
done
if kill -0 "$run_pid" 2>/dev/null; then
  echo "FAIL: the halt request did not end the box"
  exit 1
fi
wait "$run_pid"
status=$?
run_pid=
if [ "$status" != 4 ] || xdotool search --onlyvisible --classname fendel-dialog 2>/dev/null | grep -q .; then
  echo "FAIL: after the halt request the run ended with $status"
  cat "$work/err"
  exit 1
fi
