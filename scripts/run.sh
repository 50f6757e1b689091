#!/usr/bin/env bash
# The main job: builds the library and runs the example program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install_deps.sh >/dev/null
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DGRAPH_BUILD_TESTS=OFF -DGRAPH_BUILD_BENCH=OFF >/dev/null
cmake --build build/release -j "$(nproc)" >/dev/null
build/release/bin/graph_info "$@"
