#!/usr/bin/env bash
# Side-by-side comparison with Boost.Graph, LEMON and igraph: installs the
# peers, builds the comparison in Release and prints a markdown table of the
# medians and ratios. Arguments go to the program, e.g. --rounds 5 or
# --graphs grid,gothenburg. Exits non-zero when the libraries disagree.
#   bench_peers.sh --routes [...]   the point-to-point routes instead
#                                   (peers_routes: --graphs gothenburg,road,grid,
#                                   --pairs N, --nodes N, --methods, --threads)
#   bench_peers.sh --tables [...]   distance tables and route batches
#                                   (peers_tables: --graphs gothenburg,road,
#                                   --sources N, --targets N, --pairs N, --nodes N)
#   bench_peers.sh --changes [...]  index updates after edges are added and removed
#                                   (peers_changes: --graphs gothenburg,road, --pairs N,
#                                   --added N, --removed N, --rounds R, --check-all)
# The Gothenburg network is read from --gothenburg FILE, else from
# $GRAPH_PEERS_DATA_DIR/gothenburg.gr (default: shared/data beside this
# checkout).
set -euo pipefail
cd "$(dirname "$0")/.."
data_dir=${GRAPH_PEERS_DATA_DIR:-$(cd .. && pwd)/shared/data}
target=peers_compare
if [ "${1:-}" = --routes ]; then
  target=peers_routes
  shift
elif [ "${1:-}" = --tables ]; then
  target=peers_tables
  shift
elif [ "${1:-}" = --changes ]; then
  target=peers_changes
  shift
fi
bash scripts/install_deps.sh peers >/dev/null
build=${PEERS_BUILD_DIR:-build/peers}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGRAPH_BUILD_TESTS=OFF -DGRAPH_BUILD_BENCH=ON \
  -DGRAPH_BUILD_PEERS=ON -DGRAPH_PEERS_DATA_DIR="$data_dir" >/dev/null
cmake --build "$build" --target "$target" -j "$(nproc)" >/dev/null
"$build"/bin/"$target" "$@"
