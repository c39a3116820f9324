#!/usr/bin/env bash
# Extraction speed of deovk beside tar, in one run on the same files.
#
#   bash bench/extract.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR holds deovk and tests/support/ovk_pack; without it the preset
# "default" is configured and built into build/default. RUNS (default 3) is
# how often each command runs; the table shows the median wall time.
#
# 1. Two corpora of real files of this machine (texts, and programs and
#    libraries), each at most 8,000 files and 64 MB, flat in one directory,
#    packed with method 1, as a plain tar and as a gzip -6 tar.gz. Shown:
#    `deovk t`, `deovk x` into an empty directory, `tar xf` and `tar xzf`
#    into an empty directory, and the target `deovk t` + 1.2 x `tar xf`.
# 2. Scaling: `deovk x` of 1,000, 10,000 and 50,000 small stored files
#    (real texts of this machine, up to 4 KB) into one empty directory, with
#    the time per file and the peak resident memory beside `tar xf` of the
#    same files.
# 3. A crowded directory: `deovk l` and `deovk t` of an archive of 1,000
#    small files that lies in a directory of 30,000 other files, named as on
#    disk and in another case, beside `tar tf` of the same files: median
#    wall time and peak resident memory.
#
# EXTRACT_COUNTS overrides the file counts of part 2, for example
# EXTRACT_COUNTS="1000 5000" for a quick run.
#
# Needs tar, gzip and GNU time (Debian: apt-get install tar gzip time).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-}
runs=${2:-3}
counts=${EXTRACT_COUNTS:-1000 10000 50000}

if [ -z "$build" ]; then
  cmake --preset default -S "$root" >/dev/null
  cmake --build --preset default --target deovk ovk_pack >/dev/null
  build="$root/build/default"
fi
build=$(cd "$build" && pwd)
deovk="$build/deovk"
pack="$build/tests/support/ovk_pack"
[ -x "$deovk" ] && [ -x "$pack" ] || { echo "no deovk or ovk_pack in $build" >&2; exit 1; }

work=$(mktemp -d /tmp/deovk-bench-extract-XXXXXX)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT

# Copies regular files found by the find arguments after $1 into directory
# $1, up to 8,000 files, 64 MB and 4 MB a file, flat: every '/' of a file's
# path becomes '_' in its name. Of names that differ only in case, which
# deovk extracts as one name, only the first is taken.
collect() {
  local into=$1 count=0 total=0 size path
  local -A seen=()
  shift
  mkdir -p "$into"
  while IFS=' ' read -r -d '' size path; do
    [ "$size" -le 4194304 ] && [ -z "${seen[${path,,}]:-}" ] || continue
    seen[${path,,}]=1
    [ $((total + size)) -le 67108864 ] || break
    printf '%s\0' "${path#/}"
    total=$((total + size))
    count=$((count + 1))
    [ "$count" -lt 8000 ] || break
  done < <(find "$@" -type f -readable -printf '%s %p\0' 2>/dev/null) > "$into.list"
  tar -C / -cf - --null -T "$into.list" | tar -C "$into" -xf - --transform 's|/|_|g'
  rm -f "$into.list"
}

# Packs every file of directory $1 as $2.ovk (method $3), $2.tar and $2.tgz.
pack_all() {
  local from=$1 name=$2 method=$3
  local names=()
  (cd "$from" && ls -f | grep -v '^\.\.\?$' | sort > "$work/$name.list")
  mapfile -t names < "$work/$name.list"
  (cd "$from" && "$pack" -m "$method" "$work/$name.ovk" "${names[@]}" >/dev/null &&
     tar cf "$work/$name.tar" -T "$work/$name.list")
  gzip -6 -c "$work/$name.tar" > "$work/$name.tgz"
}

# Median wall time in seconds of a command run in a fresh empty directory.
time_in_empty_dir() {
  local times=() start end
  for _ in $(seq "$runs"); do
    chmod -R u+w "$work/out" 2>/dev/null || true
    rm -rf "$work/out"
    mkdir "$work/out"
    cd "$work/out"
    start=${EPOCHREALTIME/./}
    "$@" >/dev/null
    end=${EPOCHREALTIME/./}
    cd "$work"
    times+=("$((end - start))")
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p" |
    awk '{ printf "%.3f", $1 / 1e6 }'
}

# Peak resident memory in KB of a command run once in a fresh empty directory.
peak_in_empty_dir() {
  chmod -R u+w "$work/out" 2>/dev/null || true
  rm -rf "$work/out"
  mkdir "$work/out"
  (cd "$work/out" && /usr/bin/time -f %M -o "$work/peak" "$@" >/dev/null)
  cat "$work/peak"
}

