#!/usr/bin/env bash
# Compares the limited searches of two revisions of this library in one
# process, search by search (bench/ab_limited.cpp), on each graph named.
#
#   bash scripts/bench_ab.sh REV_A REV_B [GRAPH[:undirected] ...]
#
# REV_A and REV_B are git revisions (e.g. HEAD~1 HEAD), or paths to already
# built libgraph.so files. GRAPH is grid, grid-10k, random, random-10k or
# gothenburg; the default is all three full-size graphs, directed. ROUNDS
# (default 5) sets the rounds per graph. Each revision is built in Release
# under build/ab/.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 2 ]; then
  sed -n '2,11p' "$0"
  exit 2
fi
rev_a=$1
rev_b=$2
shift 2
graphs=("$@")
[ ${#graphs[@]} -gt 0 ] || graphs=(grid random gothenburg)

root=$PWD
cmake -S . -B build/ab/tool -G Ninja -DCMAKE_BUILD_TYPE=Release -DGRAPH_BUILD_TESTS=OFF -DGRAPH_BUILD_BENCH=ON \
  >/dev/null
cmake --build build/ab/tool --target ab_limited >/dev/null

# Prints the path of the library built from revision $1.
library_of() {
  if [ -f "$1" ]; then
    echo "$1"
    return
  fi
  local sha
  sha=$(git rev-parse --verify "$1^{commit}")
  local source=build/ab/src-$sha
  if [ ! -d "$source" ]; then
    # A worktree whose directory went with an earlier build/ is still
    # registered; forget those first, or adding it again fails.
    git worktree prune
    git worktree add --detach "$source" "$sha" >/dev/null
  fi
  cmake -S "$source" -B "build/ab/$sha" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGRAPH_BUILD_TESTS=OFF \
    -DGRAPH_BUILD_BENCH=OFF >/dev/null
  cmake --build "build/ab/$sha" --target graph >/dev/null
  find "$root/build/ab/$sha" -name 'libgraph.so' -print -quit
}

lib_a=$(library_of "$rev_a")
lib_b=$(library_of "$rev_b")
echo "A = $rev_a ($lib_a)"
echo "B = $rev_b ($lib_b)"
for graph in "${graphs[@]}"; do
  name=${graph%%:*}
  form=directed
  [ "$graph" = "$name:undirected" ] && form=undirected
  build/ab/tool/bin/ab_limited "$lib_a" "$lib_b" "$name" "$form" "${ROUNDS:-5}"
done
