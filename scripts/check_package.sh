#!/usr/bin/env bash
# Builds hosts against an installed package the way host projects take it,
# with GCC and with clang, warnings as errors, and runs them:
# - the C11 host of the README (examples/package_host), through CMake's
#   find_package and through pkg-config;
# - the C++ sample host (examples/graph_route), through find_package.
# Also checks that the README shows the C host exactly as it is built here.
# Usage: check_package.sh PREFIX WORK_DIR
set -euo pipefail
prefix=$(cd "$1" && pwd)
work=$2
cd "$(dirname "$0")/.."
mkdir -p "$work"
flags="-Wall -Wextra -Werror -pedantic"
data=examples/data/berlin_adlershof

step() { printf -- '-- %s\n' "$*"; }
expect_line() {  # output, line, what
  grep -qxF "$2" <<<"$1" || { printf '%s\n' "$1" >&2; echo "check_package.sh: $3 did not print '$2'" >&2; exit 1; }
}

step "the README's C host is examples/package_host/host.c"
sed -n '/^```c$/,/^```$/p' README.md | sed '1d;$d' | diff -u - examples/package_host/host.c

for compiler in gcc clang; do
  cxx=g++
  [ "$compiler" = clang ] && cxx=clang++
  step "$compiler: the C11 host through find_package"
  dir="$work/c-$compiler"
  cmake -S examples/package_host -B "$dir" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$compiler" \
    -DCMAKE_C_FLAGS="$flags" >/dev/null
  cmake --build "$dir" >/dev/null
  output=$("$dir/package_host")
  expect_line "$output" "node 4: cost 5, 2 hops" "the C host"
  expect_line "$output" "route back: 4 3 1" "the C host"

  step "$compiler: the C11 host through pkg-config"
  # shellcheck disable=SC2046
  "$compiler" -std=c11 $flags examples/package_host/host.c -o "$work/pc-$compiler" \
    $(PKG_CONFIG_PATH="$(dirname "$(find "$prefix" -name graph_plugin.pc | head -1)")" pkg-config --cflags --libs graph_plugin)
  [ "$("$work/pc-$compiler")" = "$output" ] || { echo "the pkg-config build answered differently" >&2; exit 1; }

  step "$compiler: the C++ sample host through find_package"
  dir="$work/cxx-$compiler"
  cmake -S examples/graph_route -B "$dir" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_CXX_FLAGS="$flags" >/dev/null
  cmake --build "$dir" >/dev/null
  output=$("$dir/graph_route" --graph "$data.gr" --types "$data.types" --from 1 --to 500)
  expect_line "$output" "cost: 711" "the packaged sample host"
done
step "package hosts built and answered"