printf 'Extraction into an empty directory: median wall time of %d runs (s).\n\n' "$runs"
printf '| corpus | files | bytes | deovk t | deovk x | tar xf | tar xzf | t + 1.2 x tar xf | x within target |\n'
printf '|---|---|---|---|---|---|---|---|---|\n'
corpus_row() {
  local name=$1 files bytes t x tar tgz target
  files=$(wc -l < "$work/$name.list")
  bytes=$(cd "$work/$name" && cat -- * | wc -c)
  t=$(time_in_empty_dir "$deovk" t "$work/$name.ovk")
  x=$(time_in_empty_dir "$deovk" x "$work/$name.ovk")
  tar=$(time_in_empty_dir tar xf "$work/$name.tar")
  tgz=$(time_in_empty_dir tar xzf "$work/$name.tgz")
  target=$(awk -v t="$t" -v a="$tar" 'BEGIN { printf "%.3f", t + 1.2 * a }')
  printf '| %s | %d | %d | %s | %s | %s | %s | %s | %s |\n' "$name" "$files" "$bytes" "$t" "$x" "$tar" "$tgz" \
    "$target" "$(awk -v x="$x" -v g="$target" 'BEGIN { print (x <= g) ? "yes" : "no" }')"
}
collect "$work/texts" /usr/include /usr/share/perl /usr/lib/python3 /usr/share/doc /usr/share/common-licenses \
  -size -1024k \( -name '*.h' -o -name '*.py' -o -name '*.pm' -o -name '*.pl' -o -name copyright \
  -o -name '*.txt' \)
collect "$work/programs" /usr/bin /usr/sbin /usr/lib/x86_64-linux-gnu -size -1024k
for name in texts programs; do
  pack_all "$work/$name" "$name" 1
  corpus_row "$name"
  rm -rf "${work:?}/$name"
done

# Part 2: small files. The pool holds real texts (headers and copyright
# notes) of up to 4 KB; file i is a copy of pool file i mod the pool's size.
pool=()
while IFS= read -r -d '' f; do
  IFS= read -r -d '' text < "$f" || true
  pool+=("$text")
  [ "${#pool[@]}" -lt 2000 ] || break
done < <(find /usr/include /usr/share/doc -type f -size -4k \( -name '*.h' -o -name copyright \) -readable \
           -print0 2>/dev/null)

printf '\nScaling: x of n small stored files into one empty directory; median of %d runs.\n\n' "$runs"
printf '| files | bytes | deovk x (s) | per file (us) | per file / first row | tar xf (s) | tar xf per file (us) | deovk x peak (KB) | tar xf peak (KB) |\n'
printf '|---|---|---|---|---|---|---|---|---|\n'
first=""
for n in $counts; do
  dir="$work/small$n"
  mkdir -p "$dir"
  for ((i = 0; i < n; i++)); do
    printf '%s\n' "${pool[i % ${#pool[@]}]}" > "$dir/s$i"
  done
  pack_all "$dir" "small$n" 0
  bytes=$(cd "$dir" && find . -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
  x=$(time_in_empty_dir "$deovk" x "$work/small$n.ovk")
  tar=$(time_in_empty_dir tar xf "$work/small$n.tar")
  per=$(awk -v s="$x" -v n="$n" 'BEGIN { printf "%.1f", s * 1e6 / n }')
  tar_per=$(awk -v s="$tar" -v n="$n" 'BEGIN { printf "%.1f", s * 1e6 / n }')
  x_peak=$(peak_in_empty_dir "$deovk" x "$work/small$n.ovk")
  tar_peak=$(peak_in_empty_dir tar xf "$work/small$n.tar")
  [ -n "$first" ] || first=$per
  printf '| %d | %d | %s | %s | %s | %s | %s | %s | %s |\n' "$n" "$bytes" "$x" "$per" \
    "$(awk -v p="$per" -v f="$first" 'BEGIN { printf "%.2f", p / f }')" "$tar" "$tar_per" "$x_peak" "$tar_peak"
  # The 1,000 files are kept for part 3.
  if [ "$n" -eq 1000 ]; then
    mv "$work/small$n.ovk" "$work/crowded.ovk"
    mv "$work/small$n.tar" "$work/crowded.tar"
  fi
  rm -rf "${dir:?}" "$work/small$n.ovk" "$work/small$n.tar" "$work/small$n.tgz"
done

# Part 3: the archive of 1,000 small files among 30,000 empty files.
if [ ! -f "$work/crowded.ovk" ]; then
  exit 0
fi
crowd="$work/crowd"
mkdir -p "$crowd"
(cd "$crowd" && seq -f 'other%.0f' 0 29999 | xargs touch)
mv "$work/crowded.ovk" "$crowd/ARC.OVK"
cp "$crowd/ARC.OVK" "$crowd/low.ovk"
mv "$work/crowded.tar" "$crowd/ARC.TAR"

# Median wall time (s) and peak memory (KB) of a command run in the crowded
# directory, which it only reads.
in_crowd() {
  local times=() start end
  for _ in $(seq "$runs"); do
    start=${EPOCHREALTIME/./}
    (cd "$crowd" && "$@" >/dev/null)
    end=${EPOCHREALTIME/./}
    times+=("$((end - start))")
  done
  printf '%s | ' "$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p" |
    awk '{ printf "%.4f", $1 / 1e6 }')"
  (cd "$crowd" && /usr/bin/time -f %M -o "$work/peak" "$@" >/dev/null)
  cat "$work/peak"
}

printf '\nAn archive of 1,000 files in a directory of 30,000 other files; median of %d runs.\n\n' "$runs"
printf '| command | wall (s) | peak (KB) |\n'
printf '|---|---|---|\n'
printf '| deovk l ARC.OVK (as on disk) | %s |\n' "$(in_crowd "$deovk" l ARC.OVK)"
printf '| deovk l low (low.ovk on disk) | %s |\n' "$(in_crowd "$deovk" l low)"
printf '| deovk t ARC.OVK | %s |\n' "$(in_crowd "$deovk" t ARC.OVK)"
printf '| tar tf ARC.TAR | %s |\n' "$(in_crowd tar tf ARC.TAR)"
