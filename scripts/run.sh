#!/usr/bin/env bash
# The main job: builds everything and routes across the Berlin-Adlershof road
# network with the sample host, writing the picture to out/berlin_route.svg.
# Arguments, when given, replace the default route request; relative paths in
# them are taken from the directory the command runs in, e.g.
#   bash scripts/run.sh --graph ../shared/data/gothenburg.gr --from 1 --to 50000
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install_deps.sh" run >/dev/null
cmake -S "$root" -B "$root/build/run" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGRAPH_BUILD_TESTS=OFF \
  -DGRAPH_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build/run" -j "$(nproc)" >/dev/null
if [ $# -eq 0 ]; then
  data="$root/examples/data/berlin_adlershof"
  mkdir -p "$root/out"
  cd "$root"
  set -- --graph "$data.gr" --coords "$data.co" --types "$data.types" --from 1 --to 500 --svg out/berlin_route.svg
fi
exec "$root/build/run/bin/graph_route" "$@"
