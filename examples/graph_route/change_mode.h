// --change after --pairs: the graph gains and loses edges, the indexes are
// brought up to date in place, and the same pairs are routed again.
#pragma once

#include <cstdint>
#include <vector>

#include "router.h"

namespace graph_route {

// Adds `count` random edges and removes `count`, updates the indexes, then
// routes `drawn` (start, target, ...; DIMACS ids) again one at a time with
// the request, each checked against a Dijkstra run that uses no index.
// Prints the update times and the route times beside `median_before`; ends
// the run with status 1 when any cost differs.
void run_change(router& router, const route_request& request, const std::vector<uint32_t>& drawn, uint64_t count,
                uint64_t& state, double median_before);

}  // namespace graph_route
