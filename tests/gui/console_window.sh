#!/usr/bin/env bash
# The console window on a real X display, keys typed by xdotool:
#   console_window.sh DEMO SETTING_TOOL [SCREENSHOT.png]
# Runs a program that writes coloured output and PULLs a line in the console
# window of a Qt host (DEMO, see console_demo.cpp), types a name into the
# window while it awaits input, optionally takes a screenshot of it then,
# presses Enter, and checks the line reached the program. Needs a display
# (run it under with_display.sh).
set -u
demo=$(readlink -f "$1")
setting=$(readlink -f "$2")
shot=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
demo_pid=
cleanup() {
  [ -n "$demo_pid" ] && kill "$demo_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

export ZENDRIK_REGISTRY_DIR=$work/registry XDG_RUNTIME_DIR=$work
for s in "ExecOptions BoundsMessages 1" "Colors UserTextRGB 225 225 215" "Colors UserBkRGB 16 20 28" "Colors RxMsgRGB 110 170 255"; do
  read -r section name value <<<"$s"
  "$setting" "$section" "$name" "$value" || { echo "FAIL setting $s"; exit 1; }
done
cat > "$work/greet.rex" <<'REXX'
say 'Tamrin console window'
say copies('-', 36)
do i = 1 to 4
  say 'Line' i': the square of' i 'is' i * i
end
say 'What is your name?'
parse pull name
say 'Hello,' name'!'
return name
REXX

(cd "$work" && exec "$demo" greet.rex >"$work/out" 2>"$work/err") &
demo_pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name 'Awaiting Input' | head -1)
[ -n "$window" ] || { echo "FAIL the console never awaited input: $(cat "$work/err")"; exit 1; }
xdotool windowsize "$window" 560 300
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
xdotool type --delay 20 'Ada Lovelace'
if [ -n "$shot" ]; then
  sleep 0.5
  "$here/screenshot.sh" "$shot" "$window"
fi
xdotool key Return
timeout 20 tail --pid="$demo_pid" -f /dev/null
wait "$demo_pid"
status=$?
demo_pid=
[ "$status" = 0 ] || { echo "FAIL status $status: $(cat "$work/err")"; exit 1; }
[ "$(cat "$work/out")" = "Ada Lovelace" ] || { echo "FAIL result [$(cat "$work/out")]"; exit 1; }
