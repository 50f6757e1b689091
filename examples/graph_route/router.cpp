#include "router.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <limits>

#include "node_locator.h"

namespace graph_route {
namespace {

// Nodes per merge; the edges of a batch are those whose higher endpoint
// lies in it, so every edge names nodes that exist by its batch.
constexpr uint32_t kBatchNodes = 65536;

double elapsed_ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

struct method_word {
    route_method method;
    const char* word;
};
constexpr method_word kMethodWords[] = {
    {route_method::full, "full"},
    {route_method::dijkstra, "dijkstra"},
    {route_method::astar, "astar"},
    {route_method::landmarks, "landmarks"},
    {route_method::bidirectional, "bidirectional"},
    {route_method::shortcuts, "shortcuts"},
    {route_method::automatic, "auto"},
};

bool uses_index(route_method method) {
    return method == route_method::landmarks || method == route_method::bidirectional ||
           method == route_method::automatic;
}

bool uses_shortcuts(route_method method) {
    return method == route_method::shortcuts || method == route_method::automatic;
}

// An arc's cost as the plug-in scales it: weight * factor / 65536, rounded
// toward zero. Split at 65536 so that no product leaves 64 bits for the
// weights and factors the network parser accepts.
int64_t scaled_weight(int64_t weight, int64_t factor) {
    return (weight / 65536) * factor + (weight % 65536) * factor / 65536;
}

// The straight line through the earth between two points of the .co file,
// in metres. It is never longer than the great-circle distance and obeys the
// triangle inequality, and the bound needs only a square root per node.
// Computed from the haversine term (chord = 2R sqrt(h)), which keeps its
// digits for arcs of a metre, where subtracting points on the sphere would
// lose them.
double chord_metres(micro_degrees a, micro_degrees b) {
    constexpr double kRadians = M_PI / 180 / 1e6;
    const double half_lat = double(b.y - a.y) * kRadians / 2;
    const double half_lon = double(b.x - a.x) * kRadians / 2;
    const double h = std::sin(half_lat) * std::sin(half_lat) + std::cos(double(a.y) * kRadians) *
                                                                   std::cos(double(b.y) * kRadians) *
                                                                   std::sin(half_lon) * std::sin(half_lon);
    return 2 * kEarthRadiusMetres * std::sqrt(std::min(1.0, h));
}

// The A* bound's factor, in cost per metre of chord: the smallest ratio of
// an arc's cost, as the run will charge it, to the chord between its ends.
// Every path to the target then costs at least this factor times the sum of
// its chords, which is at least the chord from its first node to the
// target, so the bound stays below the true cost. The ratio is measured
// rather than assumed because weights and coordinates are rounded on real
// data (a 1 m arc can span 1.59 m), and it is measured on the scaled costs
// because class factors change it: a factor below one lowers costs, and the
// rounding toward zero can make a short arc free (weight 1 at factor 0.5
// costs 0), which takes the factor to 0 and the bound with it. Arcs the
// scale excludes (factor 0 or below) are never followed and bound nothing;
// nor do arcs between two points at the same place.
double bound_factor(const road_network& network, const route_request& request) {
    double factor = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < network.arcs.size(); ++i) {
        const arc& a = network.arcs[i];
        int64_t cost = a.weight;
        if (request.use_type_scale) {
            const int64_t scale = request.type_scale[network.arc_class.empty() ? 0 : network.arc_class[i]];
            if (scale <= 0) continue;
            cost = scaled_weight(a.weight, scale);
        }
        const double metres = chord_metres({network.x[a.from], network.y[a.from]}, {network.x[a.to], network.y[a.to]});
        if (metres > 0) factor = std::min(factor, double(cost) / metres);
    }
    // Shaved a little below the measured ratio so that rounding in the
    // chords cannot lift a bound above a cost.
    return std::isfinite(factor) ? factor * (1 - 1e-9) : 0;
}

bool show_landmark_progress(void* user, uint64_t done, uint64_t total) {
    (void)user;
    std::fprintf(stderr, "\rbuilding landmark index: %" PRIu64 "/%" PRIu64, done, total);
    return true;
}

// Called after each phase of the build: the order, the layout, the
// customization.
bool show_shortcut_progress(void* user, uint64_t done, uint64_t total) {
    (void)user;
    std::fprintf(stderr, "\rbuilding shortcut index: %" PRIu64 "/%" PRIu64, done, total);
    return true;
}

// The table's progress as a percentage that is rewritten in place; the
// library calls it from one worker at a time.
struct table_progress {
    uint64_t shown = UINT64_MAX;
};

bool show_table_progress(void* user, uint64_t done, uint64_t total) {
    table_progress& progress = *static_cast<table_progress*>(user);
    const uint64_t percent = total == 0 ? 100 : done * 100 / total;
    if (percent != progress.shown) {
        progress.shown = percent;
        std::fprintf(stderr, "\rtable: %3" PRIu64 "%% of %" PRIu64 " rows", percent, total);
    }
    return true;
}

std::string run_error(int status) {
    switch (status) {
        case GRAPH_GRAPH_ERROR_ARGUMENT:
            return "the plug-in refused the route run's arguments";
        case GRAPH_GRAPH_ERROR_NODE:
            return "the plug-in refused the target node";
        case GRAPH_GRAPH_ERROR_METHOD:
            return "the plug-in cannot run this method (it lacks what the method needs)";
        case GRAPH_GRAPH_ERROR_CANCELLED:
            return "the route run was cancelled";
        default:
            return "the route run failed with status " + std::to_string(status);
    }
}

}  // namespace

