#!/usr/bin/env bash
# An interactive trace session in a real terminal: terminal.sh TAMRIN
#
# Runs `tamrin -t ?r` in a detached tmux session on a private server, types
# at the pauses as a person would (send-keys) and checks the screen
# (capture-pane): the banner, the "? " prompts with the typed lines echoed,
# a clause typed at a pause, "=" re-running a clause, and TRACE OFF.
# Exits 77 (skipped) when tmux is not installed.
set -u
tamrin=$1
if ! command -v tmux > /dev/null; then
  echo "tmux is not installed: skipping the terminal session test"
  exit 77
fi

work=$(mktemp -d)
socket=$work/tmux.socket
trap 'tmux -S "$socket" kill-server 2> /dev/null; rm -rf "$work"' EXIT
export ZENDRIK_REGISTRY_DIR=$work/.registry

cat > "$work/prog.rex" << 'EOF'
x = 6 * 7
say 'x is' x
say 'bye'
EOF

tmx() { tmux -S "$socket" -f /dev/null "$@"; }
screen() { tmx capture-pane -p -t trace; }

# Waits up to ten seconds for text to show on the screen.
wait_for() {
  local i
  for i in $(seq 1 100); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  echo "FAIL: the screen never showed [$1]; it shows:"
  screen
  exit 1
}

# Types a line once the screen shows the n-th prompt.
type_at_prompt() {
  local n=$1 line=$2 i
  for i in $(seq 1 100); do
    [ "$(screen | grep -c '^?\( \|$\)')" -ge "$n" ] && break
    sleep 0.1
  done
  tmx send-keys -t trace -l -- "$line"
  tmx send-keys -t trace Enter
}

tmx new-session -d -s trace -x 100 -y 30 -c "$work" \
  "'$tamrin' -t '?r' prog.rex; echo \"[exit \$?]\"; sleep 60"

wait_for "Interactive trace."
type_at_prompt 1 "say 'typed' x"
wait_for "typed 42"
type_at_prompt 2 ""
wait_for "x is 42"
type_at_prompt 3 "="
type_at_prompt 4 "trace off"
wait_for "[exit 0]"

expected=$(cat << 'EOF'
     1 *-* x = 6 * 7
       >>>   "42"
       +++ Interactive trace. 'Trace off' to end debug.
? say 'typed' x
typed 42
?
     2 *-* say 'x is' x
       >>>   "x is 42"
x is 42
? =
     2 *-* say 'x is' x
       >>>   "x is 42"
x is 42
? trace off
bye
[exit 0]
EOF
)
actual=$(screen | sed -e 's/[[:space:]]*$//' -e '/^$/d')
if [ "$actual" != "$expected" ]; then
  echo "FAIL: the terminal shows something else"
  diff -u --label expected --label actual <(echo "$expected") <(echo "$actual")
  exit 1
fi
echo "terminal session as expected"
