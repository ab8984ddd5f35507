#!/usr/bin/env bash
# screenshot.sh OUTPUT.png [WINDOW]
#
# Saves a screenshot of the display in $DISPLAY as a PNG: the whole screen
# (the root window), or the window named by WINDOW — an X window id (0x...),
# or a title searched with xdotool (the first visible match). The window is
# taken with its frame when the window manager gave it one. Uses xwd,
# xwininfo and ImageMagick's convert.
set -eu
out=$1
target=${2:-root}
if [ "$target" != root ] && [[ ! "$target" =~ ^(0x[0-9a-fA-F]+|[0-9]+)$ ]]; then
  id=$(xdotool search --onlyvisible --name "$target" | head -1)
  [ -n "$id" ] || { echo "screenshot: no window titled '$target'" >&2; exit 1; }
  target=$id
fi
if [ "$target" = root ]; then
  xwd -root -silent | convert xwd:- "png:$out"
  exit
fi
# The window manager's frame is the client's ancestor just below the root.
root=$(xwininfo -root | awk '/Window id:/ {print $4}')
frame=$target
while :; do
  parent=$(xwininfo -tree -id "$frame" | awk '/Parent window id:/ {print $4}')
  [ -z "$parent" ] || [ "$((parent))" = "$((root))" ] && break
  frame=$parent
done
xwd -id "$frame" -silent | convert xwd:- "png:$out"