bool parse_route_method(const std::string& word, route_method& method) {
    for (const method_word& entry : kMethodWords) {
        if (word == entry.word) {
            method = entry.method;
            return true;
        }
    }
    return false;
}

const char* route_method_word(route_method method) {
    for (const method_word& entry : kMethodWords) {
        if (entry.method == method) return entry.word;
    }
    return "?";
}

const char* method_used_name(uint32_t method) {
    switch (method) {
        case kFullSearch:
            return "full search";
        case GRAPH_GRAPH_ROUTE_DIJKSTRA:
            return "dijkstra";
        case GRAPH_GRAPH_ROUTE_POTENTIAL:
            return "a* (coordinates)";
        case GRAPH_GRAPH_ROUTE_LANDMARKS:
            return "landmarks";
        case GRAPH_GRAPH_ROUTE_BIDIRECTIONAL:
            return "bidirectional landmarks";
        case GRAPH_GRAPH_ROUTE_SHORTCUTS:
            return "shortcuts";
        default:
            return "unknown";
    }
}

const char* fallback_name(uint32_t fallback, route_method asked) {
    // Only a named SHORTCUTS run is known to have given up the shortcut
    // index; under AUTO the reason may be either index's.
    const bool shortcuts = asked == route_method::shortcuts;
    switch (fallback) {
        case GRAPH_GRAPH_FALLBACK_NONE:
            return "none";
        case GRAPH_GRAPH_FALLBACK_DECLARED:
            return "steps may fall below their cost";
        case GRAPH_GRAPH_FALLBACK_STALE_INDEX:
            return shortcuts ? "the shortcut index no longer matches the graph"
                             : "the landmark index no longer matches the graph";
        case GRAPH_GRAPH_FALLBACK_SCALE:
            return shortcuts ? "the class factors differ from those the shortcut index was customized for"
                             : "a class factor is below the one the landmark index was built with";
        case GRAPH_GRAPH_FALLBACK_STEP_FELL:
            return shortcuts ? "an arc costs less than nothing under the class factors"
                             : "a step cost less than its scaled cost";
        case GRAPH_GRAPH_FALLBACK_LARGE_COST:
            return "the cost limit is beyond what the index's sums hold";
        default:
            return "unknown";
    }
}

