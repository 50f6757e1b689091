#!/usr/bin/env bash
# The library's folders form layers, and includes only point down:
#   platform  <-  core/base  <-  graph
#                 core/base  <-  core/command_option  <-  core/reactor  <-  plugin
# (plugin also sits on graph). Inside graph the public header graph/graph.h
# is the floor, and the folders stack on it in this order:
#   common  <-  store  <-  search  <-  indexes  <-  routes
# so that an index knows the search engine but no search knows an index, and
# only routes/ chooses among the methods. A file may include from its own layer and
# from the layers below it, never from above: an upward include ties a lower
# module to one that builds on it, and the layers stop linking on their own.
# tests/, bench/, fuzz/ and examples/ stand above everything and are not
# checked. Prints every upward include and fails when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

layer_of_path() {  # a path from the source root -> its layer, or "top"
  case $1 in
    platform/* | zorv_sys.h | task/*) echo platform ;;
    core/base/*) echo base ;;
    graph/graph.h) echo graph ;;
    graph/common/*) echo graph_common ;;
    graph/store/*) echo graph_store ;;
    graph/search/*) echo graph_search ;;
    graph/indexes/*) echo graph_indexes ;;
    graph/routes/*) echo graph_routes ;;
    graph/*) echo graph_unplaced ;;
    core/command_option/*) echo command_option ;;
    core/reactor/*) echo reactor ;;
    plugin/*) echo plugin ;;
    *) echo top ;;
  esac
}

allowed() {  # layer -> the layers it may include from
  case $1 in
    platform) echo "platform" ;;
    base) echo "platform base" ;;
    graph) echo "platform base graph" ;;
    graph_common) echo "platform base graph graph_common" ;;
    graph_store) echo "platform base graph graph_common graph_store" ;;
    graph_search) echo "platform base graph graph_common graph_store graph_search" ;;
    graph_indexes) echo "platform base graph graph_common graph_store graph_search graph_indexes" ;;
    graph_routes) echo "platform base graph graph_common graph_store graph_search graph_indexes graph_routes" ;;
    graph_unplaced) echo "" ;;
    command_option) echo "platform base command_option" ;;
    reactor) echo "platform base command_option reactor" ;;
    plugin) echo "platform base graph command_option reactor plugin" ;;
  esac
}

status=0
checked=0
while IFS= read -r file; do
  layer=$(layer_of_path "$file")
  may=" $(allowed "$layer") "
  while IFS= read -r included; do
    # A bare name is a file of the same folder.
    [[ $included == */* || $included == zorv_sys.h ]] || continue
    target=$(layer_of_path "$included")
    checked=$((checked + 1))
    if [[ $may != *" $target "* ]]; then
      echo "$file includes \"$included\": $layer may not include from $target" >&2
      status=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find platform core graph plugin -type f \( -name '*.h' -o -name '*.c' -o -name '*.cpp' \) | sort)

if [ "$status" -ne 0 ]; then
  echo "check_layers.sh: includes that point up a layer (see the list above)" >&2
  exit 1
fi
echo "layers: $checked includes checked, all point down or sideways within a layer"
