#!/usr/bin/env bash
# Builds the Debian packages with dpkg-buildpackage in a copy of the source
# tree, then checks them: lintian reports no error and no warning, each
# package holds exactly the files expected, and, unpacked into a scratch
# root, the deovk they hold runs on the demo archive, so does the Python
# package, and a C program links to each of the libraries by deovk.pc.
#
#   bash tests/install/debian_packages.sh
#
# The packages land in build/debian, beside the copy they are built from.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
out=$source_dir/build/debian
. "$source_dir/tests/install/checks.sh"
for command in dpkg-buildpackage dh dh_python3 lintian; do
  command -v "$command" >/dev/null || fail "$command is missing: apt-get install dpkg-dev debhelper dh-python lintian"
done

version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -SVersion)
project_version=$(sed -n 's/^project(deovk VERSION \([0-9.]*\) .*/\1/p' "$source_dir/CMakeLists.txt")
[ "$version" = "$project_version" ] ||
  fail "debian/changelog is at $version, project() at $project_version"
# The library's own version, set beside project().
library_version=$(sed -n 's/^set(DEOVK_LIBRARY_VERSION \([0-9.]*\))$/\1/p' "$source_dir/CMakeLists.txt")
[ -n "$library_version" ] || fail "CMakeLists.txt sets no DEOVK_LIBRARY_VERSION"
soname=libdeovk.so.${library_version%%.*}
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

# dpkg-buildpackage writes the packages into the parent of the tree it
# builds, so the copy sits in build/debian and nothing lands outside it.
rm -rf "$out"
copy=$out/deovk-$version
mkdir -p "$copy"
tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$copy" -xf -
(cd "$copy" && DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS:-parallel=$(nproc)} \
  dpkg-buildpackage -us -uc -b) >"$out/build.log" 2>&1 ||
  { tail -n 40 "$out/build.log"; fail "dpkg-buildpackage failed; its log is $out/build.log"; }
changes=$out/deovk_${version}_$arch.changes
[ -f "$changes" ] || fail "no $changes"

# The .changes brings in every package it lists. Info and pedantic tags are
# shown, not held against the build.
lintian --info --pedantic "$changes" 2>&1 | tee "$out/lintian.log"
if grep -E '^[EW]: ' "$out/lintian.log" >/dev/null; then
  fail "lintian reports errors or warnings"
fi

# The .deb of a package, of this architecture or of all.
deb_of() {
  if [ -f "$out/${1}_${version}_all.deb" ]; then
    echo "$out/${1}_${version}_all.deb"
  else
    echo "$out/${1}_${version}_$arch.deb"
  fi
}

# check_files PACKAGE PATH...: the package holds exactly these files and
# links (directories aside), a PATH ending in * standing for one or more.
check_files() {
  local package=$1 deb
  deb=$(deb_of "$1")
  shift
  [ -f "$deb" ] || fail "no $deb"
  local held expected
  held=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./|/|' | sort)
  for expected in "$@"; do
    grep -qx -- "${expected//\*/.*}" <<<"$held" || fail "$package lacks $expected: $held"
  done
  local file pattern known
  while read -r file; do
    known=no
    for pattern in "$@"; do
      # shellcheck disable=SC2053 # the pattern is a glob on purpose
      [[ "$file" == $pattern ]] && known=yes
    done
    [ "$known" = yes ] || fail "$package holds $file, which it should not"
  done <<<"$held"
}
lib=/usr/lib/$multiarch
check_files deovk /usr/bin/deovk /usr/share/man/man1/deovk.1.gz \
  /usr/share/doc/deovk/copyright /usr/share/doc/deovk/changelog.gz
check_files libdeovk0 "$lib/$soname" "$lib/libdeovk.so.$library_version" \
  /usr/share/doc/libdeovk0/copyright /usr/share/doc/libdeovk0/changelog.gz
check_files libdeovk-dev /usr/include/deovk.h /usr/include/deovk_version.h "$lib/libdeovk.so" "$lib/libdeovk.a" \
  "$lib/pkgconfig/deovk.pc" "$lib/cmake/deovk/*" \
  /usr/share/doc/libdeovk-dev/copyright /usr/share/doc/libdeovk-dev/changelog.gz
python_lib=/usr/lib/python3/dist-packages
check_files python3-deovk "$python_lib/deovk/__init__.py" "$python_lib/deovk/_archive.py" \
  "$python_lib/deovk/_binding.py" "$python_lib/deovk/_errors.py" "$python_lib/deovk/py.typed" \
  "$python_lib/deovk/catalog/*" "$python_lib/deovk-$version.egg-info/*" \
  /usr/share/doc/python3-deovk/copyright /usr/share/doc/python3-deovk/changelog.gz