void router::build(const road_network& network, bool show_progress) {
    release();
    const auto started = std::chrono::steady_clock::now();
    graph_graph_create_args_t hints{network.node_count + 1ull, network.arcs.size() + 1ull};
    graph_ = api_.create(&hints);
    graph_id_.assign(network.node_count + 1, 0);
    dimacs_id_.assign(network.node_count + 1, 0);

    // Arcs grouped by the batch of their higher endpoint (counting sort).
    const uint32_t batches = (network.node_count + kBatchNodes - 1) / kBatchNodes;
    std::vector<uint32_t> first(batches + 1, 0);
    auto batch_of = [](const arc& a) { return (std::max(a.from, a.to) - 1) / kBatchNodes; };
    for (const arc& a : network.arcs) ++first[batch_of(a) + 1];
    for (uint32_t b = 0; b < batches; ++b) first[b + 1] += first[b];
    std::vector<uint32_t> order(network.arcs.size());
    {
        std::vector<uint32_t> next(first.begin(), first.end() - 1);
        for (uint32_t i = 0; i < network.arcs.size(); ++i) order[next[batch_of(network.arcs[i])]++] = i;
    }

    const bool progress = show_progress && isatty(STDERR_FILENO) && network.arcs.size() >= 100000;
    std::vector<graph_graph_node_t> nodes;
    std::vector<graph_graph_edge_t> edges;
    std::vector<graph_graph_edge_t> deferred;
    std::vector<uint32_t> issued;
    for (uint32_t b = 0; b < batches; ++b) {
        const uint32_t low = b * kBatchNodes + 1;
        const uint32_t high = std::min<uint64_t>(uint64_t{low} + kBatchNodes, uint64_t{network.node_count} + 1);
        nodes.assign(high - low, graph_graph_node_t{});
        for (uint32_t id = low; id < high; ++id) nodes[id - low].id = id;  // the source identifier
        edges.clear();
        deferred.clear();
        for (uint32_t k = first[b]; k < first[b + 1]; ++k) {
            const arc& a = network.arcs[order[k]];
            graph_graph_edge_t edge{};
            edge.type = network.arc_class.empty() ? 0 : network.arc_class[order[k]];
            edge.directed = 1;
            edge.cost = a.weight;
            // Ends in this batch are named by source identifier, earlier ones
            // by their identifier in the graph. A graph identifier that also
            // stands among this batch's source identifiers would be mapped
            // to the wrong node, so such an edge waits until after the batch.
            const bool from_here = a.from >= low;
            const bool to_here = a.to >= low;
            edge.from = from_here ? a.from : graph_id_[a.from];
            edge.to = to_here ? a.to : graph_id_[a.to];
            const bool clash =
                (!from_here && edge.from >= low && edge.from < high) || (!to_here && edge.to >= low && edge.to < high);
            (clash ? deferred : edges).push_back(edge);
        }
        issued.assign(nodes.size(), 0);
        api_.add_graph(graph_, nodes.data(), nodes.size(), issued.data(), sizeof(uint32_t), edges.data(), edges.size(),
                       nullptr, 0);
        for (uint32_t id = low; id < high; ++id) {
            graph_id_[id] = issued[id - low];
            if (issued[id - low] >= dimacs_id_.size()) dimacs_id_.resize(issued[id - low] + 1, 0);
            dimacs_id_[issued[id - low]] = id;
        }
        if (!deferred.empty())
            api_.add_graph(graph_, nullptr, 0, nullptr, 0, deferred.data(), deferred.size(), nullptr, 0);
        if (progress) std::fprintf(stderr, "\rbuilding graph: %3u%%", (b + 1) * 100 / batches);
    }
    if (progress) std::fprintf(stderr, "\n");
    build_milliseconds_ = elapsed_ms(started);
    graph_graph_query_create_args_t query_args{graph_};
    query_ = api_.query_create(&query_args);
}

