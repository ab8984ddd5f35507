#!/usr/bin/env bash
# take_options_screenshots.sh [DIR]
#
# Each option dialog over the workbench on a private Xvfb display, with its
# frame; docs/screenshots/options_*.png by default.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:-$root/docs/screenshots}
build=${TAMRIN_BUILD:-$root/build}
settings=$(mktemp -d)
trap 'rm -rf "$settings"' EXIT
mkdir -p "$out"
ZENDRIK_REGISTRY_DIR=$settings QT_QPA_PLATFORM=xcb \
  "$root/tests/gui/with_display.sh" "$build/tests/workbench/options_screenshot_driver" \
  "$root/tests/gui/screenshot.sh" "$out"
ls "$out"/options_*.png
