#!/usr/bin/env bash
# Builds and runs every test: a plain build, a build under AddressSanitizer
# and UndefinedBehaviorSanitizer (leaks detected too), the threaded tests
# under ThreadSanitizer, and each fuzzer for a bounded time.
# Fails loudly on the first failing step.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install_deps.sh

jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-60}
root=${BUILD_ROOT:-build/test}

step() { printf '\n==== %s ====\n' "$*"; }

configure_and_build() {  # dir, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

step "plain build"
configure_and_build "$root/plain"
ctest --test-dir "$root/plain" --output-on-failure -j "$jobs"

step "installed package, and the sample host built from it as a host project would"
rm -rf "$root/prefix" "$root/consumer"
cmake --install "$root/plain" --prefix "$root/prefix" >/dev/null
cmake -S examples/graph_route -B "$root/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$PWD/$root/prefix" >/dev/null
cmake --build "$root/consumer" -j "$jobs"
data=examples/data/berlin_adlershof
route=$("$root/consumer/graph_route" --graph "$data.gr" --types "$data.types" --from 1 --to 500)
echo "$route"
grep -qx "cost: 711" <<<"$route" || { echo "the packaged sample host printed a wrong route" >&2; exit 1; }

step "the sample host under valgrind memcheck: no error, no leak"
valgrind --quiet --leak-check=full --show-leak-kinds=definite,indirect,possible \
  --errors-for-leak-kinds=definite,indirect,possible --error-exitcode=3 \
  "$root/plain/bin/graph_route" --graph "$data.gr" --coords "$data.co" --types "$data.types" --from 1 --to 500 \
  --svg "$root/valgrind_route.svg"

step "AddressSanitizer + UndefinedBehaviorSanitizer"
configure_and_build "$root/asan" -DGRAPH_SANITIZE=address,undefined -DGRAPH_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/asan" --output-on-failure -j "$jobs"

step "ThreadSanitizer (threaded tests)"
configure_and_build "$root/tsan" -DGRAPH_SANITIZE=thread -DGRAPH_BUILD_BENCH=OFF
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir "$root/tsan" --output-on-failure -L threads -j "$jobs"

if ls fuzz/*_fuzz.cpp >/dev/null 2>&1; then
  step "fuzzers, ${fuzz_seconds}s each"
  CC=clang CXX=clang++ cmake -S . -B "$root/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DGRAPH_SANITIZE=address,undefined -DGRAPH_BUILD_FUZZ=ON -DGRAPH_BUILD_TESTS=OFF -DGRAPH_BUILD_BENCH=OFF >/dev/null
  cmake --build "$root/fuzz" -j "$jobs" --target fuzzers
  bash scripts/fuzz.sh "$root/fuzz" "$fuzz_seconds"
fi

step "all tests passed"
