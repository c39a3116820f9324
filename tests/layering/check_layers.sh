#!/usr/bin/env bash
# Checks the layering of the built libraries, from outside the code:
#  - an include that runs backwards fails to compile (decode -> entries),
#    while one that runs downwards compiles;
#  - archive, decode, entries and lib keep no mutable state at namespace
#    scope (no object in a writable data section, function statics
#    included);
#  - archive, decode, entries and lib neither print nor end the process
#    (no reference to the console, the process end or the C library's
#    printing), nor does lib set up the process (host_start, handlers).
#
#   check_layers.sh CMAKE_COMMAND BUILD_DIR
set -uo pipefail
cmake=$1
build=$2
failed=0

if ! "$cmake" --build "$build" --target layering_probe_downwards >/dev/null 2>&1; then
  echo "an include of a lower layer does not compile"
  failed=1
fi
output=$("$cmake" --build "$build" --target layering_probe_backwards 2>&1)
if [ $? -eq 0 ]; then
  echo "an include that runs backwards compiled"
  failed=1
elif ! grep -qE 'entries/command\.h.*(No such file|not found)' <<<"$output"; then
  echo "the backwards include failed for another reason:"
  echo "$output" | tail -n 5
  failed=1
fi

library() { find "$build" -name "libdeovk_$1.a" -print -quit; }

for layer in archive decode entries lib; do
  # Objects in .data, .bss and their thread-local kin; relocated constants
  # (.data.rel.ro) are read-only once loaded. Names the compiler or an
  # instrumentation adds (leading '.' or '__', DW.ref) are not the code's.
  state=$(objdump -t "$(library "$layer")" |
    awk '$0 ~ /[[:space:]]\.(bss|data|tbss|tdata)(\.|[[:space:]])/ && $0 !~ /\.data\.rel\.ro/ {print $NF}' |
    grep -vE '^(\.|__|DW\.ref)' | sort -u)
  if [ -n "$state" ]; then
    echo "mutable state at namespace scope in $layer:"
    echo "$state"
    failed=1
  fi
done

for layer in archive decode entries lib; do
  calls=$(nm -u "$(library "$layer")" | awk '{print $NF}' |
    grep -E '^(_Z[0-9]+host_(print|print_text|print_name|exit|console|start|prepare_dos_names)|exit|_exit|_Exit|abort|printf|puts|fputs|fwrite|vprintf|fprintf|vfprintf|write|signal|sigaction|setlocale|_ZSt15set_new_handler|mallopt)(\b|[^a-z_])' |
    sort -u)
  if [ -n "$calls" ]; then
    echo "$layer prints or ends the process:"
    echo "$calls"
    failed=1
  fi
done
exit $failed
