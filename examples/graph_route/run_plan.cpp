#include "run_plan.h"

#include <cstdio>
#include <cstdlib>

#include "fail.h"
#include "node_locator.h"
#include "seeded_random.h"
#include "zorv_sys.h"

namespace graph_route {
namespace {

// Points chosen on a map may fall a little beyond the outermost node; this
// much is still taken as meant for the network.
constexpr double kCoordinateMarginMetres = 500;

// Node ids come from the command line as text: refuse anything but a plain
// number within the network, rather than reading "abc" as node 0.
uint32_t node_id(const std::string& text, uint32_t node_count, const char* what) {
    uint64_t value = 0;
    const char* p = text.c_str();
    for (; *p >= '0' && *p <= '9' && value <= UINT32_MAX; ++p) value = value * 10 + static_cast<uint64_t>(*p - '0');
    if (p == text.c_str() || *p != '\0') fail(std::string(what) + " '" + text + "' is not a node id");
    if (value == 0 || value > node_count) {
        fail(std::string(what) + " node " + text + " is not in the network (ids 1.." + std::to_string(node_count) +
             ")");
    }
    return static_cast<uint32_t>(value);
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

// Per-class factors in 16.16 fixed point; "--avoid C" is factor 0.
std::vector<int64_t> class_scales(const run_options& options, const road_network& network, bool& any) {
    std::vector<int64_t> scale(256, 65536);
    any = false;
    auto class_index = [&](const std::string& name) -> size_t {
        for (size_t i = 1; i < network.class_names.size(); ++i) {
            if (network.class_names[i] == name) return i;
        }
        fail("road class '" + name + "' does not occur in the network" +
             (network.class_names.size() <= 1 ? std::string(" (no --types file given)") : std::string()));
    };
    for (const std::string& name : options.avoid_classes) {
        scale[class_index(name)] = 0;
        any = true;
    }
    for (const std::string& entry : options.class_factors) {
        const size_t equals = entry.find('=');
        char* end = nullptr;
        const double factor = equals == std::string::npos ? -1 : std::strtod(entry.c_str() + equals + 1, &end);
        // The largest factor is part of the bound on arc weights that keeps
        // route costs exact (largest_exact_weight).
        if (equals == std::string::npos || end == entry.c_str() + equals + 1 || *end != '\0' || !(factor >= 0) ||
            factor > static_cast<double>(kLargestClassFactor)) {
            fail("--scale wants CLASS=FACTOR with a factor from 0 to " + std::to_string(kLargestClassFactor) +
                 ", got '" + entry + "'");
        }
        scale[class_index(entry.substr(0, equals))] = static_cast<int64_t>(factor * 65536 + 0.5);
        any = true;
    }
    return scale;
}

// --table-random's nodes, drawn with --pairs' generator so that a seed gives
// the same table on every platform. Sources first, then targets; a node may
// be drawn more than once.
void draw_table(const run_options& options, uint32_t node_count, run_plan& plan) {
    uint64_t state = options.seed;
    for (uint64_t i = 0; i < options.table_random; ++i) {
        plan.table_sources.push_back(static_cast<uint32_t>(next_random(state) % node_count) + 1);
    }
    for (uint64_t i = 0; i < options.table_random; ++i) {
        plan.table_targets.push_back(static_cast<uint32_t>(next_random(state) % node_count) + 1);
    }
}

// Points become nodes through the spatial index; where each one landed, and
// how far from the point, is part of the answer.
void locate_points(const run_options& options, const road_network& network, run_plan& plan) {
    const node_locator locator(network);
    auto locate = [&](const char* what, micro_degrees point) {
        std::string outside;
        if (!locator.covers(point, kCoordinateMarginMetres, what, outside)) fail(outside);
        const uint32_t node = locator.nearest(point);
        const double metres = great_circle_metres(point, {network.x[node], network.y[node]});
        char line[160];
        std::snprintf(line, sizeof line, "%s: %s,%s -> node %u, %.1f m away\n", what + 2,
                      micro_degrees_text(point.x).c_str(), micro_degrees_text(point.y).c_str(), node, metres);
        plan.located += line;
        return node;
    };
    if (options.from_point) plan.request.starts.push_back(locate("--from-coord", *options.from_point));
    if (options.to_point) plan.request.target = locate("--to-coord", *options.to_point);
}

}  // namespace

run_plan plan_run(const run_options& options, const road_network& network) {
    if (options.mode == run_mode::route && options.from_ids.empty() && !options.from_point) {
        fail("no start node given: --from ID or --from-coord LON,LAT (see --help)");
    }
    if (options.mode == run_mode::pairs && network.node_count < 2) {
        fail("--pairs needs a network of at least 2 nodes; this one has " + std::to_string(network.node_count));
    }
    run_plan plan;
    if (options.table_random != 0) {
        if (network.node_count == 0) fail("--table-random needs a network with nodes");
        draw_table(options, network.node_count, plan);
    } else if (options.mode == run_mode::table) {
        plan.table_sources = network_ids(options.table_sources, network.node_count, "source");
        plan.table_targets = network_ids(options.table_targets, network.node_count, "target");
    }

    route_request& request = plan.request;
    request.method = options.method;
    // A table runs over the shortcut index, which the plug-in takes before
    // any other: a row is then one climb from its source against the
    // targets' climbs, not a search of the network. A landmark index would
    // never be used beside it.
    if (options.mode == run_mode::table) request.method = route_method::shortcuts;
    for (const std::string& id : options.from_ids) request.starts.push_back(node_id(id, network.node_count, "--from"));
    if (options.to_id) request.target = node_id(*options.to_id, network.node_count, "--to");
    // The search from both ends meets one start coming the other way; the
    // plug-in refuses it for several.
    if (options.method == route_method::bidirectional && request.starts.size() > 1) {
        fail("--method bidirectional searches from one start; for several use landmarks or auto");
    }
    if (options.from_point || options.to_point) locate_points(options, network, plan);
    if (options.max_cost) {
        uint8_t status = 0;
        request.max_cost = sys_atoi(options.max_cost->c_str(), 10, &status);
        if (status != SYS_CONVERT_OK) fail("--max-cost wants a whole number");
    }
    request.reverse = options.reverse;
    bool scaled = false;
    request.type_scale = class_scales(options, network, scaled);
    request.use_type_scale = scaled;
    return plan;
}

}  // namespace graph_route
