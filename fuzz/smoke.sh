#!/usr/bin/env bash
# Runs every fuzz target for SECONDS (default 60) from its committed corpus
# and the generated seeds, after `cmake --workflow --preset fuzz`. New
# inputs go to a temporary directory, never into the repository. Prints one
# line of figures per target; a finding stops the script with its status.
#
#   bash fuzz/smoke.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
build=build/fuzz/fuzz
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$build/make_seeds" "$work/seeds"
for target in list test extract decode table; do
  case "$target" in
    list|test|extract) corpus=archive; dict=(-dict=fuzz/ovk.dict) ;;
    decode) corpus=decode; dict=(-dict=fuzz/lz.dict) ;;
    table) corpus=table; dict=() ;;
  esac
  mkdir -p "$work/new-$target"
  "$build/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "${dict[@]}" -artifact_prefix="$work/" \
    "$work/new-$target" "fuzz/corpus/$corpus" "$work/seeds/$corpus" >"$work/log-$target" 2>&1 || {
      tail -n 60 "$work/log-$target"
      echo "fuzz_$target: finding (inputs in $work are removed on exit)" >&2
      exit 1
    }
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log-$target")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/log-$target")
  cover=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$work/log-$target" | tail -n 1)
  echo "fuzz_$target: $runs runs, $rate per second, $cover, 0 findings"
done
