#!/usr/bin/env bash
# The fuzz targets: build them, write their starting corpora, run them.
#
#   tests/fuzz/fuzz.sh build              configure (once) and build the clang fuzz build
#   tests/fuzz/fuzz.sh seed               (re)write the seed corpora from the REXX programs
#   tests/fuzz/fuzz.sh run SECONDS [T..]  fuzz each target T (default: all) for SECONDS,
#                                         two at a time; fails on any finding
#   tests/fuzz/fuzz.sh replay             run every target once over its seed corpus
#   tests/fuzz/fuzz.sh ci                 build, seed, replay every corpus, then fuzz
#                                         every target for ${TAMRIN_FUZZ_SECONDS:-45} s
#
# TAMRIN_FUZZ_BUILD names the build folder (default build-fuzzers), and
# TAMRIN_FUZZ_JOBS how many targets run at once (default 2). Corpora grow in
# <build>/corpus/<target>/, findings land in <build>/findings/<target>/, logs
# in <build>/logs/. The ordinary gcc build never needs clang.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${TAMRIN_FUZZ_BUILD:-$root/build-fuzzers}
jobs=${TAMRIN_FUZZ_JOBS:-2}
targets_all=(compile image arith area)

# Options per target: the largest input, and the memory a run may use.
fuzz_options() {
  local common=(-rss_limit_mb=2560 -malloc_limit_mb=1024 -timeout=20 -print_final_stats=1)
  case $1 in
    compile) echo "${common[@]} -max_len=16384 -close_fd_mask=1" ;;
    image)   echo "${common[@]} -max_len=65536 -close_fd_mask=1" ;;
    arith)   echo "${common[@]} -max_len=2048" ;;
    area)    echo "${common[@]} -max_len=66000" ;;
  esac
}

# Leaks are findings; a run that asks for too much memory is not (the engine
# answers it with error 5).
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

do_build() {
  if [ ! -f "$build/build.ninja" ]; then
    local flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMRIN_FUZZ=ON \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
      -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
      -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
  fi
  cmake --build "$build" --target fuzzers
}

do_seed() {
  rm -rf "$build/seeds"
  "$build/tests/fuzz/fuzz_seeds" "$root" "$build/seeds"
  local t
  for t in "${targets_all[@]}"; do mkdir -p "$build/corpus/$t"; done
}

run_one() {
  local t=$1 seconds=$2
  mkdir -p "$build/corpus/$t" "$build/findings/$t" "$build/logs"
  # shellcheck disable=SC2046
  "$build/tests/fuzz/fuzz_$t" $(fuzz_options "$t") -max_total_time="$seconds" \
    -artifact_prefix="$build/findings/$t/" "$build/corpus/$t" "$build/seeds/$t" \
    >"$build/logs/$t.log" 2>&1
}

do_run() {
  local seconds=$1; shift
  # The targets' private directories, one tree per invocation so that runs
  # side by side leave each other's alone; a target that stops at a finding
  # leaves its own behind.
  export TMPDIR=$build/tmp/run-$$
  rm -rf "$TMPDIR" && mkdir -p "$TMPDIR"
  local targets=("$@")
  [ ${#targets[@]} -eq 0 ] && targets=("${targets_all[@]}")
  local failed=0 running=0 t
  declare -A pids=()
  for t in "${targets[@]}"; do
    run_one "$t" "$seconds" & pids[$t]=$!
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then wait -n || true; running=$((running - 1)); fi
  done
  for t in "${targets[@]}"; do
    if wait "${pids[$t]}"; then status=ok; else status=FAILED; failed=1; fi
    echo "fuzz_$t: $status, $(grep -E '^stat::number_of_executed_units' "$build/logs/$t.log" | awk '{print $2}') runs, at most ${seconds} s (log: $build/logs/$t.log)"
    [ "$status" = FAILED ] && tail -n 40 "$build/logs/$t.log"
  done
  return $failed
}

# Every target once over its seeds: the programs and images the suite is made
# of must never crash the engine.
do_replay() {
  export TMPDIR=$build/tmp/run-$$
  rm -rf "$TMPDIR" && mkdir -p "$TMPDIR" "$build/logs"
  local failed=0 t
  for t in "${targets_all[@]}"; do
    # shellcheck disable=SC2046
    if "$build/tests/fuzz/fuzz_$t" $(fuzz_options "$t") -runs=0 "$build/seeds/$t" \
        >"$build/logs/$t-replay.log" 2>&1; then
      echo "fuzz_$t: seed corpus ok"
    else
      echo "fuzz_$t: seed corpus FAILED"; tail -n 40 "$build/logs/$t-replay.log"; failed=1
    fi
  done
  return $failed
}

# Every target is fuzzed in CI, briefly, after its corpus is replayed.
ci_fuzzed=("${targets_all[@]}")

case ${1:-} in
  build) do_build ;;
  seed) do_seed ;;
  run) shift; do_run "$@" ;;
  replay) do_replay ;;
  ci) do_build && do_seed && do_replay && do_run "${TAMRIN_FUZZ_SECONDS:-45}" "${ci_fuzzed[@]}" ;;
  *) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
esac
