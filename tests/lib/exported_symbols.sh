#!/usr/bin/env bash
# libdeovk.so exports the deovk_* calls and nothing else; libdeovk.a
# defines no global name beside them but the C++ library's own, which its
# headers make in every program that uses them.
#   exported_symbols.sh SHARED_LIBRARY STATIC_ARCHIVE
set -uo pipefail
static_others=$(nm -g --defined-only "$2" | awk 'NF == 3 {print $3}' | grep -v '^deovk_' |
  grep -vE '^_Z[A-Z]*N?K?St|^_ZZN?K?St|__gnu_cxx')
if [ -n "$static_others" ]; then
  echo "libdeovk.a defines beside deovk_*:"
  echo "$static_others"
  exit 1
fi
symbols=$(nm -D --defined-only "$1" | awk '{print $3}')
if [ -z "$symbols" ]; then
  echo "no symbol exported"
  exit 1
fi
others=$(grep -v '^deovk_' <<<"$symbols")
if [ -n "$others" ]; then
  echo "exported beside deovk_*:"
  echo "$others"
  exit 1
fi
expected="deovk_close deovk_extract_all deovk_extract_entry deovk_free deovk_get_archive_info deovk_get_entry_info deovk_last_error deovk_next_entry deovk_open_ex deovk_open_fd deovk_open_path deovk_read_data deovk_read_entry deovk_strerror deovk_test_all deovk_test_entry deovk_version deovk_version_number"
if [ "$(sort <<<"$symbols" | tr '\n' ' ')" != "$expected " ]; then
  echo "the exported calls differ from the header's:"
  echo "$symbols"
  exit 1
fi
