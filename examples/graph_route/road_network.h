// A road network in the 9th DIMACS shortest-path format: arcs (.gr),
// optional coordinates (.co) and optional road classes (.types, one word per
// arc line).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace graph_route {

// The largest cost factor a road class may be given (--scale CLASS=FACTOR).
constexpr int64_t kLargestClassFactor = 1000000;

// The largest arc weight that a network of `node_count` nodes may carry and
// still have every route found and its cost computed exactly, whatever the
// class factors (see road_network.cpp).
int64_t largest_exact_weight(uint32_t node_count);

struct arc {
    uint32_t from;  // DIMACS node id, 1..node_count
    uint32_t to;
    int64_t weight;
};

struct road_network {
    uint32_t node_count = 0;
    std::vector<arc> arcs;
    // Coordinates by DIMACS id (index 0 unused); empty when no .co was read.
    std::vector<int32_t> x;
    std::vector<int32_t> y;
    std::vector<bool> has_coordinate;
    // Class index of every arc, parallel to arcs; names in class_names.
    std::vector<uint8_t> arc_class;
    std::vector<std::string> class_names;
};

// Parse errors name the file and line: "FILE:LINE: what".
struct parse_result {
    bool ok = true;
    std::string message;
};

// Each parser reads a whole file's text; `file_name` is used in messages.
// An arc heavier than largest_exact_weight(nodes) is an error at its line.
parse_result parse_arcs(std::string_view text, const std::string& file_name, road_network& network);
// Every node of the network must get a coordinate: a file that leaves some
// out is an error, not a picture with holes.
parse_result parse_coordinates(std::string_view text, const std::string& file_name, road_network& network);
// At most 255 distinct classes fit the 8-bit edge type (type 0 is kept for
// arcs without a class).
parse_result parse_types(std::string_view text, const std::string& file_name, road_network& network);

// Reads a file into `text`; false with a message when it cannot.
parse_result read_file(const std::string& file_name, std::string& text);

}  // namespace graph_route
