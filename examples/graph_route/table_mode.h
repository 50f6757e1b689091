// --table and --table-random: the cost from every source to every target,
// written as CSV and summed up on standard output.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "road_network.h"
#include "router.h"

namespace graph_route {

// Runs the table on `threads` workers (0: one per processor) and writes it
// to `csv_file` (named `csv` in messages), which it closes.
void run_table(router& router, const road_network& network, const route_request& request, const method_setup& setup,
               const std::vector<uint32_t>& sources, const std::vector<uint32_t>& targets, uint32_t threads,
               FILE* csv_file, const std::string& csv);

}  // namespace graph_route