bool router::prepare(const road_network& network, const route_request& request, method_setup& setup,
                     std::string& message, bool show_progress) {
    setup = method_setup{};
    if (uses_index(request.method)) {
        graph_graph_landmarks_args_t args{};
        args.size = sizeof args;
        args.graph = graph_;
        // The bounds must hold under the scale the runs use; an index built
        // for stored costs would be refused (or wrong) once a class costs
        // less.
        args.type_cost_scale = request.use_type_scale ? request.type_scale.data() : nullptr;
        args.seed = 1;
        const bool progress = show_progress && isatty(STDERR_FILENO) && network.arcs.size() >= 100000;
        if (progress) args.progress_fn = show_landmark_progress;
        const auto started = std::chrono::steady_clock::now();
        int status = GRAPH_GRAPH_OK;
        landmarks_ = api_.landmarks_create(&args, &status);
        setup.index_milliseconds = elapsed_ms(started);
        if (progress) std::fprintf(stderr, "\n");
        if (landmarks_ == nullptr) {
            message = "cannot build the landmark index (status " + std::to_string(status) + ")";
            return false;
        }
        setup.have_index = true;
        setup.index_info.size = sizeof setup.index_info;
        api_.landmarks_get_info(landmarks_, &setup.index_info);
    }
    if (uses_shortcuts(request.method) && !build_shortcuts(network, request, setup, message, show_progress)) {
        return false;
    }
    const bool want_bound = request.method == route_method::astar || request.method == route_method::automatic;
    if (want_bound && !network.has_coordinate.empty()) {
        uint64_t node_slots = 0;
        api_.get_graph_data(graph_, nullptr, &node_slots, nullptr, nullptr, nullptr);
        bound_.xyz.assign(node_slots * 3, 0);
        for (uint32_t dimacs = 1; dimacs < graph_id_.size(); ++dimacs) {
            const double lat = network.y[dimacs] * (M_PI / 180 / 1e6);
            const double lon = network.x[dimacs] * (M_PI / 180 / 1e6);
            double* p = &bound_.xyz[size_t{graph_id_[dimacs]} * 3];
            p[0] = kEarthRadiusMetres * std::cos(lat) * std::cos(lon);
            p[1] = kEarthRadiusMetres * std::cos(lat) * std::sin(lon);
            p[2] = kEarthRadiusMetres * std::sin(lat);
        }
        bound_.cost_per_metre = bound_factor(network, request);
        have_bound_ = true;
        setup.have_bound = true;
        setup.bound_cost_per_metre = bound_.cost_per_metre;
    } else if (request.method == route_method::astar) {
        message = "--method astar needs coordinates (--coords FILE.co)";
        return false;
    }
    return true;
}

// The layout follows the network's shape alone, so it is customized first
// for the arcs' own weights; class factors (--scale, --avoid) are then a
// profile customized over the same layout, as a host that serves several
// profiles from one layout customizes each, and only that customization is
// kept for the runs, whose scale must equal it.
bool router::build_shortcuts(const road_network& network, const route_request& request, method_setup& setup,
                             std::string& message, bool show_progress) {
    graph_graph_shortcuts_args_t args{};
    args.size = sizeof args;
    args.graph = graph_;
    const bool progress = show_progress && isatty(STDERR_FILENO) && network.arcs.size() >= 100000;
    if (progress) args.progress_fn = show_shortcut_progress;
    int status = GRAPH_GRAPH_OK;
    shortcuts_ = api_.shortcuts_create(&args, &status);
    if (progress) std::fprintf(stderr, "\n");
    if (shortcuts_ == nullptr) {
        message = "cannot build the shortcut index (status " + std::to_string(status) + ")";
        return false;
    }
    setup.have_shortcuts = true;
    setup.shortcuts_info.size = sizeof setup.shortcuts_info;
    api_.shortcuts_get_info(shortcuts_, &setup.shortcuts_info);
    if (!request.use_type_scale) return true;

    graph_graph_shortcuts_customize_args_t profile{};
    profile.size = sizeof profile;
    profile.type_cost_scale = request.type_scale.data();
    graph_graph_shortcuts_t* customized = api_.shortcuts_customize(shortcuts_, &profile, &status);
    if (customized == nullptr) {
        message = "cannot customize the shortcut index for the class factors (status " + std::to_string(status) + ")";
        return false;
    }
    api_.shortcuts_destroy(shortcuts_);
    shortcuts_ = customized;
    setup.have_profile = true;
    setup.profile_info.size = sizeof setup.profile_info;
    api_.shortcuts_get_info(shortcuts_, &setup.profile_info);
    return true;
}

