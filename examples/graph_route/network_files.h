// Reads the road network a run names: the arcs, and the coordinates and road
// classes when given.
#pragma once

#include "command_line.h"
#include "road_network.h"

namespace graph_route {

// Ends the run with the reader's message (file and line) when a file cannot
// be read or does not parse.
void load_network(const run_options& options, road_network& network);

}  // namespace graph_route
