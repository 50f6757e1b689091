// Builds a road network into a graph of the plug-in and answers route
// requests with its queries: the full search, or a route run with one of the
// plug-in's point-to-point methods.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "graph_api.h"
#include "road_network.h"

namespace graph_route {

// How a request is searched. `full` is the plain multi-source search over the
// whole reach (the picture of how far the starts get); the others are route
// runs that stop at the target.
enum class route_method { full, dijkstra, astar, landmarks, bidirectional, shortcuts, automatic };

// Parses a --method word; false when it is none of them.
bool parse_route_method(const std::string& word, route_method& method);
const char* route_method_word(route_method method);
// What a route run reports it used (report.method), in words.
const char* method_used_name(uint32_t method);
// Why a route run did not use the index or bound that `asked` wanted, in
// words.
const char* fallback_name(uint32_t fallback, route_method asked);

struct route_request {
    std::vector<uint32_t> starts;  // DIMACS ids
    uint32_t target = 0;           // 0: none, report the reach only
    int64_t max_cost = 0;          // 0: no limit
    bool reverse = false;
    bool use_type_scale = false;
    std::vector<int64_t> type_scale;  // 256 factors, 16.16 fixed point
    route_method method = route_method::full;
};

// Marks an answer of the full search in route_answer::method_used.
constexpr uint32_t kFullSearch = UINT32_MAX;

struct route_answer {
    bool reached_target = false;
    int64_t cost = 0;
    uint32_t hops = 0;
    uint32_t origin = 0;                // the start node the route begins at
    std::vector<uint32_t> route;        // DIMACS ids in travel order
    std::vector<int64_t> reached_cost;  // by DIMACS id, -1 when unreached
    uint64_t reached_count = 0;
    int64_t farthest_cost = 0;
    double query_microseconds = 0;
    uint32_t method_used = kFullSearch;  // GRAPH_GRAPH_ROUTE_* for a route run
    uint32_t fallback = GRAPH_GRAPH_FALLBACK_NONE;
    uint64_t settled = 0;
    // Nodes the route run gave a record, its backward half included, which
    // leaves no records in the result table (reached_count counts those).
    uint64_t run_reached = 0;
};

// One route of a batch, without the per-node tables of a route_answer.
struct timed_route {
    double microseconds = 0;
    uint32_t method_used = kFullSearch;
    uint32_t fallback = GRAPH_GRAPH_FALLBACK_NONE;
    uint64_t settled = 0;
    bool reached_target = false;
    int64_t cost = 0;  // when reached
};

// A distance table: the cost from every source to every target.
struct table_answer {
    std::vector<int64_t> costs;  // row per source; GRAPH_GRAPH_TABLE_UNREACHED when not reached
    graph_graph_table_report_t report{};
    double milliseconds = 0;
};

// A batch of routes run side by side on worker threads.
struct batch_answer {
    std::vector<int64_t> costs;  // per pair; GRAPH_GRAPH_TABLE_UNREACHED when not reached
    uint32_t workers = 0;
    bool with_index = false;      // the landmark index
    bool with_shortcuts = false;  // the shortcut index
    double milliseconds = 0;
};

// What the route methods were given, for the report.
struct method_setup {
    bool have_index = false;
    graph_graph_landmarks_info_t index_info{};
    double index_milliseconds = 0;
    bool have_bound = false;
    double bound_cost_per_metre = 0;  // the A* bound's factor, per metre of chord
    // The shortcut index as laid out and customized for the arcs' own
    // weights, and its customization for the class factors of --scale and
    // --avoid when they are given (have_profile).
    bool have_shortcuts = false;
    graph_graph_shortcuts_info_t shortcuts_info{};
    bool have_profile = false;
    graph_graph_shortcuts_info_t profile_info{};
};

// What --change did to the graph, and how its indexes were brought up to
// date (have_*: the index exists).
struct change_report {
    uint32_t added = 0;
    uint32_t removed = 0;
    bool have_landmarks = false;
    graph_graph_index_update_report_t landmarks{};
    bool have_shortcuts = false;
    graph_graph_index_update_report_t shortcuts{};
    graph_graph_shortcuts_info_t shortcuts_info{};  // after the update
};

class router {
  public:
    explicit router(const graph_api& api) : api_(api) {}
    router(const router&) = delete;
    router& operator=(const router&) = delete;
    ~router() { release(); }

