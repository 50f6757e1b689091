// The sample host's command line: its options, its help, and what a run is
// asked to do, read and checked for fit before any file is read, so that a
// request that cannot work does not cost a whole load and search first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "node_locator.h"
#include "router.h"

namespace graph_route {

// A route (or the full search's reach), a batch of random routes (--pairs),
// or a distance table (--table, --table-random).
enum class run_mode { route, pairs, table };

struct run_options {
    run_mode mode = run_mode::route;
    // The network's files; coordinates and road classes are optional (empty).
    std::string graph_file;
    std::string coords_file;
    std::string types_file;
    // What to write; empty when not asked for.
    std::string svg_file;
    std::string geojson_file;
    std::string csv_file;
    // Starts and target as given. Ids are checked once the network is read,
    // and points are placed on it then.
    std::vector<std::string> from_ids;
    std::optional<std::string> to_id;
    std::optional<micro_degrees> from_point;
    std::optional<micro_degrees> to_point;
    route_method method = route_method::full;
    std::optional<std::string> max_cost;  // as given, read with the rest of the request
    bool reverse = false;
    std::vector<std::string> avoid_classes;
    std::vector<std::string> class_factors;  // CLASS=FACTOR, as given
    uint64_t pairs = 0;
    uint64_t seed = 1;    // of the --pairs and --table-random draws
    uint64_t change = 0;  // --change: edges added and removed after the pairs (0: none)
    // --table's ids as given, or --table-random's count (0: not random).
    std::vector<uint64_t> table_sources;
    std::vector<uint64_t> table_targets;
    uint64_t table_random = 0;
    uint32_t threads = 0;  // workers of a table or batch; 0: one per processor
};

bool help_requested();
// What the host does, then every option of the process (the plug-in's too).
void print_help();
// Reads the parsed command line. Ends the run with a message at the first
// thing asked for that does not fit with the rest.
run_options read_run_options();

}  // namespace graph_route
