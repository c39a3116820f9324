# Checks shared by the install and package tests; sourced.

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The page renders with groff's man macros without a single warning.
check_manual_page() {
  local page=$1
  command -v groff >/dev/null || fail "groff is missing: apt-get install groff"
  [ -f "$page" ] || fail "no manual page $page"
  local warnings
  warnings=$(groff -man -ww -z "$page" 2>&1) || fail "groff failed on $page: $warnings"
  [ -z "$warnings" ] || fail "groff warns on $page: $warnings"
}

# The program tests every entry of the demo archive good, and extracts them
# into an empty directory.
check_demo_runs() {
  local program=$1 demo=$2 scratch=$3 output status=0
  output=$("$program" t "$demo") || status=$?
  [ "$status" -eq 0 ] || fail "$program t ended with status $status: $output"
  [[ "$output" == "DEOVK (Demo version) 2.43 "* ]] || fail "$program printed no 2.43 banner: $output"
  [ "$(grep -o 'CRC OK' <<<"$output" | wc -l)" -eq 5 ] || fail "$program t: not 5 CRC OK: $output"
  [[ "$output" == *$'CRC OK\n    5 file(s)' ]] || fail "$program t: no count of 5 files: $output"

  mkdir "$scratch/extracted"
  (cd "$scratch/extracted" && "$program" x "$demo" >/dev/null) || fail "$program x failed"
  [ "$(LC_ALL=C ls "$scratch/extracted" | tr '\n' ' ')" = "FIXED.TXT PATTERN.BIN POEM.TXT STORED.TXT TABLE.C " ] ||
    fail "$program x left: $(ls "$scratch/extracted")"
  [ "$(cat "$scratch/extracted/STORED.TXT")" = $'Stored as it is, method 0.\r' ] ||
    fail "$program x: STORED.TXT holds the wrong text"
}

# The example program, built against the library installed under prefix,
# lists the demo archive and extracts it into a directory of its own: the
# same files, with the same dates and modes, as deovk x left in
# scratch/extracted (check_demo_runs). Built once through pkg-config against
# the shared library, once through find_package against the static one.
check_library_example() {
  local prefix=$1 source_dir=$2 scratch=$3 cmake_command=$4
  command -v pkg-config >/dev/null || fail "pkg-config is missing: apt-get install pkgconf"
  command -v cc >/dev/null || fail "no C compiler cc"
  local pc_file
  pc_file=$(find "$prefix" -name deovk.pc -print -quit)
  [ -n "$pc_file" ] || fail "no deovk.pc under $prefix"
  export PKG_CONFIG_PATH=${pc_file%/*}
  local libdir example=$source_dir/examples/list_and_extract.c
  libdir=$(pkg-config --variable=libdir deovk) || fail "pkg-config knows no deovk"
  [ -f "$libdir/libdeovk.so.0" ] || fail "pkg-config's libdir $libdir holds no libdeovk.so.0"
  # shellcheck disable=SC2046
  cc -std=c99 -Wall -Wextra -Werror -o "$scratch/list_and_extract" "$example" \
    $(pkg-config --cflags --libs deovk) || fail "the example does not build through pkg-config"
  "$cmake_command" -S "$source_dir/tests/install/find_package" -B "$scratch/find_package" \
    -DCMAKE_PREFIX_PATH="$prefix" -DEXAMPLE_SOURCE="$example" >"$scratch/find_package.log" 2>&1 &&
    "$cmake_command" --build "$scratch/find_package" >>"$scratch/find_package.log" 2>&1 ||
    { cat "$scratch/find_package.log"; fail "the example does not build through find_package(deovk)"; }

  local expected
  expected=$(cat <<'LISTING'
        27  2026-12-15 09:30  STORED.TXT    extracted
      5551  2026-12-15 09:30  POEM.TXT      extracted
      6565  2026-12-15 09:30  TABLE.C       extracted
     50000  2026-12-15 09:30  PATTERN.BIN   extracted
      5551  2026-12-15 09:30  FIXED.TXT     extracted
5 entries, 0 not extracted
LISTING
)
  local program output into
  for program in "$scratch/list_and_extract" "$scratch/find_package/list_and_extract_static"; do
    into=$scratch/by-${program##*/}
    mkdir "$into"
    output=$(LD_LIBRARY_PATH=$libdir "$program" "$source_dir/examples/demo.ovk" "$into") ||
      fail "${program##*/} ended with status $?: $output"
    [ "$output" = "$expected" ] || fail "${program##*/} printed: $output"
    [ "$(cd "$into" && stat -c '%n %s %a %Y' * | sort)" = "$(cd "$scratch/extracted" && stat -c '%n %s %a %Y' * | sort)" ] &&
      diff -r "$into" "$scratch/extracted" >/dev/null ||
      fail "${program##*/} extracted otherwise than deovk x"
  done
  # The example of doc/library.md prints an entry as stored.
  sed -n '/^```c$/,/^```$/p' "$source_dir/doc/library.md" | sed '1d;$d' >"$scratch/print_entry.c"
  # shellcheck disable=SC2046
  cc -std=c99 -Wall -Wextra -Werror -o "$scratch/print_entry" "$scratch/print_entry.c" \
    $(pkg-config --cflags --libs deovk) || fail "the example of doc/library.md does not build"
  output=$(LD_LIBRARY_PATH=$libdir "$scratch/print_entry" "$source_dir/examples/demo.ovk" STORED.TXT) ||
    fail "print_entry ended with status $?: $output"
  [ "$output" = "Stored as it is, method 0." ] || fail "print_entry printed: $output"
  # The static build holds the library: it names no libdeovk.so.
  ! readelf -d "$scratch/find_package/list_and_extract_static" | grep -q 'libdeovk\.so' ||
    fail "the find_package build links the shared library, not the static one"
}
