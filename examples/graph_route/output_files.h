// The files a run writes, opened once every input is known to be good (so a
// bad input leaves no empty file behind) and before the graph is built and
// searched (so an unwritable path costs neither).
#pragma once

#include <cstdio>

#include "command_line.h"

namespace graph_route {

// Each is null when not asked for; whoever writes one closes it.
struct output_files {
    FILE* svg = nullptr;
    FILE* geojson = nullptr;
    FILE* csv = nullptr;
};

// Ends the run with a message when a file cannot be opened for writing.
output_files open_output_files(const run_options& options);

}  // namespace graph_route