int64_t router::coordinate_potential(void* user, uint32_t node) {
    const coordinate_bound& bound = *static_cast<const coordinate_bound*>(user);
    if (size_t{node} * 3 >= bound.xyz.size()) return 0;
    const double* p = &bound.xyz[size_t{node} * 3];
    const double dx = p[0] - bound.target[0];
    const double dy = p[1] - bound.target[1];
    const double dz = p[2] - bound.target[2];
    return static_cast<int64_t>(std::floor(std::sqrt(dx * dx + dy * dy + dz * dz) * bound.cost_per_metre));
}

bool router::run(const route_request& request, const std::vector<uint32_t>& starts, uint32_t target,
                 graph_graph_route_report_t& report, graph_graph_query_node_t** result, double& microseconds,
                 std::string& message) {
    graph_graph_query_args_t args{};
    args.start_nodes = starts.data();
    args.start_count = starts.size();
    args.max_cost = request.max_cost;
    args.type_cost_scale = request.use_type_scale ? request.type_scale.data() : nullptr;
    args.reverse = request.reverse ? 1 : 0;
    report = graph_graph_route_report_t{};
    report.size = sizeof report;
    if (request.method == route_method::full || target == 0) {
        const auto started = std::chrono::steady_clock::now();
        api_.query_run(query_, &args, result);
        microseconds = elapsed_ms(started) * 1000;
        report.method = kFullSearch;
        return true;
    }
    graph_graph_route_args_t route{};
    route.size = sizeof route;
    route.run = &args;
    route.target_nodes = &target;
    route.target_count = 1;
    switch (request.method) {
        case route_method::dijkstra:
            route.method = GRAPH_GRAPH_ROUTE_DIJKSTRA;
            break;
        case route_method::astar:
            route.method = GRAPH_GRAPH_ROUTE_POTENTIAL;
            break;
        case route_method::landmarks:
            route.method = GRAPH_GRAPH_ROUTE_LANDMARKS;
            break;
        case route_method::bidirectional:
            route.method = GRAPH_GRAPH_ROUTE_BIDIRECTIONAL;
            break;
        case route_method::shortcuts:
            route.method = GRAPH_GRAPH_ROUTE_SHORTCUTS;
            break;
        default:
            route.method = GRAPH_GRAPH_ROUTE_AUTO;
            break;
    }
    if (uses_index(request.method)) route.landmarks = landmarks_;
    if (uses_shortcuts(request.method)) route.shortcuts = shortcuts_;
    // AUTO gets the coordinate bound too: should the index ever not serve,
    // it then falls back to A* rather than to plain Dijkstra.
    if (have_bound_ && (request.method == route_method::astar || request.method == route_method::automatic)) {
        for (int k = 0; k < 3; ++k) bound_.target[k] = bound_.xyz[size_t{target} * 3 + k];
        route.potential_fn = coordinate_potential;
        route.potential_user = &bound_;
    }
    const auto started = std::chrono::steady_clock::now();
    const int status = api_.query_run_route(query_, &route, &report, result);
    microseconds = elapsed_ms(started) * 1000;
    if (status != GRAPH_GRAPH_OK) {
        message = run_error(status);
        return false;
    }
    // The host builds its index right after the graph and never changes the
    // graph afterwards; a stale index means the two no longer belong
    // together, and every later route would quietly lose its speed.
    if (report.fallback == GRAPH_GRAPH_FALLBACK_STALE_INDEX) {
        message = std::string(request.method == route_method::shortcuts ? "the shortcut index" : "the landmark index") +
                  " no longer matches the graph (the graph gained arcs after the index was built); the route was "
                  "searched without it. Rebuild the index";
        return false;
    }
    return true;
}

