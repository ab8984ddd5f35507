#!/usr/bin/env bash
# private_display.sh [--bare] COMMAND...: runs a command on a private X
# display: Xvfb on a display number the server itself picks free
# (-displayfd, so tests starting side by side never share one), with openbox
# managing its windows unless --bare is given. Both are stopped when the
# command ends, however it ends. Exits 77 (skip) when no Xvfb can start,
# 1 under CI (CI=true), where that is a broken setup rather than a skip.
set -u
no_display=77
[ "${CI:-}" = true ] && no_display=1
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

command -v Xvfb >/dev/null || { echo "no Xvfb" >&2; exit $no_display; }
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp -noreset 5>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 400); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.05
done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit $no_display; }
export DISPLAY=:$(head -n1 "$work/display")

if [ -n "$wm" ]; then
  # A private configuration home: openbox reads and keeps nothing of the user's.
  mkdir -p "$work/config"
  XDG_CONFIG_HOME=$work/config openbox --sm-disable >"$work/wm.log" 2>&1 &
  wm_pid=$!
  for _ in $(seq 400); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
  done
  # Openbox names itself before it manages windows, and under load a window
  # mapped in between waits long: ready is when it lists a window of ours.
  managed=
  if command -v xmessage >/dev/null; then
    xmessage -title tamrin-wm-ready ready >/dev/null 2>&1 &
    sentinel=$!
    for _ in $(seq 600); do
      id=$(xdotool search --name '^tamrin-wm-ready$' 2>/dev/null | head -n1)
      if [ -n "$id" ] && xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -qi "$(printf '0x%x' "$id")"; then
        managed=1
        break
      fi
      sleep 0.05
    done
    kill "$sentinel" 2>/dev/null
    wait "$sentinel" 2>/dev/null
  fi
  [ -n "$managed" ] || { cat "$work/wm.log" >&2; echo "openbox did not start" >&2; exit 1; }
fi
"$@"
