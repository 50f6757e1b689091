// The default run: one route (or, without a target, the full search's
// reach), reported on standard output and drawn as SVG or written as
// GeoJSON when asked.
#pragma once

#include "command_line.h"
#include "output_files.h"
#include "road_network.h"
#include "router.h"
#include "run_plan.h"

namespace graph_route {

void run_route(router& router, const road_network& network, const run_plan& plan, const method_setup& setup,
               const run_options& options, const output_files& files);

}  // namespace graph_route
