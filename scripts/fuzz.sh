#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a given time, starting from
# its committed seed corpus. Fails when any run finds a fault: a crash, a
# sanitizer report, a leak, a target's own check, a time-out or the memory
# limit. Installs clang, its runtime libraries and valgrind when missing.
#
#   scripts/fuzz.sh [--seconds N] [--runs N] [--jobs J] [--together] [--build DIR] [--no-build] [TARGET...]
#
#   --seconds N   fuzz each target for N seconds (default 60)
#   --runs N      or stop after N executions of the target in all (split among its processes)
#   --jobs J      J processes fuzz each target at once, sharing its corpus (default 1)
#   --together    run all the targets at once instead of one after the other
#   --build DIR   build and work directory (default build-fuzz)
#   --no-build    use the targets already built in DIR
#   TARGET...     the targets to run (default: all, the names of fuzz/*.cpp)
#
# New corpus entries go to DIR/corpus/TARGET (the committed seeds stay as they
# are), inputs that found a fault to DIR/findings/, logs to DIR/logs/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60 runs="" jobs=1 together=0 build=build-fuzz make_targets=1 targets=()
while [ $# -gt 0 ]; do
  case "$1" in
  --seconds) seconds="$2"; shift 2 ;;
  --runs) runs="$2"; shift 2 ;;
  --jobs) jobs="$2"; shift 2 ;;
  --together) together=1; shift ;;
  --build) build="$2"; shift 2 ;;
  --no-build) make_targets=0; shift ;;
  -h | --help) sed -n '2,20p' "$0"; exit 0 ;;
  -*) echo "unknown option $1" >&2; exit 2 ;;
  *) targets+=("$1"); shift ;;
  esac
done
if [ ${#targets[@]} -eq 0 ]; then
  for src in fuzz/*.cpp; do
    name=$(basename "$src" .cpp)
    [ "$name" = harness ] || targets+=("$name")
  done
fi

if [ $make_targets -eq 1 ]; then
  bash scripts/install-deps.sh checks
  cmake -S fuzz -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ > /dev/null
  build_jobs=$(nproc)
  [ "$build_jobs" -gt 6 ] && build_jobs=6
  cmake --build "$build" -j "$build_jobs" --target "${targets[@]}" > "$build/build.log" 2>&1 || {
    cat "$build/build.log"
    exit 1
  }
fi
mkdir -p "$build/findings" "$build/logs"

limit=(-max_total_time="$seconds")
[ -n "$runs" ] && limit=(-runs="$(((runs + jobs - 1) / jobs))")

# One process: its log is DIR/logs/TARGET.K.log. The text readers get inputs
# long enough for texts of many rows and long rows.
run_one() {
  local t=$1 k=$2 max_len=4096
  case "$t" in parse_*) max_len=65536 ;; read_fits) max_len=16384 ;; esac
  "$build/$t" "$build/corpus/$t" "fuzz/corpus/$t" "${limit[@]}" -timeout=30 -rss_limit_mb=2048 \
    -max_len=$max_len -print_final_stats=1 -artifact_prefix="$build/findings/$t-" > "$build/logs/$t.$k.log" 2>&1
}

# Every process of one target; prints its line and returns non-zero on a finding.
run_target() {
  local t=$1 pids=() k failed=0 total=0 n start=$SECONDS
  mkdir -p "$build/corpus/$t"
  for k in $(seq 1 "$jobs"); do
    run_one "$t" "$k" &
    pids+=($!)
  done
  for k in "${!pids[@]}"; do
    wait "${pids[$k]}" || failed=1
  done
  for k in $(seq 1 "$jobs"); do
    n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/logs/$t.$k.log" | tail -1)
    total=$((total + ${n:-0}))
  done
  if [ $failed -eq 0 ]; then
    echo "fuzz $t: $total executions in $((SECONDS - start)) s, $jobs process(es): no finding"
  else
    echo "fuzz $t: FINDING after $total executions; the log of each process:"
    for k in $(seq 1 "$jobs"); do
      echo "---- $build/logs/$t.$k.log"
      grep -v -E '^#[0-9]+\s+(NEW|REDUCE|RELOAD|pulse)' "$build/logs/$t.$k.log" | tail -60
    done
    return 1
  fi
}

status=0
if [ $together -eq 1 ]; then
  pids=()
  for t in "${targets[@]}"; do
    run_target "$t" &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p" || status=1; done
else
  for t in "${targets[@]}"; do run_target "$t" || status=1; done
fi
exit $status