bool router::route(const route_request& request, route_answer& answer, std::string& message) {
    answer = route_answer{};
    std::vector<uint32_t> starts;
    for (const uint32_t id : request.starts) starts.push_back(graph_id_[id]);
    const uint32_t target = request.target != 0 ? graph_id_[request.target] : 0;
    graph_graph_route_report_t report{};
    graph_graph_query_node_t* result = nullptr;
    if (!run(request, starts, target, report, &result, answer.query_microseconds, message)) return false;
    answer.method_used = report.method;
    answer.fallback = report.fallback;

    graph_graph_edge_t* edges = nullptr;
    uint64_t node_slots = 0;
    api_.get_graph_data(graph_, nullptr, &node_slots, &edges, nullptr, nullptr);
    answer.reached_cost.assign(graph_id_.size(), -1);
    for (uint32_t dimacs = 1; dimacs < graph_id_.size(); ++dimacs) {
        const graph_graph_query_node_t& record = result[graph_id_[dimacs]];
        if (record.origin == 0) continue;
        // Records are packed (20 bytes apart): read the cost by value, never
        // bind a reference to it.
        const int64_t cost = record.cost;
        answer.reached_cost[dimacs] = cost;
        ++answer.reached_count;
        if (cost > answer.farthest_cost) answer.farthest_cost = cost;
    }
    // A full search settles every node it reaches.
    answer.settled = report.method == kFullSearch ? answer.reached_count : report.settled;
    answer.run_reached = report.method == kFullSearch ? answer.reached_count : report.reached;
    if (request.target == 0) return true;
    uint32_t node = target;
    if (result[node].origin == 0) return true;
    answer.reached_target = true;
    answer.cost = result[node].cost;
    answer.origin = dimacs_id_[result[node].origin];
    // Walk back along the entering edges to the start node. A route visits
    // no node twice, so a longer walk would be a loop in the records.
    std::vector<uint32_t> walk{request.target};
    while (result[node].via_edge != 0) {
        const graph_graph_edge_t& edge = edges[result[node].via_edge];
        if (edge.directed) {
            node = request.reverse ? edge.to : edge.from;
        } else {
            node = edge.from == node ? edge.to : edge.from;
        }
        walk.push_back(dimacs_id_[node]);
        if (walk.size() > graph_id_.size()) {
            message = "the route's records loop: the plug-in left a broken path";
            return false;
        }
    }
    // A forward search found start..target; a reverse one found the arcs
    // leading from the target to the start, which is already travel order.
    if (!request.reverse) std::reverse(walk.begin(), walk.end());
    answer.route = walk;
    answer.hops = static_cast<uint32_t>(walk.size() - 1);
    return true;
}

bool router::time_route(const route_request& request, uint32_t start, uint32_t target, timed_route& timed,
                        std::string& message) {
    const std::vector<uint32_t> starts{graph_id_[start]};
    const uint32_t node = graph_id_[target];
    graph_graph_route_report_t report{};
    graph_graph_query_node_t* result = nullptr;
    if (!run(request, starts, node, report, &result, timed.microseconds, message)) return false;
    timed.method_used = report.method;
    timed.fallback = report.fallback;
    timed.reached_target = result[node].origin != 0;
    if (timed.reached_target) timed.cost = result[node].cost;
    if (report.method != kFullSearch) {
        timed.settled = report.settled;
    } else {
        // Counted after the clock stopped: the full search reports no count.
        uint64_t node_slots = 0;
        api_.get_graph_data(graph_, nullptr, &node_slots, nullptr, nullptr, nullptr);
        timed.settled = 0;
        for (uint64_t n = 1; n < node_slots; ++n) timed.settled += result[n].origin != 0;
    }
    return true;
}

