#!/usr/bin/env bash
# Builds the run-cost host against an engine build:  bench/runs/build.sh [BUILD_DIR]
# and prints the path of the program it made.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$root/build}")
engine=$(dirname "$(find "$build/engine" -name 'libtamrin.so' | head -1)")
cc -O2 -I"$root/include" "$root/bench/runs/host.c" -o "$build/bench_runs_host" \
   -L"$engine" -ltamrin -Wl,-rpath,"$engine"
echo "$build/bench_runs_host"
