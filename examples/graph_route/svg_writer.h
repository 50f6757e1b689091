// Draws a searched road network as plain SVG text: the network in grey,
// every node the search reached shaded by its cost, the route on top, the
// starts and the target marked, and a legend saying which is which.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "road_network.h"

namespace graph_route {

struct svg_picture {
    const road_network* network = nullptr;
    // Cost of each DIMACS id when reached, -1 when not (index 0 unused).
    std::vector<int64_t> reached_cost;
    // The route as DIMACS ids, start first; may be empty.
    std::vector<uint32_t> route;
    // The search's start nodes and its target (0: none), as DIMACS ids.
    std::vector<uint32_t> starts;
    uint32_t target = 0;
    // The legend's heading: the method that ran and its count of settled
    // nodes.
    std::string method;
    uint64_t settled = 0;
};

// Opens `file_name` for writing the picture, before any work is spent on
// it; null with a message when it cannot.
FILE* open_svg(const std::string& file_name, std::string& message);
// Writes the picture to `out` (from open_svg; named `file_name` in messages)
// and closes it, also on failure; false with a message when the network has
// no coordinates or the writing fails.
bool write_svg(const svg_picture& picture, FILE* out, const std::string& file_name, std::string& message);

}  // namespace graph_route
