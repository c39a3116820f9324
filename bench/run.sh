#!/usr/bin/env bash
# Speed and memory of `deovk t` beside peer decompressors, in one run on the
# same data; then the extraction benchmark (bench/extract.sh) when present.
#
#   bash bench/run.sh [RUNS]          (MEGABYTES=64 by default, per data set)
#
# Builds the optimised tree (preset "default"), makes the data sets from this
# machine's files (bench/datasets.py: TEXT and BIN, each as many entries of at
# most 26,624 bytes and as one large entry, packed by ovk_pack in methods 0,
# 1 and 4, and as a tar, a gzip -6 tar.gz, a zstd tar.zst and a zip), keeps
# them in build/bench-data for the next run, and times `deovk t` on one
# thread beside cat, gzip, libdeflate-gunzip, igzip and zstd
# (bench/decode_bench.py). The table goes to standard output and
# bench/results/decode.md, the chart to bench/results/decode.png. Then
# `deovk t` and `deovk x` on one and two threads beside igzip, tar and unzip
# (bench/threads_bench.py; table in bench/results/threads.md), where
# BASELINE_DEOVK=/path/to/an/earlier/deovk adds that binary's runs to hold
# one thread against. Then the CRC-32 candidates (bench/crc_speed.cpp).
#
# Tools, from Debian: apt-get install python3 time gzip zstd libdeflate-tools
#   isal gnuplot-nox bsdutils libdeflate-dev zlib1g-dev tar zip unzip
set -euo pipefail
runs=${1:-5}
megabytes=${MEGABYTES:-64}
root=$(cd "$(dirname "$0")/.." && pwd)
data="$root/build/bench-data"
results="$root/bench/results"

cmake --preset default -S "$root" >/dev/null
cmake --build --preset default --target deovk ovk_pack >/dev/null
deovk="$root/build/default/deovk"
pack="$root/build/default/tests/support/ovk_pack"

/usr/bin/python3 "$root/bench/datasets.py" "$data" "$pack" "$megabytes"
cat "$data/manifest.txt"
echo
/usr/bin/python3 "$root/bench/decode_bench.py" "$data" "$deovk" "$results" "$runs"

echo
/usr/bin/python3 "$root/bench/threads_bench.py" "$data" "$deovk" "$results" "$runs" ${BASELINE_DEOVK:+"$BASELINE_DEOVK"}

echo
c++ -O2 -std=c++20 "$root/bench/crc_speed.cpp" -ldeflate -lz -o "$root/build/crc_speed"
"$root/build/crc_speed"

if [ -f "$root/bench/extract.sh" ]; then
  echo
  bash "$root/bench/extract.sh" "$root/build/default" "$runs"
fi
