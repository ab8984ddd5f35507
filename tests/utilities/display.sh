#!/usr/bin/env bash
# display.sh TAMRIN KEY_PROBE PROGRAM: runs PROGRAM (display.rex) against
# three probe windows and a foreign one on the current display, then checks
# what reached the windows: the keys in the probes' logs, the minimised
# window's WM_STATE, the foreign window closed, and the copied text still on
# the clipboard after the program ended.
set -u
tamrin=$1 probe=$2 program=$3
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

window_of() {  # the id of the window titled exactly $1, waiting for it
  local id
  for _ in $(seq 200); do
    id=$(xdotool search --name "^$1\$" 2>/dev/null | head -n1)
    [ -n "$id" ] && { echo "$id"; return; }
    sleep 0.05
  done
}

"$probe" "Probe A" > a.log & pids+=($!)
"$probe" "Probe B" > b.log & pids+=($!)
"$probe" "Probe N" KeyProbe nofocus > n.log & pids+=($!)
xmessage -title Foreign "a window of another program" & pids+=($!)
a=$(window_of "Probe A") b=$(window_of "Probe B") x=$(window_of Foreign)
window_of "Probe N" >/dev/null
[ -n "$a" ] && [ -n "$b" ] && [ -n "$x" ] || { echo "the windows did not appear"; exit 1; }
xdotool windowactivate --sync "$b"

failed=0
"$tamrin" "$program" "$a" "$b" "$x" > out.txt 2> err.txt
diff -u --label expected --label actual "${program%.rex}.out" out.txt || { cat err.txt; failed=1; }

keys() { grep '^key ' "$1" | cut -d' ' -f2 | tr '\n' ' '; }
[ "$(keys a.log)" = "a b c Return A " ] || { echo "Probe A got: $(keys a.log)"; failed=1; }
[ -z "$(keys b.log)$(keys n.log)" ] || { echo "keys went astray: B $(keys b.log) N $(keys n.log)"; failed=1; }
grep -q '^message 1025 7 9$' a.log && grep -q '^message 1026 1 2$' a.log ||
  { echo "Probe A messages: $(grep message a.log)"; failed=1; }
for _ in $(seq 100); do xprop -id "$a" WM_STATE 2>/dev/null | grep -q Iconic && break; sleep 0.05; done
xprop -id "$a" WM_STATE | grep -q Iconic || { echo "Probe A is not minimised"; failed=1; }
for _ in $(seq 100); do [ -z "$(xdotool search --name '^Foreign$' 2>/dev/null)" ] && break; sleep 0.05; done
[ -z "$(xdotool search --name '^Foreign$' 2>/dev/null)" ] || { echo "the foreign window is still open"; failed=1; }
[ "$(xclip -o -selection clipboard)" = hello ] || { echo "clipboard: $(xclip -o -selection clipboard)"; failed=1; }
exit $failed
