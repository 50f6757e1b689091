// graph_route: a sample host that routes on a real road network.
//
// It does what a host engine does: it builds the engine core (command
// options, reactor) into itself, registers its own options, creates the
// shared context, loads the graph plug-in and the task library through the
// reactor's loader (which starts the plug-in, adopts its options into the
// shared registry and parses the command line there), resolves the graph
// functions by name, and then reads a DIMACS road network, builds the graph
// in batches and runs the queries the command line asks for: a route with the
// fastest exact method by default, the full search's reach on request, or a
// batch of random routes that shows the speed on the user's own network.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/shared_context.h"
#include "core/command_option/command_option.h"
#include "core/reactor/reactor_library.h"
#include "geojson_writer.h"
#include "graph_api.h"
#include "node_locator.h"
#include "road_network.h"
#include "router.h"
#include "svg_writer.h"

namespace {

// The host's options. Short names avoid the library's c, f, o and t.
command_option_t graph_option({.short_name = 'g',
                               .name = "graph",
                               .description = "Road network arcs, DIMACS .gr file",
                               .arity = COMMAND_OPTION_ARITY_ONE,
                               .value_type = COMMAND_OPTION_TYPE_TEXT},
                              COMMAND_OPTION_SITE);
command_option_t coords_option({.short_name = 'k',
                                .name = "coords",
                                .description = "Node coordinates, DIMACS .co file",
                                .arity = COMMAND_OPTION_ARITY_ONE,
                                .value_type = COMMAND_OPTION_TYPE_TEXT},
                               COMMAND_OPTION_SITE);
command_option_t types_option({.short_name = 'y',
                               .name = "types",
                               .description = "Road class of every arc, one word per line",
                               .arity = COMMAND_OPTION_ARITY_ONE,
                               .value_type = COMMAND_OPTION_TYPE_TEXT},
                              COMMAND_OPTION_SITE);
command_option_t from_option({.short_name = 's',
                              .name = "from",
                              .description = "Start node id(s); several search from all at once",
                              .arity = COMMAND_OPTION_ARITY_MANY,
                              .value_type = COMMAND_OPTION_TYPE_UINT},
                             COMMAND_OPTION_SITE);
command_option_t to_option({.short_name = 'd',
                            .name = "to",
                            .description = "Target node id: answers the route (see --method)",
                            .arity = COMMAND_OPTION_ARITY_ONE,
                            .value_type = COMMAND_OPTION_TYPE_UINT},
                           COMMAND_OPTION_SITE);
command_option_t max_cost_option({.short_name = 'm',
                                  .name = "max-cost",
                                  .description = "Cost limit of the search (0: none)",
                                  .arity = COMMAND_OPTION_ARITY_ONE,
                                  .value_type = COMMAND_OPTION_TYPE_INT},
                                 COMMAND_OPTION_SITE);
command_option_t avoid_option({.short_name = 'a',
                               .name = "avoid",
                               .description = "Road classes never to use",
                               .arity = COMMAND_OPTION_ARITY_MANY,
                               .value_type = COMMAND_OPTION_TYPE_TEXT},
                              COMMAND_OPTION_SITE);
command_option_t scale_option({.name = "scale",
                               .description = "Cost factor of a road class, CLASS=FACTOR",
                               .arity = COMMAND_OPTION_ARITY_MANY,
                               .value_type = COMMAND_OPTION_TYPE_TEXT},
                              COMMAND_OPTION_SITE);
command_option_t reverse_option({.short_name = 'r',
                                 .name = "reverse",
                                 .description = "Search against the arcs: routes from --to to --from"},
                                COMMAND_OPTION_SITE);
command_option_t svg_option({.name = "svg",
                             .description = "Write the network, the reached nodes and the route as SVG",
                             .arity = COMMAND_OPTION_ARITY_ONE,
                             .value_type = COMMAND_OPTION_TYPE_TEXT},
                            COMMAND_OPTION_SITE);
command_option_t method_option({.name = "method",
                                .description = "full|dijkstra|astar|landmarks|bidirectional|auto (default auto "
                                               "with a target, full without)",
                                .arity = COMMAND_OPTION_ARITY_ONE,
                                .value_type = COMMAND_OPTION_TYPE_TEXT},
                               COMMAND_OPTION_SITE);
command_option_t from_coord_option({.name = "from-coord",
                                    .description = "Start at the node nearest LON,LAT (degrees; needs --coords)",
                                    .arity = COMMAND_OPTION_ARITY_ONE,
                                    .value_type = COMMAND_OPTION_TYPE_TEXT},
                                   COMMAND_OPTION_SITE);
command_option_t to_coord_option({.name = "to-coord",
                                  .description = "Route to the node nearest LON,LAT (degrees; needs --coords)",
                                  .arity = COMMAND_OPTION_ARITY_ONE,
                                  .value_type = COMMAND_OPTION_TYPE_TEXT},
                                 COMMAND_OPTION_SITE);
command_option_t geojson_option({.name = "geojson",
                                 .description = "Write the route as a GeoJSON FeatureCollection",
                                 .arity = COMMAND_OPTION_ARITY_ONE,
                                 .value_type = COMMAND_OPTION_TYPE_TEXT},
                                COMMAND_OPTION_SITE);
command_option_t pairs_option({.name = "pairs",
                               .description = "Route N random pairs as a batch on every core, then one at a time",
                               .arity = COMMAND_OPTION_ARITY_ONE,
                               .value_type = COMMAND_OPTION_TYPE_UINT},
                              COMMAND_OPTION_SITE);
command_option_t table_option({.name = "table",
                               .description = "Distance table: SOURCES TARGETS, each comma-separated node ids",
                               .arity = COMMAND_OPTION_ARITY_MANY,
                               .value_type = COMMAND_OPTION_TYPE_TEXT},
                              COMMAND_OPTION_SITE);
command_option_t table_random_option({.name = "table-random",
                                      .description = "Distance table from N random sources to N random targets",
                                      .arity = COMMAND_OPTION_ARITY_ONE,
                                      .value_type = COMMAND_OPTION_TYPE_UINT},
                                     COMMAND_OPTION_SITE);
command_option_t csv_option({.name = "csv",
                             .description = "Write the distance table as CSV",
                             .arity = COMMAND_OPTION_ARITY_ONE,
                             .value_type = COMMAND_OPTION_TYPE_TEXT},
                            COMMAND_OPTION_SITE);
command_option_t seed_option({.name = "seed",
                              .description = "Seed of the --pairs and --table-random draws (default 1)",
                              .arity = COMMAND_OPTION_ARITY_ONE,
                              .value_type = COMMAND_OPTION_TYPE_UINT},
                             COMMAND_OPTION_SITE);
command_option_t help_option({.short_name = 'h', .name = "help", .description = "Print the options and exit"},
                             COMMAND_OPTION_SITE);

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "graph_route: %s\n", message.c_str());
    std::exit(1);
}

