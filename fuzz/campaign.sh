#!/usr/bin/env bash
# Runs fuzz targets in turn, after `cmake --workflow --preset fuzz`, from the
# committed corpora and the seeds that make_seeds writes. What each target
# finds is kept in DIR/corpus-TARGET, never in the repository, so that a
# later campaign in the same DIR goes on from there. Each TARGET:SECONDS runs
# in slices of at most five minutes; after each slice one line of figures
# goes to standard output and to DIR/summary. While a file DIR/pause exists,
# no new slice starts (for a benchmark on the same machine). A finding stops
# the script with status 1: its input is in DIR, the log's end is printed.
#
#   bash fuzz/campaign.sh DIR TARGET:SECONDS...
#   TARGET is list, test, extract, threads, api, decode or table.
set -euo pipefail
cd "$(dirname "$0")/.."
repository="$PWD"
build="$repository/build/fuzz/fuzz"
[ $# -ge 2 ] || { echo "usage: bash fuzz/campaign.sh DIR TARGET:SECONDS..." >&2; exit 2; }
mkdir -p "$1"
work="$(cd "$1" && pwd)"
shift
slice=300

[ -d "$work/seeds" ] || "$build/make_seeds" "$work/seeds" >/dev/null
for item in "$@"; do
  target="${item%%:*}"
  left="${item##*:}"
  case "$target" in
    list|test|extract|threads|api) corpus=archive; dict=(-dict="$repository/fuzz/ovk.dict") ;;
    decode) corpus=decode; dict=(-dict="$repository/fuzz/lz.dict") ;;
    table) corpus=table; dict=() ;;
    *) echo "unknown target: $target" >&2; exit 2 ;;
  esac
  mkdir -p "$work/corpus-$target"
  while [ "$left" -gt 0 ]; do
    while [ -e "$work/pause" ]; do sleep 10; done
    seconds=$((left < slice ? left : slice))
    left=$((left - seconds))
    log="$work/log-$target"
    # The targets run in DIR: libFuzzer writes nothing into the repository.
    (cd "$work" && "$build/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 "${dict[@]}" -artifact_prefix="$work/finding-$target-" \
      "$work/corpus-$target" "$repository/fuzz/corpus/$corpus" "$work/seeds/$corpus") >"$log" 2>&1 || {
        tail -n 60 "$log"
        echo "fuzz_$target: finding (its input is in $work)" >&2
        exit 1
      }
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    reached=$(grep -o 'cov: [0-9]* ft: [0-9]* corp: [0-9]*/[0-9]*[a-zA-Z]*' "$log" | tail -n 1)
    echo "$(date -u +%H:%M:%S) fuzz_$target: ${seconds} s, $runs runs, $rate per second, $reached, 0 findings" |
      tee -a "$work/summary"
  done
done
