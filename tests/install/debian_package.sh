#!/usr/bin/env bash
# Builds the Debian package of the build with cpack, checks its control
# fields and its files, and runs the deovk it holds on the demo archive.
#
#   debian_package.sh CPACK BUILD_DIR SOURCE_DIR
set -euo pipefail
cpack_command=$1 build_dir=$2 source_dir=$(cd "$3" && pwd)
. "$(dirname "$0")/checks.sh"
command -v dpkg-shlibdeps >/dev/null || fail "dpkg-shlibdeps is missing: apt-get install dpkg-dev"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/deovk-package-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

"$cpack_command" -G DEB --config "$build_dir/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack failed"; }
packages=("$scratch"/out/deovk_*.deb)
[ "${#packages[@]}" -eq 1 ] && [ -f "${packages[0]}" ] || fail "cpack made no single deovk_*.deb"
package=${packages[0]}
[ "$(basename "$package")" = "deovk_2.43_$(dpkg --print-architecture).deb" ] ||
  fail "package file named $(basename "$package")"

field() { dpkg-deb --field "$package" "$1"; }
expect_field() {
  [ "$(field "$1")" = "$2" ] || fail "field $1 is '$(field "$1")', not '$2'"
}
expect_field Package deovk
expect_field Version 2.43
expect_field Section utils
expect_field Architecture "$(dpkg --print-architecture)"
# Computed from the libraries the program links, so each comes with the
# least version that provides the symbols used. The C++ runtime and
# libdeflate's CRC-32 are linked into the program: only the C library is
# shared.
depends=$(field Depends)
for library in libc6; do
  found=no
  IFS=',' read -ra dependencies <<<"$depends"
  for dependency in "${dependencies[@]}"; do
    [[ "${dependency# }" == "$library (>= "*")" ]] && found=yes
  done
  [ "$found" = yes ] || fail "Depends '$depends' lacks a versioned $library"
done

# The files, and nothing outside /usr.
dpkg-deb --contents "$package" | awk '{print $NF}' | sort >"$scratch/contents"
for file in ./usr/bin/deovk ./usr/share/man/man1/deovk.1 ./usr/share/doc/deovk/copyright; do
  grep -qx "$file" "$scratch/contents" || fail "the package lacks $file"
done
if grep -v '^\./$' "$scratch/contents" | grep -qv '^\./usr/'; then
  fail "the package holds files outside /usr"
fi

dpkg-deb --extract "$package" "$scratch/root"
cmp -s "$source_dir/LICENSE" "$scratch/root/usr/share/doc/deovk/copyright" ||
  fail "usr/share/doc/deovk/copyright is not the LICENSE"
check_manual_page "$scratch/root/usr/share/man/man1/deovk.1"
check_demo_runs "$scratch/root/usr/bin/deovk" "$source_dir/examples/demo.ovk" "$scratch"
echo "Debian package good"
