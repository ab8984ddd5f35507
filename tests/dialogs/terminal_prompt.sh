#!/usr/bin/env bash
# terminal_prompt.sh TAMRIN
#
# A REXX program run by the tamrin command (asked to prompt for missing
# arguments) in a real terminal (a private tmux server) with no display: the
# argument prompt and the boxes ask on the terminal, the keys typed there are
# the answers, and the program writes what it got to a file. Without the
# terminal (standard input from /dev/null) the argument prompt fails and the
# program has no arguments. Ctrl-C at a waiting prompt halts the program.
# 77 when tmux is not installed.
set -u
tamrin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
command -v tmux >/dev/null || { echo "terminal_prompt: tmux is not installed"; exit 77; }
work=$(mktemp -d)
socket=$work/tmux
cleanup() {
  tmux -S "$socket" kill-server 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

cat > "$work/ask.rex" <<'REXX'
parse arg words
colors.1 = 'red'; colors.2 = 'blue'; colors.0 = 2
name = PromptBox('Name:')
kept = PromptBox('Town:', 'Where', 'Bern')
go = QuestionBox('Go on?')
pick = ChoiceBox('Pick', 'Colors', 'colors')
call lineout 'answers', words'|'name'|'kept'|'go'|'pick
call lineout 'answers'
REXX

tmux -S "$socket" new-session -d -x 100 -y 40 -c "$work" \
  "env -u DISPLAY -u WAYLAND_DISPLAY '$tamrin' -p ask.rex; sleep 30"

# Waits for text to be on the screen, then types the keys.
type_when() {
  local text=$1; shift
  for ((i = 0; i < 200; i++)); do
    if tmux -S "$socket" capture-pane -p | grep -qF -- "$text"; then
      tmux -S "$socket" send-keys "$@"
      return 0
    fi
    sleep 0.05
  done
  echo "FAIL: '$text' never appeared; the screen:"
  tmux -S "$socket" capture-pane -p
  exit 1
}

type_when 'Execution ARG Prompt.' 'one two' Enter
type_when 'Name:' 'Jones' Enter
type_when '[Bern] >' Enter
type_when '1) Yes  2) No:' 'x' Enter
type_when '1) Yes  2) No:' 'n' Enter
type_when '3. red' '3' Enter

for ((i = 0; i < 200; i++)); do
  [ -s "$work/answers" ] && break
  sleep 0.05
done
expected='one two|Jones|Bern|No|red'
got=$(cat "$work/answers" 2>/dev/null)
if [ "$got" != "$expected" ]; then
  echo "FAIL: the program got '$got', expected '$expected'; the screen:"
  tmux -S "$socket" capture-pane -p
  exit 1
fi

got=$(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY "$tamrin" -p -e 'parse arg a; say "["a"]"' < /dev/null)
if [ "$got" != "[]" ]; then
  echo "FAIL: with no terminal the argument prompt gave '$got'"
  exit 1
fi

# Ctrl-C while the terminal prompt waits halts the program (error 4) at its
# next halt test, in the loop after the prompt.
echo "say PromptBox('Stop me:'); do forever; nop; end" > "$work/halt.rex"
tmux -S "$socket" new-window -c "$work" \
  "env -u DISPLAY -u WAYLAND_DISPLAY '$tamrin' halt.rex; echo \$? > status; sleep 30"
type_when 'Stop me:' C-c
for ((i = 0; i < 400; i++)); do
  [ -s "$work/status" ] && break
  sleep 0.05
done
if [ "$(cat "$work/status" 2>/dev/null)" != 4 ]; then
  echo "FAIL: after Ctrl-C the run ended with '$(cat "$work/status" 2>/dev/null)'"
  tmux -S "$socket" capture-pane -p
  exit 1
fi
