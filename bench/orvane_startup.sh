#!/usr/bin/env bash
# orvane_startup.sh [RUNS]
#
# How long the workbench takes from its start until its main window is on
# the screen, on a private Xvfb display: the median of RUNS starts (default
# 10), each with a fresh settings store.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
orvane=${ORVANE:-$root/build/workbench/orvane}
runs=${1:-10}
if [ -z "${DISPLAY:-}" ] || [ -z "${ORVANE_BENCH_INNER:-}" ]; then
  ORVANE_BENCH_INNER=1 exec "$root/tests/gui/with_display.sh" "$0" "$runs"
fi
times=()
for ((k = 0; k < runs; k++)); do
  settings=$(mktemp -d)
  start=$(date +%s%N)
  ZENDRIK_REGISTRY_DIR=$settings QT_QPA_PLATFORM=xcb "$orvane" >/dev/null 2>&1 &
  pid=$!
  until xdotool search --onlyvisible --name 'Orvane Program' >/dev/null 2>&1; do sleep 0.005; done
  end=$(date +%s%N)
  kill "$pid"; wait "$pid" 2>/dev/null || true
  rm -rf "$settings"
  times+=($(( (end - start) / 1000000 )))
done
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
echo "orvane start-up to visible window: median ${sorted[$((runs / 2))]} ms (min ${sorted[0]}, max ${sorted[$((runs - 1))]}, $runs runs)"
