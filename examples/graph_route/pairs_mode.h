// --pairs: a batch of random routes, which shows the speed on the user's
// own network and checks the batch against the same routes run one by one.
#pragma once

#include <cstdint>

#include "road_network.h"
#include "router.h"

namespace graph_route {

// Routes `pairs` random pairs of distinct nodes as one batch on `threads`
// workers, then each again on its own, timed, for the time per route, the
// settled counts and the methods the runs used (the batch reports neither).
// The batch's costs must equal the single runs'.
void run_pairs(router& router, const road_network& network, const route_request& request, const method_setup& setup,
               uint64_t pairs, uint64_t seed, uint32_t threads);

}  // namespace graph_route
