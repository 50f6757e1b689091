#!/usr/bin/env bash
# Builds the plug-in from a copy of the tree in another folder and starts it
# from a host of the given build (BUILD_DIR/bin/plugin_start_test): option
# records are matched across images by their registration site, so both
# builds must name every site alike wherever their trees lie.
# Usage: check_relocated_plugin.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
cd "$(dirname "$0")/.."
copy=$(mktemp -d "${TMPDIR:-/tmp}/graph-relocated.XXXXXX")
trap 'rm -rf "$copy"' EXIT
tar --exclude=./build --exclude=./.git --exclude=./out -cf - . | tar -xf - -C "$copy"
# The copy takes METIS's source tarball from where the given build found it
# rather than downloading it again.
downloads=$(sed -n 's/^GRAPH_DOWNLOAD_DIR:PATH=//p' "$build/CMakeCache.txt")
cmake -S "$copy" -B "$copy/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRAPH_WERROR=ON \
  -DGRAPH_BUILD_TESTS=OFF -DGRAPH_BUILD_BENCH=OFF ${downloads:+-DGRAPH_DOWNLOAD_DIR="$downloads"} >/dev/null
cmake --build "$copy/build" --target graph -j "$(nproc)" >/dev/null
# The plug-in alone: the system library it needs is the host's, already loaded.
mkdir "$copy/plugin_only"
cp -P "$copy"/build/lib/libgraph.so* "$copy/plugin_only/"
PLUGIN_START_DIR="$copy/plugin_only" "$build/bin/plugin_start_test"
