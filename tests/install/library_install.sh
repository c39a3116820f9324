#!/usr/bin/env bash
# Installs the components runtime and development of the build into a
# staging directory, checks that each holds its files and no other, moves
# the staged tree elsewhere (the package files must not name where they
# were installed), and builds the example program against it three ways:
# pkg-config with libdeovk.so, pkg-config --static with libdeovk.a, and a
# CMake project with find_package(deovk) and both of its targets. Each build
# extracts the demo archive as the build's deovk x does. The example of
# doc/library.md and the pull-read example are built and run too. VERSION is the library's, which
# the file names, deovk.pc, the CMake package and the header must carry.
#
#   library_install.sh CMAKE BUILD_DIR SOURCE_DIR LIBDIR VERSION
set -euo pipefail
cmake_command=$1 build_dir=$2 source_dir=$(cd "$3" && pwd) libdir=$4 version=$5
. "$(dirname "$0")/checks.sh"
command -v pkg-config >/dev/null || fail "pkg-config is missing: apt-get install pkgconf"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/deovk-library-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
program=$source_dir/examples/list_and_extract.c
demo=$source_dir/examples/demo.ovk
# What deovk x makes of the demo, for the example's extractions to match.
mkdir "$scratch/by-deovk"
(cd "$scratch/by-deovk" && "$build_dir/deovk" x "$demo" >/dev/null) || fail "deovk x of the demo failed"

contents() { (cd "$1" && find . -mindepth 1 \( -type f -o -type l \) | sort | tr '\n' ' '); }
for component in runtime development; do
  DESTDIR=$scratch/$component "$cmake_command" --install "$build_dir" --prefix /opt/deovk \
    --component "$component" >/dev/null
done
soname=libdeovk.so.${version%%.*}
[ "$(contents "$scratch/runtime")" = "./opt/deovk/$libdir/$soname ./opt/deovk/$libdir/libdeovk.so.$version " ] ||
  fail "the runtime component holds: $(contents "$scratch/runtime")"
expected="./opt/deovk/include/deovk.h ./opt/deovk/include/deovk_version.h ./opt/deovk/$libdir/cmake/deovk/deovk-config-version.cmake \
./opt/deovk/$libdir/cmake/deovk/deovk-config.cmake ./opt/deovk/$libdir/cmake/deovk/deovk-targets-relwithdebinfo.cmake \
./opt/deovk/$libdir/cmake/deovk/deovk-targets.cmake ./opt/deovk/$libdir/libdeovk.a ./opt/deovk/$libdir/libdeovk.so \
./opt/deovk/$libdir/pkgconfig/deovk.pc "
actual=$(contents "$scratch/development" | sed 's/deovk-targets-[a-z]*\.cmake/deovk-targets-relwithdebinfo.cmake/')
[ "$actual" = "$expected" ] || fail "the development component holds: $(contents "$scratch/development")"

# Both components in one tree, somewhere else than where they were put.
prefix=$scratch/moved
mkdir -p "$prefix"
cp -a "$scratch/runtime/opt/deovk/." "$scratch/development/opt/deovk/." "$prefix/"
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
[ "$(pkg-config --modversion deovk)" = "$version" ] || fail "deovk.pc gives version $(pkg-config --modversion deovk)"
# Outputs are taken whole before grep -q looks at them: under pipefail, a
# writer that grep -q leaves behind dies of SIGPIPE and fails the pipe.
static_libs=$(pkg-config --static --libs deovk)
grep -q -- -ldeflate <<<"$static_libs" || fail "deovk.pc --static lacks libdeflate"

# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror -o "$scratch/shared" "$program" $(pkg-config --cflags --libs deovk) ||
  fail "pkg-config build failed"
LD_LIBRARY_PATH=$prefix/$libdir check_example_extracts "$scratch/shared" "$demo" "$scratch/by-shared" "$scratch/by-deovk"
loaded=$(LD_LIBRARY_PATH=$prefix/$libdir ldd "$scratch/shared")
grep -q "$prefix/$libdir/$soname" <<<"$loaded" || fail "the program did not load the staged $soname"
# shellcheck disable=SC2046
cc -std=c99 -o "$scratch/static" "$program" $(pkg-config --cflags deovk) "$prefix/$libdir/libdeovk.a" \
  $(pkg-config --static --libs-only-other --libs-only-l deovk | sed 's/-ldeovk//') || fail "static build failed"
check_example_extracts "$scratch/static" "$demo" "$scratch/by-static" "$scratch/by-deovk"
loaded=$(ldd "$scratch/static")
if grep -q libdeovk <<<"$loaded"; then fail "the static program loads libdeovk.so"; fi

mkdir "$scratch/consumer"
cat >"$scratch/consumer/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(consumer C)
find_package(deovk 0.1 REQUIRED)
if(NOT deovk_VERSION VERSION_EQUAL $version)
  message(FATAL_ERROR "the CMake package is of version \${deovk_VERSION}, not $version")
endif()
add_executable(on_shared $program)
target_link_libraries(on_shared PRIVATE deovk::deovk)
add_executable(on_static $program)
target_link_libraries(on_static PRIVATE deovk::deovk_static)
CMAKE
"$cmake_command" -S "$scratch/consumer" -B "$scratch/consumer/build" -DCMAKE_PREFIX_PATH="$prefix" >"$scratch/cmake.log" 2>&1 &&
  "$cmake_command" --build "$scratch/consumer/build" >>"$scratch/cmake.log" 2>&1 ||
  { cat "$scratch/cmake.log"; fail "the find_package(deovk) project did not build"; }
check_example_extracts "$scratch/consumer/build/on_shared" "$demo" "$scratch/by-on_shared" "$scratch/by-deovk"
check_example_extracts "$scratch/consumer/build/on_static" "$demo" "$scratch/by-on_static" "$scratch/by-deovk"

# The example of doc/library.md prints an entry as stored.
sed -n '/^```c$/,/^```$/p' "$source_dir/doc/library.md" | sed '1d;$d' >"$scratch/print_entry.c"
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror -o "$scratch/print_entry" "$scratch/print_entry.c" \
  $(pkg-config --cflags --libs deovk) || fail "the example of doc/library.md does not build"
output=$(LD_LIBRARY_PATH=$prefix/$libdir "$scratch/print_entry" "$demo" STORED.TXT) ||
  fail "print_entry ended with status $?: $output"
[ "$output" = "Stored as it is, method 0." ] || fail "print_entry printed: $output"
# The pull-read example writes an entry as stored: the binary one as deovk x
# extracted it.
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror -o "$scratch/cat_entry" "$source_dir/examples/cat_entry.c" \
  $(pkg-config --cflags --libs deovk) || fail "examples/cat_entry.c does not build"
LD_LIBRARY_PATH=$prefix/$libdir "$scratch/cat_entry" "$demo" PATTERN.BIN >"$scratch/PATTERN.BIN" ||
  fail "cat_entry ended with status $?"
cmp -s "$scratch/PATTERN.BIN" "$scratch/by-deovk/PATTERN.BIN" || fail "cat_entry wrote other bytes than deovk x"
echo "library install good"
