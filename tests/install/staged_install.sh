#!/usr/bin/env bash
# Installs the build into a staging directory with DESTDIR, as a packager
# does, then runs the staged deovk on the demo archive and renders the staged
# manual page with groff, which must print no warning.
#
#   staged_install.sh CMAKE BUILD_DIR SOURCE_DIR
set -euo pipefail
cmake_command=$1 build_dir=$2 source_dir=$(cd "$3" && pwd)
. "$(dirname "$0")/checks.sh"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/deovk-install-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
stage=$scratch/stage

DESTDIR=$stage "$cmake_command" --install "$build_dir" --prefix /usr >/dev/null
[ -x "$stage/usr/bin/deovk" ] || fail "no executable usr/bin/deovk in the staged install"
cmp -s "$source_dir/LICENSE" "$stage/usr/share/doc/deovk/copyright" ||
  fail "usr/share/doc/deovk/copyright is not the LICENSE"
check_manual_page "$stage/usr/share/man/man1/deovk.1"
check_demo_runs "$stage/usr/bin/deovk" "$source_dir/examples/demo.ovk" "$scratch"
echo "staged install good"
