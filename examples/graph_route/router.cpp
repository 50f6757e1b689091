#include "router.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>

namespace graph_route {
namespace {

// Nodes per merge; the edges of a batch are those whose higher endpoint
// lies in it, so every edge names nodes that exist by its batch.
constexpr uint32_t kBatchNodes = 65536;

double elapsed_ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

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
            const bool clash = (!from_here && edge.from >= low && edge.from < high) ||
                               (!to_here && edge.to >= low && edge.to < high);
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
        if (!deferred.empty()) api_.add_graph(graph_, nullptr, 0, nullptr, 0, deferred.data(), deferred.size(), nullptr, 0);
        if (progress) std::fprintf(stderr, "\rbuilding graph: %3u%%", (b + 1) * 100 / batches);
    }
    if (progress) std::fprintf(stderr, "\n");
    build_milliseconds_ = elapsed_ms(started);
    graph_graph_query_create_args_t query_args{graph_};
    query_ = api_.query_create(&query_args);
}

route_answer router::route(const route_request& request) {
    route_answer answer;
    answer.build_milliseconds = build_milliseconds_;
    std::vector<uint32_t> starts;
    for (const uint32_t id : request.starts) starts.push_back(graph_id_[id]);

    graph_graph_query_args_t args{};
    args.start_nodes = starts.data();
    args.start_count = starts.size();
    args.max_cost = request.max_cost;
    args.type_cost_scale = request.use_type_scale ? request.type_scale.data() : nullptr;
    args.reverse = request.reverse ? 1 : 0;
    graph_graph_query_node_t* result = nullptr;
    const auto started = std::chrono::steady_clock::now();
    api_.query_run(query_, &args, &result);
    answer.query_microseconds = elapsed_ms(started) * 1000;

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
    if (request.target == 0) return answer;
    uint32_t node = graph_id_[request.target];
    if (result[node].origin == 0) return answer;
    answer.reached_target = true;
    answer.cost = result[node].cost;
    answer.origin = dimacs_id_[result[node].origin];
    // Walk back along the entering edges to the start node.
    std::vector<uint32_t> walk{request.target};
    while (result[node].via_edge != 0) {
        const graph_graph_edge_t& edge = edges[result[node].via_edge];
        if (edge.directed) {
            node = request.reverse ? edge.to : edge.from;
        } else {
            node = edge.from == node ? edge.to : edge.from;
        }
        walk.push_back(dimacs_id_[node]);
    }
    // A forward search found start..target; a reverse one found the arcs
    // leading from the target to the start, which is already travel order.
    if (!request.reverse) std::reverse(walk.begin(), walk.end());
    answer.route = walk;
    answer.hops = static_cast<uint32_t>(walk.size() - 1);
    return answer;
}

void router::release() {
    if (query_ != nullptr) api_.query_destroy(query_);
    if (graph_ != nullptr) api_.destroy(graph_);
    query_ = nullptr;
    graph_ = nullptr;
}

void print_answer(const road_network& network, const route_request& request, const route_answer& answer, FILE* out) {
    std::fprintf(out, "network: %u nodes, %zu arcs, %zu road classes, built in %.1f ms\n", network.node_count,
                 network.arcs.size(), network.class_names.empty() ? size_t{0} : network.class_names.size() - 1,
                 answer.build_milliseconds);
    std::fprintf(out, "search: %s from", request.reverse ? "reverse" : "forward");
    for (const uint32_t id : request.starts) std::fprintf(out, " %u", id);
    if (request.max_cost > 0) {
        std::fprintf(out, ", cost limit %" PRId64 "\n", request.max_cost);
    } else {
        std::fprintf(out, ", no cost limit\n");
    }
    std::fprintf(out, "reached: %" PRIu64 " nodes, farthest at cost %" PRId64 "\n", answer.reached_count,
                 answer.farthest_cost);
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
