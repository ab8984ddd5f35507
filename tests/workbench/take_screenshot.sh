#!/usr/bin/env bash
# take_screenshot.sh [OUTPUT.png]
#
# The workbench with a coloured program after a run, the console beside it,
# on a private Xvfb display; the picture of the README
# (docs/screenshots/workbench.png by default).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:-$root/docs/screenshots/workbench.png}
build=${TAMRIN_BUILD:-$root/build}
driver=$build/tests/workbench/workbench_screenshot_driver
settings=$(mktemp -d)
trap 'rm -rf "$settings"' EXIT
mkdir -p "$(dirname "$out")"
cd "$root"
ZENDRIK_REGISTRY_DIR=$settings WITH_DISPLAY_SIZE=1280x680x24 QT_QPA_PLATFORM=xcb \
  "$root/tests/gui/with_display.sh" "$driver" "$root/tests/workbench/showcase.rex" \
  "$root/tests/gui/screenshot.sh" "$out"
# The bare root window is black: give it a desktop colour around the windows.
convert "$out" -fill '#5a6e82' -draw 'color 2,2 floodfill' -crop 1240x660+0+0 +repage "$out"
echo "$out"