bool router::table(const route_request& request, const std::vector<uint32_t>& sources,
                   const std::vector<uint32_t>& targets, uint32_t threads, bool show_progress, table_answer& answer,
                   std::string& message) {
    answer = table_answer{};
    std::vector<uint32_t> starts;
    std::vector<uint32_t> ends;
    for (const uint32_t id : sources) starts.push_back(graph_id_[id]);
    for (const uint32_t id : targets) ends.push_back(graph_id_[id]);
    graph_graph_query_args_t run{};
    run.start_nodes = starts.data();
    run.start_count = starts.size();
    run.max_cost = request.max_cost;
    run.type_cost_scale = request.use_type_scale ? request.type_scale.data() : nullptr;
    run.reverse = request.reverse ? 1 : 0;
    answer.costs.assign(starts.size() * ends.size(), GRAPH_GRAPH_TABLE_UNREACHED);
    graph_graph_table_args_t args{};
    args.size = sizeof args;
    args.thread_count = threads;
    args.graph = graph_;
    args.run = &run;
    args.target_nodes = ends.data();
    args.target_count = ends.size();
    args.landmarks = landmarks_;
    args.shortcuts = shortcuts_;
    args.costs = answer.costs.data();
    // Only a person watching a terminal wants the bar, and only when a table
    // takes long enough to wait for; output that is kept or compared never
    // gets it.
    table_progress progress;
    const bool bar = show_progress && isatty(STDERR_FILENO) && starts.size() >= 64;
    if (bar) {
        args.progress_fn = show_table_progress;
        args.progress_user = &progress;
    }
    answer.report.size = sizeof answer.report;
    const auto started = std::chrono::steady_clock::now();
    const int status = api_.table_run(&args, &answer.report);
    answer.milliseconds = elapsed_ms(started);
    if (bar) std::fprintf(stderr, "\n");
    if (status != GRAPH_GRAPH_OK) {
        message = "the plug-in refused the table (status " + std::to_string(status) + ")";
        return false;
    }
    return true;
}

bool router::batch(const route_request& request, const std::vector<uint32_t>& pairs, uint32_t threads,
                   batch_answer& answer, std::string& message) {
    answer = batch_answer{};
    std::vector<uint32_t> nodes;
    nodes.reserve(pairs.size());
    for (const uint32_t id : pairs) nodes.push_back(graph_id_[id]);
    graph_graph_query_args_t run{};
    run.max_cost = request.max_cost;
    run.type_cost_scale = request.use_type_scale ? request.type_scale.data() : nullptr;
    run.reverse = request.reverse ? 1 : 0;
    graph_graph_batch_args_t args{};
    args.size = sizeof args;
    args.thread_count = threads;
    args.graph = graph_;
    args.run = &run;
    args.pairs = nodes.data();
    args.pair_count = nodes.size() / 2;
    answer.with_index = uses_index(request.method) && landmarks_ != nullptr;
    args.landmarks = answer.with_index ? landmarks_ : nullptr;
    answer.with_shortcuts = uses_shortcuts(request.method) && shortcuts_ != nullptr;
    args.shortcuts = answer.with_shortcuts ? shortcuts_ : nullptr;
    int status = GRAPH_GRAPH_OK;
    const auto started = std::chrono::steady_clock::now();
    graph_graph_batch_t* done = api_.batch_run(&args, &status);
    answer.milliseconds = elapsed_ms(started);
    if (done == nullptr || status != GRAPH_GRAPH_OK) {
        api_.batch_destroy(done);
        message = "the plug-in refused the route batch (status " + std::to_string(status) + ")";
        return false;
    }
    graph_graph_batch_result_t result{};
    result.size = sizeof result;
    api_.batch_get_result(done, &result);
    answer.workers = result.workers;
    answer.costs.assign(result.costs, result.costs + result.pairs_done);
    api_.batch_destroy(done);
    return true;
}

void router::release() {
    // The indexes go before the graph they were built over.
    if (shortcuts_ != nullptr) api_.shortcuts_destroy(shortcuts_);
    if (landmarks_ != nullptr) api_.landmarks_destroy(landmarks_);
    if (query_ != nullptr) api_.query_destroy(query_);
    if (graph_ != nullptr) api_.destroy(graph_);
    landmarks_ = nullptr;
    shortcuts_ = nullptr;
    query_ = nullptr;
    graph_ = nullptr;
    have_bound_ = false;
}

