#!/usr/bin/env bash
# Installs the Python package with pip as python/README tells, without a
# package index (Debian's setuptools and cffi, no build isolation), into a
# virtual environment that sees the system's packages, from a copy of
# python/ so that the build leaves nothing in the source tree; then the
# installed package reads the demo archive through the given libdeovk.so.
#
#   bash tests/install/python_pip_install.sh SOURCE_DIR SCRATCH_DIR LIBDEOVK
set -euo pipefail
source_dir=$1 scratch=$2 library=$3
. "$source_dir/tests/install/checks.sh"

rm -rf "$scratch"
mkdir -p "$scratch"
cp -r "$source_dir/python" "$scratch/python"
rm -rf "$scratch/python/tests"
/usr/bin/python3 -m venv --system-site-packages --without-pip "$scratch/venv" || fail "no venv: apt-get install python3-venv"
"$scratch/venv/bin/python" -m pip install --no-build-isolation --no-index "$scratch/python" >"$scratch/pip.log" 2>&1 ||
  { cat "$scratch/pip.log"; fail "pip install ./python failed"; }
# shellcheck disable=SC2016 # the program is Python
(cd "$scratch" && DEOVK_LIBRARY=$library PYTHONDONTWRITEBYTECODE=1 "$scratch/venv/bin/python" -c '
import sys
import deovk
assert deovk.__file__.startswith(sys.argv[1] + "/venv/"), deovk.__file__
with deovk.open(sys.argv[2]) as archive:
    assert len(archive.namelist()) == 5 and archive.testzip() is None
' "$scratch" "$source_dir/examples/demo.ovk") || fail "the package pip installed does not read the demo archive"
echo "pip install ./python good, in $scratch"
