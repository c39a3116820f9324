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


# The example program (examples/list_and_extract.c), built as the file
# program, lists the demo archive and extracts it into a new directory
# into: the listing as the demo holds it, and the same files, with the same
# dates and modes, as deovk x left in reference.
check_example_extracts() {
  local program=$1 demo=$2 into=$3 reference=$4 output
  mkdir "$into"
  output=$("$program" "$demo" "$into") || fail "${program##*/} ended with status $?: $output"
  [ "$output" = "        27  2026-12-15 09:30  STORED.TXT    extracted
      5551  2026-12-15 09:30  POEM.TXT      extracted
      6565  2026-12-15 09:30  TABLE.C       extracted
     50000  2026-12-15 09:30  PATTERN.BIN   extracted
      5551  2026-12-15 09:30  FIXED.TXT     extracted
5 entries, 0 not extracted" ] || fail "${program##*/} printed: $output"
  [ "$(cd "$into" && stat -c '%n %s %a %Y' -- * | sort)" = "$(cd "$reference" && stat -c '%n %s %a %Y' -- * | sort)" ] &&
    diff -r "$into" "$reference" >/dev/null || fail "${program##*/} extracted otherwise than deovk x"
}
