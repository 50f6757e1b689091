#!/usr/bin/env bash
# Runs every fuzzer of a fuzz build for a bounded time over its corpus
# (fuzz/corpus/<target>), then replays the regression inputs
# (fuzz/regressions/<target>). Usage: fuzz.sh BUILD_DIR SECONDS
set -euo pipefail
build=$1
seconds=$2
cd "$(dirname "$0")/.."
status=0
for source in fuzz/*_fuzz.cpp; do
  name=$(basename "$source" .cpp)
  target=${name%_fuzz}
  binary="$build/bin/$name"
  corpus="fuzz/corpus/$target"
  work=$(mktemp -d)
  [ -d "$corpus" ] && cp -r "$corpus/." "$work/"
  if [ -d "fuzz/regressions/$target" ] && ls "fuzz/regressions/$target"/* >/dev/null 2>&1; then
    echo "-- $name: replaying regressions"
    "$binary" "fuzz/regressions/$target"/* || status=1
  fi
  echo "-- $name: fuzzing for ${seconds}s"
  log="$build/$name.log"
  if "$binary" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$build/$name-" "$work" >"$log" 2>&1; then
    grep -E 'stat::number_of_executed_units|stat::new_units_added|Done' "$log" || true
  else
    echo "!! $name failed; the end of its log:"
    tail -n 60 "$log"
    status=1
  fi
  rm -rf "$work"
done
exit $status
