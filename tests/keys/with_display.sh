#!/usr/bin/env bash
# Runs a command on a private X display: Xvfb on a display number the server
# picks free, with openbox managing its windows (--bare: no window manager).
# Both are stopped when the command ends, however it ends. Exits 77 (skip)
# when no Xvfb can start.
set -u
wm=openbox
if [ "${1:-}" = "--bare" ]; then wm=; shift; fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tamrin-display.XXXXXX")
xvfb_pid= wm_pid=
stop() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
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

if [ -n "$wm" ]; then
  # A private configuration home: openbox keeps no state of the user's.
  mkdir -p "$work/config"
  XDG_CONFIG_HOME=$work/config openbox --sm-disable >"$work/wm.log" 2>&1 &
  wm_pid=$!
  for _ in $(seq 200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
  done
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' ||
    { cat "$work/wm.log" >&2; echo "openbox did not start" >&2; exit 1; }
fi

"$@"
