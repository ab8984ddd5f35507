#!/usr/bin/env bash
# Runs a command on a private X display with no window manager (the GUI test
# bed, tests/gui/with_display.sh, always starts one): Xvfb on a display number
# the server picks free, stopped when the command ends, however it ends.
# Exits 77 (skip) when no Xvfb can start.
set -u
work=$(mktemp -d "${TMPDIR:-/tmp}/tamrin-display.XXXXXX")
xvfb_pid=
stop() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap stop EXIT
trap 'exit 130' INT TERM

command -v Xvfb >/dev/null || { echo "no Xvfb" >&2; exit 77; }
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp -noreset 5>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 200); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.05
done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 77; }
export DISPLAY=:$(head -n1 "$work/display")
"$@"
