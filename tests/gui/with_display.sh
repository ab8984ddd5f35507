#!/usr/bin/env bash
# with_display.sh COMMAND [ARGS...]
#
# Runs COMMAND against a private X display: starts Xvfb on a display number
# it finds free (screen 1280x800x24), starts openbox on it as the
# window manager, runs COMMAND with DISPLAY set, and stops both afterwards,
# whatever COMMAND's outcome (also when this script is interrupted). The exit
# status is COMMAND's; 77 when no display could be started (a test may map
# that to "skipped"), but 1 under CI (CI=true), where a display that cannot
# start is a broken setup and must not pass as skipped. The X server listens
# on its Unix socket only.
#
# Environment: WITH_DISPLAY_SIZE overrides the screen geometry (WxHxDEPTH).
set -u
size=${WITH_DISPLAY_SIZE:-1280x800x24}
no_display=77
[ "${CI:-}" = true ] && no_display=1
command -v Xvfb >/dev/null || { echo "with_display: Xvfb is not installed" >&2; exit $no_display; }

xvfb_pid=
wm_pid=
cleanup() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Xvfb picks a free display number itself (-displayfd) and writes it once it
# accepts connections, so parallel tests never race for one.
number_dir=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 "$size" -nolisten tcp -noreset 3>"$number_dir/display" >/dev/null 2>&1 &
xvfb_pid=$!
started=
for ((i = 0; i < 200; i++)); do
  started=$(tr -dc 0-9 <"$number_dir/display")
  [ -n "$started" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.05
done
rm -rf "$number_dir"
[ -n "$started" ] || { echo "with_display: Xvfb did not start" >&2; exit $no_display; }
export DISPLAY=:$started

if command -v openbox >/dev/null; then
  openbox --sm-disable >/dev/null 2>&1 &
  wm_pid=$!
  # The window manager is up once it owns the screen's manager selection.
  for ((i = 0; i < 100; i++)); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
  done
fi

"$@"