field() { dpkg-deb --field "$(deb_of "$1")" "$2"; }
# expect_field PACKAGE FIELD GLOB
expect_field() {
  # shellcheck disable=SC2053 # the value is a glob on purpose
  [[ "$(field "$1" "$2")" == $3 ]] || fail "$1 $2: '$(field "$1" "$2")', not '$3'"
}
expect_field deovk Section utils
expect_field deovk Depends "*libc6 (>= *"
expect_field libdeovk0 Section libs
expect_field libdeovk-dev Section libdevel
expect_field libdeovk-dev Depends "libdeovk0 (= $version), libdeflate-dev*"
expect_field python3-deovk Section python
expect_field python3-deovk Architecture all
expect_field python3-deovk Depends "libdeovk0 (>= $version), python3-cffi, *python3:any*"
# The library's control files: its symbols, whose users then depend on the
# version that brought the newest symbol they use, and ldconfig's trigger.
dpkg-deb --ctrl-tarfile "$out/libdeovk0_${version}_$arch.deb" | tar -t | grep -x './symbols' >/dev/null ||
  fail "libdeovk0 has no symbols file"
dpkg-deb --info "$out/libdeovk0_${version}_$arch.deb" triggers | grep -x 'activate-noawait ldconfig' >/dev/null ||
  fail "libdeovk0 does not trigger ldconfig"

root=$out/root
for deb in "$out"/*.deb; do dpkg-deb --extract "$deb" "$root"; done
cmp -s "$source_dir/debian/copyright" "$root/usr/share/doc/deovk/copyright" ||
  fail "usr/share/doc/deovk/copyright is not debian/copyright"
zcat "$root/usr/share/man/man1/deovk.1.gz" >"$out/deovk.1"
check_manual_page "$out/deovk.1"
mkdir "$out/run"
LD_LIBRARY_PATH=$root$lib check_demo_runs "$root/usr/bin/deovk" "$source_dir/examples/demo.ovk" "$out/run"

# The packaged Python package, from the scratch root, on the packaged
# library: it lists and tests the demo archive.
# shellcheck disable=SC2016 # the program is Python
(cd "$out" && DEOVK_LIBRARY=$root$lib/$soname PYTHONPATH=$root$python_lib PYTHONDONTWRITEBYTECODE=1 \
  /usr/bin/python3 -c '
import sys
import deovk
assert deovk.__file__.startswith(sys.argv[1]), deovk.__file__
with deovk.open(sys.argv[2]) as archive:
    assert len(archive.namelist()) == 5 and archive.testzip() is None
' "$root" "$source_dir/examples/demo.ovk") || fail "the packaged Python package does not read the demo archive"

# Its catalog, from the scratch root: the demo archive's five entries, each
# with the verdict ok.
mkdir "$out/collection" && cp "$source_dir/examples/demo.ovk" "$out/collection/"
(cd "$out" && DEOVK_LIBRARY=$root$lib/$soname PYTHONPATH=$root$python_lib PYTHONDONTWRITEBYTECODE=1 \
  /usr/bin/python3 -m deovk.catalog -j 1 collection -o catalog.sqlite >/dev/null &&
  /usr/bin/python3 -c '
import sqlite3
rows = sqlite3.connect("catalog.sqlite").execute("SELECT verdict FROM entries").fetchall()
assert sorted(rows) == [("ok",)] * 5, rows
') || fail "the packaged catalog does not catalogue the demo archive"

# A C program built against the unpacked development package with the
# flags deovk.pc gives, once linked to libdeovk.so.0 and once to libdeovk.a:
# it prints the library's version, and fails when the header's differs.
command -v pkg-config >/dev/null || fail "pkg-config is missing: apt-get install pkgconf"
cat >"$out/version.c" <<'PROGRAM'
#include <deovk.h>
#include <stdio.h>
#include <string.h>
int main(void) {
    if (deovk_version_number() != DEOVK_VERSION_NUMBER || strcmp(deovk_version(), DEOVK_VERSION_STRING) != 0) {
        return 1;
    }
    return puts(deovk_version()) < 0;
}
PROGRAM
export PKG_CONFIG_LIBDIR=$root$lib/pkgconfig:$lib/pkgconfig:/usr/share/pkgconfig
[ "$(pkg-config --modversion deovk)" = "$library_version" ] ||
  fail "deovk.pc gives version $(pkg-config --modversion deovk), not $library_version"
shared_flags=$(pkg-config --cflags --libs deovk) || fail "pkg-config finds no deovk.pc"
static_flags=$(pkg-config --cflags --libs --static deovk) || fail "pkg-config finds no deovk.pc"
# shellcheck disable=SC2086 # the flags are words
cc -o "$out/version-shared" "$out/version.c" $shared_flags || fail "no program links to libdeovk.so"
# shellcheck disable=SC2086
cc -o "$out/version-static" "$out/version.c" ${static_flags/-ldeovk/$root$lib/libdeovk.a} ||
  fail "no program links to libdeovk.a"
readelf -d "$out/version-shared" | grep NEEDED | grep -F "[$soname]" >/dev/null || fail "version-shared needs no $soname"
! readelf -d "$out/version-static" | grep 'NEEDED.*libdeovk' >/dev/null || fail "version-static needs libdeovk.so"
shared_says=$(LD_LIBRARY_PATH=$root$lib "$out/version-shared") || fail "version-shared failed"
static_says=$("$out/version-static") || fail "version-static failed"
[ "$shared_says $static_says" = "$library_version $library_version" ] ||
  fail "the libraries say versions '$shared_says' and '$static_says', not $library_version"

echo "Debian packages good, in $out"
