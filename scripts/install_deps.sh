#!/usr/bin/env bash
# Makes sure the tools a job needs are there, and installs the missing ones
# with apt-get on a Debian machine. A machine that already has every tool
# (whatever its package manager) is left alone; one that lacks a tool and has
# no apt-get gets the list of what is missing and exit status 1.
#   install_deps.sh run     compilers, CMake and Boost's headers (the sample
#                           host's spatial index): the main job
#   install_deps.sh test    plus GoogleTest, Google Benchmark, nlohmann/json,
#                           clang with its sanitizer and fuzzer runtime,
#                           valgrind, pkg-config
#   install_deps.sh peers   plus Boost.Graph, Boost.Geometry, LEMON and igraph
set -euo pipefail
profile=${1:-test}

missing=()   # Debian packages that provide what is missing
described=() # what is missing, in words

have_command() { command -v "$1" >/dev/null 2>&1; }
have_header() { printf '#include <%s>\n' "$1" | c++ -x c++ -std=c++20 -E - >/dev/null 2>&1; }
have_link() { printf 'int main(){return 0;}\n' | c++ -x c++ - -o /dev/null "$@" >/dev/null 2>&1; }
have_fuzzer_runtime() {
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' |
    clang++ -x c++ - -fsanitize=fuzzer,address -o /dev/null >/dev/null 2>&1
}
need() {  # description, Debian package, check command...
  local description=$1 package=$2
  shift 2
  if ! "$@"; then
    missing+=("$package")
    described+=("$description")
  fi
}

need "cmake" cmake have_command cmake
need "ninja" ninja-build have_command ninja
need "a C++ compiler (c++)" g++ have_command c++
need "a C compiler (cc)" gcc have_command cc
need "Boost.Geometry (headers)" libboost-dev have_header boost/geometry/index/rtree.hpp
if [ "$profile" != run ]; then
  need "GoogleTest" libgtest-dev have_header gtest/gtest.h
  need "GoogleMock" libgmock-dev have_header gmock/gmock.h
  need "Google Benchmark" libbenchmark-dev have_link -lbenchmark -lpthread
  need "nlohmann/json" nlohmann-json3-dev have_header nlohmann/json.hpp
  need "clang" clang have_command clang++
  need "clang's sanitizer and fuzzer runtime" libclang-rt-14-dev have_fuzzer_runtime
  need "valgrind" valgrind have_command valgrind
  need "readelf" binutils have_command readelf
  need "pkg-config" pkg-config have_command pkg-config
fi
if [ "$profile" = peers ]; then
  need "Boost.Graph" libboost-graph-dev have_header boost/graph/dijkstra_shortest_paths.hpp
  need "Boost.Geometry" libboost-dev have_header boost/geometry/index/rtree.hpp
  need "LEMON" liblemon-dev have_header lemon/dijkstra.h
  need "igraph" libigraph-dev have_header igraph/igraph.h
fi

[ ${#missing[@]} -eq 0 ] && exit 0
if ! have_command apt-get; then
  echo "install_deps.sh: missing, and no apt-get to install it with:" >&2
  printf '  %s\n' "${described[@]}" >&2
  exit 1
fi
sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
$sudo_cmd apt-get update
# Without a compiler every check that compiles fails as well, so their
# packages are asked for too; apt passes over what is already there. The
# front end is set inside sudo, whose reset environment would drop it, so
# that no package stops to ask a question on a machine with no terminal.
$sudo_cmd env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