void print_setup(const method_setup& setup, FILE* out) {
    if (setup.have_index) {
        const graph_graph_landmarks_info_t& info = setup.index_info;
        std::fprintf(out, "landmarks: %u, %u direction%s, %.1f MB beside the graph's %.1f MB, built in %.1f ms\n",
                     info.landmark_count, info.directions, info.directions == 1 ? "" : "s", double(info.bytes) / 1e6,
                     double(info.graph_bytes) / 1e6, setup.index_milliseconds);
    }
    if (setup.have_shortcuts) {
        const graph_graph_shortcuts_info_t& info = setup.shortcuts_info;
        std::fprintf(out,
                     "shortcuts: %" PRIu64 " node pairs (arcs and shortcuts), tree height %u, %.1f MB beside the "
                     "graph's %.1f MB; order %.1f ms, layout %.1f ms, customized in %.1f ms\n",
                     info.shortcut_count, info.tree_height, double(info.bytes) / 1e6, double(info.graph_bytes) / 1e6,
                     double(info.order_nanoseconds) / 1e6, double(info.layout_nanoseconds) / 1e6,
                     double(info.customize_nanoseconds) / 1e6);
    }
    if (setup.have_profile) {
        std::fprintf(out, "shortcut profile: the class factors customized over the same layout in %.1f ms\n",
                     double(setup.profile_info.customize_nanoseconds) / 1e6);
    }
    if (setup.have_bound) {
        std::fprintf(out, "a* bound: %.4f cost per metre of straight line (chord)\n", setup.bound_cost_per_metre);
    }
}

const char* table_method_name(uint32_t method) {
    switch (method) {
        case GRAPH_GRAPH_TABLE_FROM_SOURCES:
            return "from sources (one search per source)";
        case GRAPH_GRAPH_TABLE_FROM_TARGETS:
            return "from targets (one search per target against the arcs)";
        case GRAPH_GRAPH_TABLE_LANDMARKS:
            return "landmarks (one landmark search per pair)";
        case GRAPH_GRAPH_TABLE_SHORTCUTS:
            return "shortcuts (the targets' climbs kept once, one climb per source against them)";
        default:
            return "unknown";
    }
}

void print_network(const road_network& network, double build_milliseconds, FILE* out) {
    std::fprintf(out, "network: %u nodes, %zu arcs, %zu road classes, built in %.1f ms\n", network.node_count,
                 network.arcs.size(), network.class_names.empty() ? size_t{0} : network.class_names.size() - 1,
                 build_milliseconds);
}

void print_answer(const route_request& request, const route_answer& answer, FILE* out) {
    std::fprintf(out, "search: %s from", request.reverse ? "reverse" : "forward");
    for (const uint32_t id : request.starts) std::fprintf(out, " %u", id);
    if (request.max_cost > 0) {
        std::fprintf(out, ", cost limit %" PRId64 "\n", request.max_cost);
    } else {
        std::fprintf(out, ", no cost limit\n");
    }
    std::fprintf(out, "method: %s\n", method_used_name(answer.method_used));
    if (answer.method_used == kFullSearch) {
        std::fprintf(out, "reached: %" PRIu64 " nodes, farthest at cost %" PRId64 "\n", answer.reached_count,
                     answer.farthest_cost);
    } else {
        std::fprintf(out, "settled: %" PRIu64 " nodes\nreached: %" PRIu64 " nodes\n", answer.settled,
                     answer.run_reached);
    }
    std::fprintf(out, "query time: %.1f us\n", answer.query_microseconds);
    if (request.target == 0) return;
    if (!answer.reached_target) {
        if (request.max_cost > 0) {
            std::fprintf(out, "target %u was not reached within the cost limit %" PRId64 "\n", request.target,
                         request.max_cost);
        } else {
            std::fprintf(out, "target %u was not reached: no path leads there\n", request.target);
        }
        return;
    }
    std::fprintf(out, "route:");
    for (const uint32_t id : answer.route) std::fprintf(out, " %u", id);
    std::fprintf(out, "\ncost: %" PRId64 "\nhops: %u\n", answer.cost, answer.hops);
}

}  // namespace graph_route