    // Adds the network's nodes (DIMACS id as source identifier) and arcs
    // (road class as edge type) with the plug-in's merge, in batches.
    void build(const road_network& network, bool show_progress);

    // Readies what `request.method` needs under the request's scale: the
    // landmark index (landmarks, bidirectional, auto), the shortcut index
    // (shortcuts, auto) and the coordinate bound (astar; auto too when the
    // network has coordinates). False with a message when it cannot.
    bool prepare(const road_network& network, const route_request& request, method_setup& setup, std::string& message,
                 bool show_progress);

    // False with a message when the plug-in refused the run.
    bool route(const route_request& request, route_answer& answer, std::string& message);
    // Runs one route with the request's method, scale, limit and direction
    // from `start` to `target` (DIMACS ids), timing only the search.
    bool time_route(const route_request& request, uint32_t start, uint32_t target, timed_route& timed,
                    std::string& message);
    // The table from `sources` to `targets` (DIMACS ids) under the request's
    // scale, limit and direction, on `threads` workers (0: one per
    // processor), with the indexes prepare built.
    bool table(const route_request& request, const std::vector<uint32_t>& sources, const std::vector<uint32_t>& targets,
               uint32_t threads, bool show_progress, table_answer& answer, std::string& message);
    // Routes every pair (source, target; DIMACS ids, two per pair) on
    // `threads` workers, with the indexes the request's method uses.
    bool batch(const route_request& request, const std::vector<uint32_t>& pairs, uint32_t threads, batch_answer& answer,
               std::string& message);
    // Adds `count` undirected edges between random nodes (drawn from
    // `state`), each at half the cost the request's method finds between
    // its ends (ends with no route are drawn again), removes `count` random
    // edges, and brings the indexes up to date. False with a message when
    // the plug-in refuses.
    bool change(const route_request& request, uint32_t count, uint64_t& state, change_report& report,
                std::string& message);
    void release();
    double build_milliseconds() const { return build_milliseconds_; }

  private:
    struct coordinate_bound {
        std::vector<double> xyz;  // points on a sphere of the earth's radius, 3 per graph id, in metres
        double cost_per_metre = 0;
        double target[3] = {0, 0, 0};
    };
    static int64_t coordinate_potential(void* user, uint32_t node);
    bool build_shortcuts(const road_network& network, const route_request& request, method_setup& setup,
                         std::string& message, bool show_progress);

    // Runs the request on the query; the result table in *result.
    bool run(const route_request& request, const std::vector<uint32_t>& starts, uint32_t target,
             graph_graph_route_report_t& report, graph_graph_query_node_t** result, double& microseconds,
             std::string& message);

    const graph_api& api_;
    graph_graph_t* graph_ = nullptr;
    graph_graph_query_t* query_ = nullptr;
    graph_graph_landmarks_t* landmarks_ = nullptr;
    // Customized for the request's class factors: the costs every run uses.
    graph_graph_shortcuts_t* shortcuts_ = nullptr;
    coordinate_bound bound_;
    bool have_bound_ = false;
    std::vector<uint32_t> graph_id_;   // by DIMACS id
    std::vector<uint32_t> dimacs_id_;  // by graph id
    double build_milliseconds_ = 0;
};

void print_network(const road_network& network, double build_milliseconds, FILE* out);
void print_answer(const route_request& request, const route_answer& answer, FILE* out);
void print_setup(const method_setup& setup, FILE* out);
// What a table reports it used (report.method), in words.
const char* table_method_name(uint32_t method);

}  // namespace graph_route
