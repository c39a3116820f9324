#!/usr/bin/env bash
# Builds the Debian packages with dpkg-buildpackage in a copy of the source
# tree, then checks them: lintian reports no error and no warning, each
# package holds exactly the files expected, and the deovk they hold, unpacked
# into a scratch root, runs on the demo archive.
#
#   bash tests/install/debian_packages.sh
#
# The packages land in build/debian, beside the copy they are built from.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
out=$source_dir/build/debian
. "$source_dir/tests/install/checks.sh"
for command in dpkg-buildpackage dh lintian; do
  command -v "$command" >/dev/null || fail "$command is missing: apt-get install dpkg-dev debhelper lintian"
done

version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -SVersion)
project_version=$(sed -n 's/^project(deovk VERSION \([0-9.]*\) .*/\1/p' "$source_dir/CMakeLists.txt")
[ "$version" = "$project_version" ] ||
  fail "debian/changelog is at $version, project() at $project_version"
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

# check_files PACKAGE PATH...: the package holds exactly these files and
# links (directories aside), a PATH ending in * standing for one or more.
check_files() {
  local package=$1 deb=$out/${1}_${version}_$arch.deb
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
check_files deovk /usr/bin/deovk /usr/share/man/man1/deovk.1.gz \
  /usr/share/doc/deovk/copyright /usr/share/doc/deovk/changelog.gz

field() { dpkg-deb --field "$out/${1}_${version}_$arch.deb" "$2"; }
[ "$(field deovk Section)" = utils ] || fail "deovk is in section $(field deovk Section)"
[[ "$(field deovk Depends)" == *"libc6 (>= "* ]] || fail "deovk Depends: $(field deovk Depends)"

root=$out/root
for deb in "$out"/*.deb; do dpkg-deb --extract "$deb" "$root"; done
cmp -s "$source_dir/debian/copyright" "$root/usr/share/doc/deovk/copyright" ||
  fail "usr/share/doc/deovk/copyright is not debian/copyright"
zcat "$root/usr/share/man/man1/deovk.1.gz" >"$out/deovk.1"
check_manual_page "$out/deovk.1"
mkdir "$out/run"
LD_LIBRARY_PATH=$root/usr/lib/$multiarch \
  check_demo_runs "$root/usr/bin/deovk" "$source_dir/examples/demo.ovk" "$out/run"
echo "Debian packages good: $(cd "$out" && ls ./*.deb | tr '\n' ' ')"
