#!/usr/bin/env bash
# Compares the limited searches of two revisions of this library in one
# process, search by search (bench/ab_limited.cpp), on each graph named.
#
#   bash scripts/bench_ab.sh REV_A REV_B [GRAPH[:undirected] ...]
#
# REV_A and REV_B are git revisions (e.g. HEAD~1 HEAD), or paths to already
# built libgraph.so files. GRAPH is grid, grid-10k, random, random-10k or
# gothenburg; the default is all three full-size graphs, directed. ROUNDS
# (default 5) sets the rounds per run, PAIRS (default 2) the runs in each
# order; AB_FULL=1 runs the 20 full searches instead of the limited ones,
# AB_ROUTES=1 1,000 random routes over each build's shortcut index, AB_TABLES=1
# a 1,000 x 1,000 table over it on one thread.
# gothenburg is read from $GRAPH_PEERS_DATA_DIR/gothenburg.gr (default:
# shared/data beside this checkout). Each revision is built in Release under
# build/ab/.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 2 ]; then
  sed -n '2,14p' "$0"
  exit 2
fi
rev_a=$1
rev_b=$2
shift 2
graphs=("$@")
[ ${#graphs[@]} -gt 0 ] || graphs=(grid random gothenburg)

root=$PWD
data_dir=${GRAPH_PEERS_DATA_DIR:-$(cd .. && pwd)/shared/data}
bash scripts/install_deps.sh test >/dev/null
cmake -S . -B build/ab/tool -G Ninja -DCMAKE_BUILD_TYPE=Release -DGRAPH_BUILD_TESTS=OFF -DGRAPH_BUILD_BENCH=ON \
  -DGRAPH_PEERS_DATA_DIR="$data_dir" >/dev/null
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
# Each build searches its own copy of the graph, and where in memory each
# copy lies can favour one build by several percent on the large graphs, in
# either order. So every graph runs PAIRS times in each order (default 2),
# and the summary is the geometric mean of B/A over all of those runs.
for graph in "${graphs[@]}"; do
  name=${graph%%:*}
  form=directed
  [ "$graph" = "$name:undirected" ] && form=undirected
  ratios=()
  for ((pair = 0; pair < ${PAIRS:-2}; ++pair)); do
    line=$(build/ab/tool/bin/ab_limited "$lib_a" "$lib_b" "$name" "$form" "${ROUNDS:-5}")
    echo "$line"
    ratios+=("$(sed -n 's/.*B\/A \([0-9.]*\).*/\1/p' <<<"$line")")
    line=$(build/ab/tool/bin/ab_limited "$lib_b" "$lib_a" "$name" "$form" "${ROUNDS:-5}")
    echo "$line (swapped: A is $rev_b)"
    ratios+=("$(sed -n 's/.*B\/A \([0-9.]*\).*/\1/p' <<<"$line" | awk '{print 1 / $1}')")
  done
  printf '%s\n' "${ratios[@]}" |
    awk -v graph="$graph" '{ s += log($1) } END { printf "%s: B/A %.3f (geometric mean of %d runs, both orders)\n", graph, exp(s / NR), NR }'
done
