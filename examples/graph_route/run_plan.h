// A run's requests made concrete on the network read: the node behind every
// id and point, the route request with its limit, direction and class
// factors, and a table's sources and targets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "command_line.h"
#include "road_network.h"
#include "router.h"

namespace graph_route {

struct run_plan {
    route_request request;
    std::vector<uint32_t> table_sources;  // DIMACS ids
    std::vector<uint32_t> table_targets;
    // Where each point given as LON,LAT landed, a line each, for the report.
    std::string located;
};

// Ends the run with a message at the first id, point, limit or class the
// network refuses.
run_plan plan_run(const run_options& options, const road_network& network);

}  // namespace graph_route
