#!/usr/bin/env bash
# Runs the tool's command-line and end-to-end report tests under valgrind's
# memcheck: the test binaries themselves (the command-line tests call the
# loader in their own process) and every run of the tool they start. Fails on any memcheck error and on any leak: for the tool
# every kind, still-reachable blocks included; for the test binary every kind
# but the blocks the test framework keeps until its own exit. The reports are
# kept in BUILD/memcheck/. Needs the normal build (make build) in BUILD.
#
#   scripts/memcheck.sh [BUILD]   (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
bash scripts/install-deps.sh checks
logs="$build/memcheck"
rm -rf "$logs"
mkdir -p "$logs"
memcheck=(valgrind -q --error-exitcode=99 --leak-check=full)
export VEXARO_TOOL_WRAPPER="${memcheck[*]} --show-leak-kinds=all --errors-for-leak-kinds=all --log-file=$logs/tool.%p.log"
status=0
for t in cli_cli_test cli_report_test; do
  "${memcheck[@]}" --errors-for-leak-kinds=definite,indirect,possible --log-file="$logs/tests.%p.log" \
    "$build/tests/$t" || status=1
done
# -q leaves a report empty unless memcheck found something.
for f in "$logs"/*.log; do
  if [ -s "$f" ]; then
    echo "---- $f"
    cat "$f"
    status=1
  fi
done
runs=$(ls "$logs" | grep -c '^tool\.' || true)
if [ $status -eq 0 ]; then
  echo "memcheck: the command-line and report tests and $runs runs of the tool: no error, no leak"
else
  echo "memcheck: FAILED"
fi
exit $status
