// Builds a road network into a graph of the plug-in and answers route
// requests with its queries.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "graph_api.h"
#include "road_network.h"

namespace graph_route {

struct route_request {
    std::vector<uint32_t> starts;  // DIMACS ids
    uint32_t target = 0;           // 0: none, report the reach only
    int64_t max_cost = 0;          // 0: no limit
    bool reverse = false;
    bool use_type_scale = false;
    std::vector<int64_t> type_scale;  // 256 factors, 16.16 fixed point
};

struct route_answer {
    bool reached_target = false;
    int64_t cost = 0;
    uint32_t hops = 0;
    uint32_t origin = 0;           // the start node the route begins at
    std::vector<uint32_t> route;   // DIMACS ids in travel order
    std::vector<int64_t> reached_cost;  // by DIMACS id, -1 when unreached
    uint64_t reached_count = 0;
    int64_t farthest_cost = 0;
    double query_microseconds = 0;
    double build_milliseconds = 0;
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
    route_answer route(const route_request& request);
    void release();

private:
    const graph_api& api_;
    graph_graph_t* graph_ = nullptr;
    graph_graph_query_t* query_ = nullptr;
    std::vector<uint32_t> graph_id_;  // by DIMACS id
    std::vector<uint32_t> dimacs_id_;  // by graph id
    double build_milliseconds_ = 0;
};

void print_answer(const road_network& network, const route_request& request, const route_answer& answer, FILE* out);

}  // namespace graph_route
