#!/usr/bin/env bash
# Speed and memory of deovk beside peer tools, in one run on the same data.
#
# Builds the optimised tree (preset "default"), makes a corpus of about
# 40 MB from files of this machine (texts and programs), packs it with the
# test-side packer in methods 0, 1 and 4, packs the same corpus with gzip,
# bzip2, xz, zstd and zip, and times a full test (decode and check) of each
# archive: the median wall time of several runs and the peak memory.
#
#   bash bench/run.sh [RUNS]
#
# Peers, from Debian: apt-get install gzip bzip2 xz-utils zstd zip unzip time
set -euo pipefail
runs=${1:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/deovk-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

cmake --preset default -S "$root" >/dev/null
cmake --build --preset default --target deovk ovk_pack >/dev/null
deovk="$root/build/default/deovk"
pack="$root/build/default/tests/support/ovk_pack"

# The corpus: text and machine code, each file at most 4 MB.
mkdir -p "$work/corpus"
i=0
for f in /usr/share/common-licenses/* /usr/share/doc/*/copyright /usr/bin/* /usr/lib/x86_64-linux-gnu/*.so*; do
  [ -f "$f" ] && [ ! -L "$f" ] || continue
  size=$(stat -c %s "$f")
  [ "$size" -le 4194304 ] || continue
  cp "$f" "$work/corpus/f$i"
  i=$((i + 1))
  [ "$(du -sm "$work/corpus" | cut -f1)" -lt 40 ] || break
done
bytes=$(cat "$work/corpus"/* | wc -c)
files=$(ls "$work/corpus" | wc -l)

cd "$work/corpus"
for m in 0 1 4; do "$pack" -m "$m" "../m$m.ovk" * >/dev/null; done
cat * > ../all
gzip -6 -c ../all > ../all.gz
bzip2 -9 -c ../all > ../all.bz2
xz -6 -c ../all > ../all.xz
zstd -q -19 -c ../all > ../all.zst
zip -q -6 ../all.zip *
cd "$work"

# Median wall time in seconds and peak resident memory in KB of a command.
measure() {
  local times=() mem=0 line
  for _ in $(seq "$runs"); do
    /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null 2>&1
    line=$(tail -1 "$work/time.txt")
    times+=("${line% *}")
    mem=${line#* }
  done
  printf '%s %s\n' "$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p")" "$mem"
}

printf 'Corpus: %d files, %d bytes; %d runs each, median wall time.\n\n' "$files" "$bytes" "$runs"
printf '| tool | archive | size (bytes) | time (s) | MB/s | peak memory (KB) |\n|---|---|---|---|---|---|\n'
row() {
  local name=$1 file=$2; shift 2
  read -r seconds kb < <(measure "$@")
  local rate
  rate=$(awk -v b="$bytes" -v s="$seconds" 'BEGIN { if (s > 0) printf "%.0f", b / s / 1e6; else print "-" }')
  printf '| %s | %s | %d | %s | %s | %s |\n' "$name" "$file" "$(stat -c %s "$file")" "$seconds" "$rate" "$kb"
}
row "deovk t (stored)" m0.ovk "$deovk" t m0.ovk
row "deovk t (method 1)" m1.ovk "$deovk" t m1.ovk
row "deovk t (method 4)" m4.ovk "$deovk" t m4.ovk
row "gzip -t" all.gz gzip -t all.gz
row "unzip -t" all.zip unzip -tq all.zip
row "bzip2 -t" all.bz2 bzip2 -t all.bz2
row "xz -t" all.xz xz -t all.xz
row "zstd -t" all.zst zstd -q -t all.zst
