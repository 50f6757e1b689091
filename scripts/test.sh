#!/usr/bin/env bash
# Builds and runs every test: a plain build with GCC, the only one that
# compiles the benchmarks; the installed package with hosts built against it;
# a plug-in built in another folder; valgrind; a Release build with its tests;
# a build with clang under AddressSanitizer and UndefinedBehaviorSanitizer
# (leaks detected too) with its tests; the threaded tests under
# ThreadSanitizer; and each fuzzer for a bounded time. Warnings are errors in
# every build here (users' builds keep them warnings). Fails loudly on the
# first failing step.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install_deps.sh test

jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-60}
root=${BUILD_ROOT:-build/test}

step() { printf '\n==== %s ====\n' "$*"; }

# Every build here takes METIS's source tarball from one folder, so that it
# is downloaded once per run, or never again while the folder stays.
mkdir -p "$root/downloads"
downloads=$(cd "$root/downloads" && pwd)

configure_and_build() {  # dir, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRAPH_WERROR=ON -DGRAPH_DOWNLOAD_DIR="$downloads" \
    "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

step "includes point down the layers"
bash scripts/check_layers.sh

# The benchmarks are compiled here and nowhere else; they are measured by
# hand (bench/README.md), not run by the tests.
step "plain build"
configure_and_build "$root/plain"
ctest --test-dir "$root/plain" --output-on-failure -j "$jobs"

step "installed package, and hosts built from it as host projects would (GCC and clang)"
rm -rf "$root/prefix" "$root/consumer"
cmake --install "$root/plain" --prefix "$root/prefix" >/dev/null
bash scripts/check_package.sh "$root/prefix" "$root/consumer"

step "a plug-in built from a copy of the tree elsewhere meets a host built here"
bash scripts/check_relocated_plugin.sh "$root/plain"

data=examples/data/berlin_adlershof
step "the sample host under valgrind memcheck: no error, no leak"
valgrind --quiet --leak-check=full --show-leak-kinds=definite,indirect,possible \
  --errors-for-leak-kinds=definite,indirect,possible --error-exitcode=3 \
  "$root/plain/bin/graph_route" --graph "$data.gr" --coords "$data.co" --types "$data.types" --from 1 --to 500 \
  --svg "$root/valgrind_route.svg"

step "the plug-in loaded, reloaded and unloaded a hundred times under valgrind memcheck"
for test in plugin_unload_test plugin_unload_elsewhere_test; do
  valgrind --quiet --leak-check=full --show-leak-kinds=definite,indirect \
    --errors-for-leak-kinds=definite,indirect --error-exitcode=3 "$root/plain/bin/$test"
done

step "Release build with GCC, and its tests"
configure_and_build "$root/release" -DCMAKE_BUILD_TYPE=Release -DGRAPH_BUILD_BENCH=OFF
ctest --test-dir "$root/release" --output-on-failure -j "$jobs"

# clang builds the library, the sample programs and the tests once, here,
# and what it built runs under the sanitizers. The folder is named for the
# compiler too: CMake keeps the compiler an existing folder was set up with.
step "clang, AddressSanitizer + UndefinedBehaviorSanitizer"
CC=clang CXX=clang++ configure_and_build "$root/asan-clang" -DGRAPH_SANITIZE=address,undefined -DGRAPH_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/asan-clang" --output-on-failure -j "$jobs"

step "ThreadSanitizer (threaded tests)"
configure_and_build "$root/tsan" -DGRAPH_SANITIZE=thread -DGRAPH_BUILD_BENCH=OFF
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir "$root/tsan" --output-on-failure -L threads -j "$jobs"

if ls fuzz/*_fuzz.cpp >/dev/null 2>&1; then
  step "fuzzers, ${fuzz_seconds}s each"
  CC=clang CXX=clang++ cmake -S . -B "$root/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DGRAPH_SANITIZE=address,undefined -DGRAPH_WERROR=ON -DGRAPH_BUILD_FUZZ=ON -DGRAPH_BUILD_TESTS=OFF -DGRAPH_BUILD_BENCH=OFF \
    -DGRAPH_DOWNLOAD_DIR="$downloads" >/dev/null
  cmake --build "$root/fuzz" -j "$jobs" --target fuzzers
  bash scripts/fuzz.sh "$root/fuzz" "$fuzz_seconds"
fi

step "all tests passed"
