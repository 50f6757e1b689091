// --pairs: a batch of random routes, which shows the speed on the user's
// own network and checks the batch against the same routes run one by one.
#pragma once

#include <cstdint>
#include <vector>

#include "road_network.h"
#include "router.h"

namespace graph_route {

// Routes `pairs` random pairs of distinct nodes as one batch on `threads`
// workers, then each again on its own, timed, for the time per route, the
// settled counts and the methods the runs used (the batch reports neither).
// The batch's costs must equal the single runs'. With `change` (not 0) the
// graph then changes and the same pairs are routed again (run_change).
void run_pairs(router& router, const road_network& network, const route_request& request, const method_setup& setup,
               uint64_t pairs, uint64_t seed, uint32_t threads, uint64_t change);

// The median of route times (the mean of the middle two for an even count).
double median_microseconds(std::vector<double> times);

}  // namespace graph_route