std::string text_option(const command_option_t& option) {
    const char* text = nullptr;
    return option.get_cstring(text) && text != nullptr ? std::string(text) : std::string();
}

// Node ids come from the command line as text: refuse anything but a plain
// number within the network, rather than reading "abc" as node 0.
uint32_t node_id_at(const command_option_t& option, uint32_t index, uint32_t node_count, const char* what) {
    const char* text = option.value_at(index).c_str();
    uint64_t value = 0;
    const char* p = text;
    for (; *p >= '0' && *p <= '9' && value <= UINT32_MAX; ++p) value = value * 10 + static_cast<uint64_t>(*p - '0');
    if (p == text || *p != '\0') fail(std::string(what) + " '" + text + "' is not a node id");
    if (value == 0 || value > node_count) {
        fail(std::string(what) + " node " + text + " is not in the network (ids 1.." + std::to_string(node_count) +
             ")");
    }
    return static_cast<uint32_t>(value);
}

// A whole number from 0 to `most` given as text; refuses signs, blanks,
// fractions and overflow rather than reading a prefix.
bool whole_number(const char* text, uint64_t most, uint64_t& value) {
    value = 0;
    const char* p = text;
    for (; *p >= '0' && *p <= '9'; ++p) {
        const uint64_t digit = static_cast<uint64_t>(*p - '0');
        if (value > (most - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return p != text && *p == '\0';
}

// Points chosen on a map may fall a little beyond the outermost node; this
// much is still taken as meant for the network.
constexpr double kCoordinateMarginMetres = 500;

// The most cells a table may have: its costs are held in memory (8 bytes a
// cell, 200 MB at this cap) and written out as text many times that size.
constexpr uint64_t kMostTableCells = 25000000;

// A comma-separated list of node ids; range is checked once the network is
// read. Ends the run on an empty list, an empty entry or anything not a
// number.
std::vector<uint64_t> id_list(const std::string& text, const char* what) {
    if (text.empty()) fail(std::string("--table: the ") + what + " are empty; give comma-separated node ids");
    std::vector<uint64_t> ids;
    size_t at = 0;
    while (true) {
        const size_t comma = text.find(',', at);
        const std::string entry = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        uint64_t id = 0;
        if (!whole_number(entry.c_str(), UINT32_MAX, id)) {
            fail(std::string("--table: the ") + what + " '" + text + "' hold '" + entry + "', which is not a node id");
        }
        ids.push_back(id);
        if (comma == std::string::npos) return ids;
        at = comma + 1;
    }
}

// The ids as the router takes them, refusing any outside the network.
std::vector<uint32_t> network_ids(const std::vector<uint64_t>& ids, uint32_t node_count, const char* what) {
    std::vector<uint32_t> nodes;
    for (const uint64_t id : ids) {
        if (id == 0 || id > node_count) {
            fail(std::string("--table ") + what + " node " + std::to_string(id) + " is not in the network (ids 1.." +
                 std::to_string(node_count) + ")");
        }
        nodes.push_back(static_cast<uint32_t>(id));
    }
    return nodes;
}

// The workers a table or batch gets, from the engine's --threads option; 0, one
// per processor, when it is not given.
uint32_t worker_threads() {
    const command_option_t threads = command_option_find("threads");
    uint64_t count = 0;
    if (threads.record == nullptr || !threads.is_set() || !threads.get_uint(count)) return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(count, UINT32_MAX));
}

// The most routes one --pairs batch takes: their times are kept for the
// median, and a mistyped count should end with a message, not hours later.
constexpr uint64_t kMostPairs = 10000000;

void print_help() {
    std::printf(
        "graph_route: cheapest routes on a DIMACS road network\n"
        "\n"
        "  graph_route --graph G.gr [--coords G.co] [--types G.types] --from ID --to ID\n"
        "\n"
        "With a target (--to ID or --to-coord LON,LAT) the route is answered by the fastest\n"
        "exact method (--method auto: a landmark index is built first, and the run says which\n"
        "method it used, how many nodes it settled and how long it took). Every method gives\n"
        "the same cost:\n"
        "  full           the whole search from the starts: how far they reach\n"
        "  dijkstra       Dijkstra that stops at the target\n"
        "  astar          A* bounded by straight-line distance (needs --coords), scaled by\n"
        "                 the cheapest cost per metre over the arcs under --scale/--avoid\n"
        "  landmarks      A* bounded by a landmark index\n"
        "  bidirectional  landmark A* from both ends at once\n"
        "  auto           the fastest the network allows (default)\n"
        "Without a target the full search reports the reach. --pairs N [--seed S] routes N\n"
        "random pairs as one batch on every core (--threads N for fewer), then times them one at\n"
        "a time and checks that both give the same costs.\n"
        "\n"
        "  graph_route --graph G.gr --table 1,5,9 17,903 --csv T.csv\n"
        "  graph_route --graph G.gr --table-random N [--seed S] --csv T.csv\n"
        "\n"
        "A distance table gives the cost from every source to every target (an empty cell\n"
        "where it is not reached), under --avoid/--scale, --reverse and --max-cost, on every\n"
        "core (--threads N for fewer). --table-random draws N sources and N targets, any\n"
        "node possibly more than once. A table holds at most 25000000 cells.\n"
        "\n"
        "A negative longitude is written with a backslash in front, e.g.\n"
        "--to-coord \\-0.12,51.5, since a leading '-' starts an option.\n"
        "\n");
    command_option_print_available();
}

void load_network(graph_route::road_network& network) {
    const std::string gr = text_option(graph_option);
    if (gr.empty()) fail("no road network given: --graph FILE.gr (see --help)");
    std::string text;
    graph_route::parse_result result = graph_route::read_file(gr, text);
    if (result.ok) result = graph_route::parse_arcs(text, gr, network);
    if (!result.ok) fail(result.message);
    const std::string co = text_option(coords_option);
    if (!co.empty()) {
        result = graph_route::read_file(co, text);
        if (result.ok) result = graph_route::parse_coordinates(text, co, network);
        if (!result.ok) fail(result.message);
    }
    const std::string types = text_option(types_option);
    if (!types.empty()) {
        result = graph_route::read_file(types, text);
        if (result.ok) result = graph_route::parse_types(text, types, network);
        if (!result.ok) fail(result.message);
    }
}

// Per-class factors in 16.16 fixed point; "--avoid C" is factor 0.
std::vector<int64_t> class_scales(const graph_route::road_network& network, bool& any) {
    std::vector<int64_t> scale(256, 65536);
    any = false;
    auto class_index = [&](const std::string& name) -> size_t {
        for (size_t i = 1; i < network.class_names.size(); ++i) {
            if (network.class_names[i] == name) return i;
        }
        fail("road class '" + name + "' does not occur in the network" +
             (network.class_names.size() <= 1 ? std::string(" (no --types file given)") : std::string()));
    };
    for (uint32_t i = 0; i < avoid_option.value_count(); ++i) {
        scale[class_index(avoid_option.value_at(i).c_str())] = 0;
        any = true;
    }
    for (uint32_t i = 0; i < scale_option.value_count(); ++i) {
        const std::string entry = scale_option.value_at(i).c_str();
        const size_t equals = entry.find('=');
        char* end = nullptr;
        const double factor = equals == std::string::npos ? -1 : std::strtod(entry.c_str() + equals + 1, &end);
        // The largest factor is part of the bound on arc weights that keeps
        // route costs exact (graph_route::largest_exact_weight).
        if (equals == std::string::npos || end == entry.c_str() + equals + 1 || *end != '\0' || !(factor >= 0) ||
            factor > static_cast<double>(graph_route::kLargestClassFactor)) {
            fail("--scale wants CLASS=FACTOR with a factor from 0 to " +
                 std::to_string(graph_route::kLargestClassFactor) + ", got '" + entry + "'");
        }
        scale[class_index(entry.substr(0, equals))] = static_cast<int64_t>(factor * 65536 + 0.5);
        any = true;
    }
    return scale;
}

// splitmix64: a small generator whose output is fixed by the seed on every
// platform, so that a batch can be drawn again elsewhere.
uint64_t next_random(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Routes `pairs` random pairs of distinct nodes as one batch on `threads`
// workers, then each again on its own, timed, for the time per route, the
// settled counts and the methods the runs used (the batch reports neither).
// The batch's costs must equal the single runs'.
void run_pairs(graph_route::router& router, const graph_route::road_network& network,
               const graph_route::route_request& request, const graph_route::method_setup& setup, uint64_t pairs,
               uint64_t seed, uint32_t threads) {
    std::vector<uint32_t> drawn;
    drawn.reserve(pairs * 2);
    uint64_t state = seed;
    for (uint64_t i = 0; i < pairs; ++i) {
        const uint32_t start = static_cast<uint32_t>(next_random(state) % network.node_count) + 1;
        // Drawn from the other node_count - 1 nodes, so never the start.
        uint32_t target = static_cast<uint32_t>(next_random(state) % (network.node_count - 1)) + 1;
        if (target >= start) ++target;
        drawn.push_back(start);
        drawn.push_back(target);
    }
    std::string message;
    graph_route::batch_answer batch;
    if (!router.batch(request, drawn, threads, batch, message)) fail(message);

    std::vector<double> times;
    times.reserve(pairs);
    uint64_t settled = 0;
    uint64_t reached = 0;
    uint64_t batch_reached = 0;
    uint64_t differ = 0;
    uint64_t by_method[6] = {};  // full search, then GRAPH_GRAPH_ROUTE_* 1..4, then anything else
    uint64_t fallbacks = 0;
    for (uint64_t i = 0; i < pairs; ++i) {
        const uint32_t start = drawn[2 * i];
        const uint32_t target = drawn[2 * i + 1];
        graph_route::timed_route timed;
        if (!router.time_route(request, start, target, timed, message)) {
            fail(message + " (route " + std::to_string(start) + " -> " + std::to_string(target) + ")");
        }
        times.push_back(timed.microseconds);
        settled += timed.settled;
        reached += timed.reached_target ? 1 : 0;
        const int64_t single = timed.reached_target ? timed.cost : GRAPH_GRAPH_TABLE_UNREACHED;
        batch_reached += batch.costs[i] != GRAPH_GRAPH_TABLE_UNREACHED ? 1 : 0;
        differ += batch.costs[i] != single ? 1 : 0;
        fallbacks += timed.fallback != GRAPH_GRAPH_FALLBACK_NONE ? 1 : 0;
        ++by_method[timed.method_used == graph_route::kFullSearch      ? 0
                    : timed.method_used >= 1 && timed.method_used <= 4 ? timed.method_used
                                                                       : 5];
    }
    double total = 0;
    for (const double t : times) total += t;
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    double median = times[times.size() / 2];
    if (times.size() % 2 == 0) {
        median = (median + *std::max_element(times.begin(), times.begin() + times.size() / 2)) / 2;
    }
    graph_route::print_network(network, router.build_milliseconds(), stdout);
    graph_route::print_setup(setup, stdout);
    std::printf("pairs: %" PRIu64 " random routes, seed %" PRIu64 ", method %s\n", pairs, seed,
                graph_route::route_method_word(request.method));
    std::printf("batch: auto %s the landmark index, %u worker%s\n", batch.with_index ? "with" : "without",
                batch.workers, batch.workers == 1 ? "" : "s");
    std::printf("batch time: %.1f ms, %.0f routes per second\n", batch.milliseconds,
                batch.milliseconds > 0 ? double(pairs) * 1000 / batch.milliseconds : 0.0);
    std::printf("batch targets reached: %" PRIu64 " of %" PRIu64 "\n", batch_reached, pairs);
    if (differ == 0) {
        std::printf("batch costs: equal to the single routes' for all %" PRIu64 " pairs\n", pairs);
    } else {
        std::printf("batch costs: differ from the single routes' for %" PRIu64 " of %" PRIu64 " pairs\n", differ,
                    pairs);
    }
    const uint32_t method_codes[6] = {graph_route::kFullSearch,        GRAPH_GRAPH_ROUTE_DIJKSTRA,
                                      GRAPH_GRAPH_ROUTE_POTENTIAL,     GRAPH_GRAPH_ROUTE_LANDMARKS,
                                      GRAPH_GRAPH_ROUTE_BIDIRECTIONAL, 0};
    for (int m = 0; m < 6; ++m) {
        if (by_method[m] != 0) {
            std::printf("method used: %s for %" PRIu64 " single routes\n",
                        m == 5 ? "unknown" : graph_route::method_used_name(method_codes[m]), by_method[m]);
        }
    }
    if (fallbacks != 0) std::printf("fell back: %" PRIu64 " single routes\n", fallbacks);
    std::printf("single route time: median %.1f us, mean %.1f us (one at a time)\n", median, total / double(pairs));
    std::printf("single route settled: mean %.1f nodes\n", double(settled) / double(pairs));
    std::printf("single route targets reached: %" PRIu64 " of %" PRIu64 "\n", reached, pairs);
    // A batch that disagrees with the routes it was checked against is a
    // fault in the plug-in, and the run says so by its exit status too.
    if (differ != 0) {
        std::fprintf(stderr, "graph_route: the batch's costs differ from the single routes' for %" PRIu64 " pairs\n",
                     differ);
        std::exit(1);
    }
}

// Writes the table as CSV: a header row "source" and the target ids, then a
// row per source with its costs, an empty cell where the target is not
// reached.
bool write_table_csv(FILE* out, const std::string& file_name, const std::vector<uint32_t>& sources,
                     const std::vector<uint32_t>& targets, const std::vector<int64_t>& costs, std::string& message) {
    std::fputs("source", out);
    for (const uint32_t t : targets) std::fprintf(out, ",%u", t);
    std::fputc('\n', out);
    for (size_t i = 0; i < sources.size(); ++i) {
        std::fprintf(out, "%u", sources[i]);
        for (size_t j = 0; j < targets.size(); ++j) {
            const int64_t cost = costs[i * targets.size() + j];
            if (cost == GRAPH_GRAPH_TABLE_UNREACHED) {
                std::fputc(',', out);
            } else {
                std::fprintf(out, ",%" PRId64, cost);
            }
        }
        std::fputc('\n', out);
    }
    const bool failed = std::ferror(out) != 0;
    if (std::fclose(out) != 0 || failed) {
        message = file_name + ": cannot write: " + std::strerror(errno);
        return false;
    }
    return true;
}

void run_table(graph_route::router& router, const graph_route::road_network& network,
               const graph_route::route_request& request, const graph_route::method_setup& setup,
               const std::vector<uint32_t>& sources, const std::vector<uint32_t>& targets, uint32_t threads,
               FILE* csv_file, const std::string& csv) {
    std::string message;
    graph_route::table_answer table;
    if (!router.table(request, sources, targets, threads, /*show_progress=*/true, table, message)) fail(message);
    uint64_t unreached = 0;
    for (const int64_t cost : table.costs) unreached += cost == GRAPH_GRAPH_TABLE_UNREACHED ? 1 : 0;
    if (!write_table_csv(csv_file, csv, sources, targets, table.costs, message)) fail(message);
    graph_route::print_network(network, router.build_milliseconds(), stdout);
    graph_route::print_setup(setup, stdout);
    std::printf("table: %zu source%s x %zu target%s, %zu cells, %" PRIu64 " unreached\n", sources.size(),
                sources.size() == 1 ? "" : "s", targets.size(), targets.size() == 1 ? "" : "s", table.costs.size(),
                unreached);
    if (request.max_cost > 0) {
        std::printf("search: %s, cost limit %" PRId64 "\n", request.reverse ? "reverse" : "forward", request.max_cost);
    } else {
        std::printf("search: %s, no cost limit\n", request.reverse ? "reverse" : "forward");
    }
    std::printf("table method: %s\n", graph_route::table_method_name(table.report.method));
    std::printf("workers: %u\n", table.report.workers);
    std::printf("table time: %.1f ms\n", table.milliseconds);
    std::printf("scratch: %.2f MB per worker\n", double(table.report.scratch_bytes) / 1e6);
    std::fprintf(stderr, "graph_route: wrote %s\n", csv.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    // The shared context: the host owns it and the re-entrant lock that
    // guards the one option registry of the process.
    static shared_context_t context{};
    context.option_lock = thread_mutex_create();
    context.parse_command_line = 1;
    shared_context = &context;

    // Loading the plug-in starts it: it adopts its options into ours and
    // parses the process command line leniently (the host's options are in
    // the same registry by then, so they get their values too).
    reactor::reactor_library_list libraries{};
    if (reactor::reactor_library_load(&libraries, "graph", 0) == 0 ||
        reactor::reactor_library_load(&libraries, "task", 0) == 0) {
        fail("cannot load the graph plug-in or the task library (libgraph.so, libtask.so)");
    }
    // A second, strict parse names any option that nobody registered.
    int32_t count = 0;
    char** vector = nullptr;
    sys_get_argc_argv(&count, &vector);
    command_option_parse_command_line(count > 0 ? count - 1 : 0, vector + (count > 0 ? 1 : 0), 0);

    if (help_option.is_set()) {
        print_help();
        reactor::reactor_library_unload_all(&libraries);
        return 0;
    }

    graph_route::graph_api api;
    std::string missing;
    if (!graph_route::resolve_graph_api(&libraries, api, missing)) fail("the plug-in lacks " + missing);

    // Checked before any file is read: a picture that cannot be drawn, or a
    // request that does not fit together, must not cost a whole load and
    // search first.
    const std::string svg = text_option(svg_option);
    const std::string geojson = text_option(geojson_option);
    const bool have_coords = !text_option(coords_option).empty();
    if (!svg.empty() && !have_coords) fail("--svg needs coordinates (--coords FILE.co)");
    if (!geojson.empty() && !have_coords) fail("--geojson needs coordinates (--coords FILE.co)");
    if (from_coord_option.is_set() && !have_coords) fail("--from-coord needs coordinates (--coords FILE.co)");
    if (to_coord_option.is_set() && !have_coords) fail("--to-coord needs coordinates (--coords FILE.co)");
    if (from_coord_option.is_set() && from_option.is_set()) fail("give the start as --from or --from-coord, not both");
    if (to_coord_option.is_set() && to_option.is_set()) fail("give the target as --to or --to-coord, not both");
    graph_route::micro_degrees from_point;
    graph_route::micro_degrees to_point;
    std::string message;
    if (from_coord_option.is_set() &&
        !graph_route::parse_lon_lat(text_option(from_coord_option), "--from-coord", from_point, message)) {
        fail(message);
    }
    if (to_coord_option.is_set() &&
        !graph_route::parse_lon_lat(text_option(to_coord_option), "--to-coord", to_point, message)) {
        fail(message);
    }
    const bool batch = pairs_option.is_set();
    const bool table = table_option.is_set() || table_random_option.is_set();
    const std::string csv = text_option(csv_option);
    uint64_t pairs = 0;
    uint64_t seed = 1;
    if (seed_option.is_set() && !whole_number(seed_option.value_at(0).c_str(), UINT64_MAX, seed)) {
        fail(std::string("--seed wants a whole number, got '") + seed_option.value_at(0).c_str() + "'");
    }
    if (batch && table) fail("give --pairs or a table (--table, --table-random), not both");
    if (!csv.empty() && !table) fail("--csv writes a distance table: give --table or --table-random");
    // Sources and targets as given; their range is checked once the network
    // is read. --table-random draws them then.
    std::vector<uint64_t> table_sources;
    std::vector<uint64_t> table_targets;
    uint64_t table_random = 0;
    if (table) {
        if (from_option.is_set() || from_coord_option.is_set() || to_option.is_set() || to_coord_option.is_set() ||
            !svg.empty() || !geojson.empty() || method_option.is_set()) {
            fail(
                "a table takes its own sources and targets, picks its own method and draws no picture: leave out "
                "--from, --to, their -coord forms, --method, --svg and --geojson");
        }
        if (table_option.is_set() && table_random_option.is_set()) fail("give --table or --table-random, not both");
        if (csv.empty()) fail("a table is written as CSV: give --csv FILE");
        uint64_t sources = 0;
        uint64_t targets = 0;
        if (table_option.is_set()) {
            if (table_option.value_count() != 2) {
                fail("--table wants SOURCES TARGETS, each comma-separated node ids, e.g. --table 1,5,9 17,903");
            }
            table_sources = id_list(table_option.value_at(0).c_str(), "sources");
            table_targets = id_list(table_option.value_at(1).c_str(), "targets");
            sources = table_sources.size();
            targets = table_targets.size();
            if (seed_option.is_set()) fail("--seed goes with --pairs or --table-random");
        } else {
            const char* text = table_random_option.value_at(0).c_str();
            if (!whole_number(text, kMostTableCells, table_random) || table_random == 0) {
                fail(std::string("--table-random wants a count of sources (and of targets) from 1, got '") + text +
                     "'");
            }
            sources = targets = table_random;
        }
        // Both counts are below 2^32 (list entries) or kMostTableCells, so
        // the product fits.
        if (sources * targets > kMostTableCells) {
            fail("a table of " + std::to_string(sources) + " x " + std::to_string(targets) + " = " +
                 std::to_string(sources * targets) + " cells is beyond the " + std::to_string(kMostTableCells) +
                 " this host holds in memory");
        }
    } else if (batch) {
        if (from_option.is_set() || from_coord_option.is_set() || to_option.is_set() || to_coord_option.is_set() ||
            !svg.empty() || !geojson.empty()) {
            fail(
                "--pairs draws its own starts and targets and draws no picture: leave out --from, --to, their "
                "-coord forms, --svg and --geojson");
        }
        const char* text = pairs_option.value_at(0).c_str();
        if (!whole_number(text, kMostPairs, pairs) || pairs == 0) {
            fail("--pairs wants a count of routes from 1 to " + std::to_string(kMostPairs) + ", got '" + text + "'");
        }
    } else if (seed_option.is_set()) {
        fail("--seed goes with --pairs or --table-random");
    }
    const bool have_target = to_option.is_set() || to_coord_option.is_set();
    if (!geojson.empty() && !have_target) fail("--geojson writes a route: give a target (--to or --to-coord)");
    graph_route::route_method method =
        have_target || batch ? graph_route::route_method::automatic : graph_route::route_method::full;
    if (method_option.is_set()) {
        const std::string word = text_option(method_option);
        if (!graph_route::parse_route_method(word, method)) {
            fail("--method wants full, dijkstra, astar, landmarks, bidirectional or auto, got '" + word + "'");
        }
        if (method != graph_route::route_method::full && !have_target && !batch) {
            fail(std::string("--method ") + word + " searches for a route: give a target (--to or --to-coord)");
        }
        if (method == graph_route::route_method::astar && !have_coords) {
            fail("--method astar needs coordinates (--coords FILE.co)");
        }
    }

    graph_route::road_network network;
    load_network(network);
    if (!batch && !table && !from_option.is_set() && !from_coord_option.is_set()) {
        fail("no start node given: --from ID or --from-coord LON,LAT (see --help)");
    }
    if (batch && network.node_count < 2) {
        fail("--pairs needs a network of at least 2 nodes; this one has " + std::to_string(network.node_count));
    }
    std::vector<uint32_t> sources;
    std::vector<uint32_t> targets;
    if (table_random != 0) {
        if (network.node_count == 0) fail("--table-random needs a network with nodes");
        // The same generator as --pairs: a seed gives the same table on
        // every platform. Sources first, then targets; a node may be drawn
        // more than once.
        uint64_t state = seed;
        for (uint64_t i = 0; i < table_random; ++i) {
            sources.push_back(static_cast<uint32_t>(next_random(state) % network.node_count) + 1);
        }
        for (uint64_t i = 0; i < table_random; ++i) {
            targets.push_back(static_cast<uint32_t>(next_random(state) % network.node_count) + 1);
        }
    } else if (table) {
        sources = network_ids(table_sources, network.node_count, "source");
        targets = network_ids(table_targets, network.node_count, "target");
    }

    graph_route::route_request request;
    request.method = method;
    // The table uses a landmark index only for one or two targets; building
    // one for a wider table would cost time for nothing.
    if (table) {
        request.method = targets.size() <= 2 ? graph_route::route_method::landmarks : graph_route::route_method::full;
    }
    for (uint32_t i = 0; i < from_option.value_count(); ++i) {
        request.starts.push_back(node_id_at(from_option, i, network.node_count, "--from"));
    }
    if (to_option.is_set()) request.target = node_id_at(to_option, 0, network.node_count, "--to");
    // The search from both ends meets one start coming the other way; the
    // plug-in refuses it for several.
    if (method == graph_route::route_method::bidirectional && request.starts.size() > 1) {
        fail("--method bidirectional searches from one start; for several use landmarks or auto");
    }
    // Points become nodes through the spatial index; where each one landed,
    // and how far from the point, is part of the answer.
    std::string located;
    if (from_coord_option.is_set() || to_coord_option.is_set()) {
        const graph_route::node_locator locator(network);
        auto locate = [&](const char* what, graph_route::micro_degrees point) {
            std::string outside;
            if (!locator.covers(point, kCoordinateMarginMetres, what, outside)) fail(outside);
            const uint32_t node = locator.nearest(point);
            const double metres = graph_route::great_circle_metres(point, {network.x[node], network.y[node]});
            char line[160];
            std::snprintf(line, sizeof line, "%s: %s,%s -> node %u, %.1f m away\n", what + 2,
                          graph_route::micro_degrees_text(point.x).c_str(),
                          graph_route::micro_degrees_text(point.y).c_str(), node, metres);
            located += line;
            return node;
        };
        if (from_coord_option.is_set()) request.starts.push_back(locate("--from-coord", from_point));
        if (to_coord_option.is_set()) request.target = locate("--to-coord", to_point);
    }
    int64_t max_cost = 0;
    if (max_cost_option.is_set()) {
        uint8_t status = 0;
        max_cost = sys_atoi(max_cost_option.value_at(0).c_str(), 10, &status);
        if (status != SYS_CONVERT_OK) fail("--max-cost wants a whole number");
    }
    request.max_cost = max_cost;
    request.reverse = reverse_option.is_set();
    bool scaled = false;
    request.type_scale = class_scales(network, scaled);
    request.use_type_scale = scaled;

    // The output files are opened once every input is known to be good (so
    // a bad input leaves no empty file behind) and before the graph is built
    // and searched (so an unwritable path costs neither).
    FILE* svg_file = nullptr;
    if (!svg.empty()) {
        svg_file = graph_route::open_svg(svg, message);
        if (svg_file == nullptr) fail(message);
    }
    FILE* geojson_file = nullptr;
    if (!geojson.empty()) {
        geojson_file = graph_route::open_geojson(geojson, message);
        if (geojson_file == nullptr) fail(message);
    }
    FILE* csv_file = nullptr;
    if (!csv.empty()) {
        csv_file = std::fopen(csv.c_str(), "w");
        if (csv_file == nullptr) fail(csv + ": cannot write: " + std::strerror(errno));
    }

    graph_route::router router(api);
    router.build(network, /*show_progress=*/true);
    graph_route::method_setup setup;
    if (!router.prepare(network, request, setup, message, /*show_progress=*/true)) fail(message);

    if (batch) {
        run_pairs(router, network, request, setup, pairs, seed, worker_threads());
    } else if (table) {
        run_table(router, network, request, setup, sources, targets, worker_threads(), csv_file, csv);
    } else {
        graph_route::route_answer answer;
        if (!router.route(request, answer, message)) fail(message);
        if (answer.fallback != GRAPH_GRAPH_FALLBACK_NONE) {
            std::fprintf(stderr, "graph_route: note: the route was searched with %s instead: %s\n",
                         graph_route::method_used_name(answer.method_used),
                         graph_route::fallback_name(answer.fallback));
        }
        graph_route::print_network(network, router.build_milliseconds(), stdout);
        std::fputs(located.c_str(), stdout);
        graph_route::print_setup(setup, stdout);
        graph_route::print_answer(request, answer, stdout);

        if (svg_file != nullptr) {
            graph_route::svg_picture picture;
            picture.network = &network;
            picture.reached_cost = answer.reached_cost;
            picture.route = answer.route;
            picture.starts = request.starts;
            picture.target = request.target;
            picture.method = graph_route::method_used_name(answer.method_used);
            picture.settled = answer.settled;
            if (!graph_route::write_svg(picture, svg_file, svg, message)) fail(message);
            std::fprintf(stderr, "graph_route: wrote %s\n", svg.c_str());
        }
        if (geojson_file != nullptr) {
            graph_route::geojson_route route;
            route.network = &network;
            route.route = answer.route;
            route.cost = answer.cost;
            route.hops = answer.hops;
            route.method = graph_route::method_used_name(answer.method_used);
            if (!graph_route::write_geojson(route, geojson_file, geojson, message)) fail(message);
            std::fprintf(stderr, "graph_route: wrote %s\n", geojson.c_str());
        }
    }
    router.release();
    reactor::reactor_library_unload_all(&libraries);
    thread_mutex_destroy(context.option_lock);
    return 0;
}
