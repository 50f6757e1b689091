// This library, through its public C interface only.
#include <algorithm>
#include <vector>

#include "bench/peers/libraries.h"
#include "graph/graph.h"

namespace peers {
namespace {

graph_graph_edge_t edge_record(const arc& a, bool directed) {
    // Value initialisation leaves every field that is not set below at zero.
    graph_graph_edge_t record{};
    record.directed = directed ? 1u : 0u;
    record.from = a.from + 1;  // identifiers start at 1; 0 means none
    record.to = a.to + 1;
    record.cost = a.cost;
    return record;
}

// Sum of the reached records' costs. Full searches reach most of the graph,
// so the whole table is read.
checksum table_checksum(const graph_graph_query_node_t* result, const workload& w, uint64_t* relaxed) {
    checksum sum;
    // The result table is indexed by identifier, so slots 1..node_count are workload nodes
    // 0..node_count-1, and origin 0 marks an unreached node.
    for (uint32_t v = 1; v <= w.node_count; ++v) {
        if (result[v].origin == 0) continue;
        sum.add(result[v].cost);
        // Adds the out-degree of each reached node from the CSR offsets. Identifier v is workload
        // node v-1, whose arcs run from offsets[v-1] to offsets[v]. Example: offsets {0,3,5} give
        // identifier 1 three arcs.
        if (relaxed != nullptr) *relaxed += w.offsets[v] - w.offsets[v - 1];
    }
    return sum;
}

// A limited search reaches ~1,000 nodes; reading the whole table would cost
// more than the search. Every reached node hangs off the source through
// reached nodes along out-arcs, so a walk over those finds them all.
class reach_walk {
  public:
    explicit reach_walk(const workload& w) : w_(w), seen_(w.node_count, 0) {}
    checksum operator()(const graph_graph_query_node_t* result, uint32_t source, uint64_t& relaxed) {
        // A new stamp per walk turns the seen_ marks of earlier walks stale, so seen_ never needs
        // clearing.
        ++stamp_;
        checksum sum;
        // The source is counted without checking its origin, since the search starts there.
        stack_.assign(1, source);
        seen_[source] = stamp_;
        while (!stack_.empty()) {
            const uint32_t v = stack_.back();
            stack_.pop_back();
            // result is indexed by identifier, hence v + 1. relaxed gains v's out-degree, as in
            // table_checksum.
            sum.add(result[v + 1].cost);
            relaxed += w_.offsets[v + 1] - w_.offsets[v];
            // Arcs from offsets[v] to offsets[v+1] are v's out-arcs in w_.arcs. A target is
            // followed only when the search reached it and this walk has not visited it yet.
            for (uint32_t k = w_.offsets[v]; k < w_.offsets[v + 1]; ++k) {
                const uint32_t t = w_.arcs[k].to;
                if (seen_[t] == stamp_ || result[t + 1].origin == 0) continue;
                seen_[t] = stamp_;
                stack_.push_back(t);
            }
        }
        return sum;
    }

  private:
    const workload& w_;
    // Holds, for each workload node, the stamp of the last walk that saw it.
    std::vector<uint32_t> seen_;
    std::vector<uint32_t> stack_;
    uint32_t stamp_ = 0;
};

checksum full_search(graph_graph_query_t* query, uint32_t source, const workload& w, stopwatch* clock,
                     uint64_t* relaxed) {
    // Identifiers are workload indices plus one.
    const uint32_t start = source + 1;
    graph_graph_query_args_t args{};
    args.start_nodes = &start;
    args.start_count = 1;
    graph_graph_query_node_t* result = nullptr;
    if (clock != nullptr) clock->start();
    graph_graph_query_run(query, &args, &result);
    if (clock != nullptr) clock->stop();
    // The table is read after the clock stops, so the checksum is not timed.
    return table_checksum(result, w, relaxed);
}

// Input of a build, made before it so that a memory baseline holds it: the
// workload's arcs as edge records (one directed edge per arc, or, in the
// undirected form, one edge per link, undirected where its arcs pair up),
// room for the edges' identifiers, and one batch of node records.
struct build_input {
    std::vector<graph_graph_edge_t> records;
    // edge_ids[i] receives the identifier of records[i], which is per link in the undirected form
    // and per arc otherwise; removal indexes it the same way.
    std::vector<uint32_t> edge_ids;
    std::vector<graph_graph_node_t> node_batch;
    std::vector<uint32_t> node_ids;

    // node_batch holds kBatch empty node records that are reused for every batch; node_ids
    // receives the identifiers of one batch.
    build_input(const workload& w, bool undirected) : node_batch(kBatch, graph_graph_node_t{}), node_ids(kBatch) {
        if (undirected) {
            records.reserve(w.links.size());
            // Each edge takes the endpoints of its link's first arc and is directed only when the
            // link has no second arc.
            for (const link& l : w.links) records.push_back(edge_record(w.arcs[l.first], l.second < 0));
        } else {
            records.reserve(w.arcs.size());
            for (const arc& a : w.arcs) records.push_back(edge_record(a, true));
        }
        edge_ids.resize(records.size());
    }
};

// Creates the graph and adds the nodes, then the edges, in batches. Null,
// with the reason in `note`, when node identifiers are not issued in order.
graph_graph_t* build_graph(const workload& w, build_input& in, char (&note)[96]) {
    const graph_graph_create_args_t create{0, 0};
    graph_graph_t* graph = graph_graph_create(&create);
    // Nodes are added in batches of at most kBatch.
    for (uint32_t done = 0; done < w.node_count;) {
        const auto count = static_cast<uint32_t>(std::min<size_t>(kBatch, w.node_count - done));
        graph_graph_add_nodes(graph, in.node_batch.data(), count, in.node_ids.data(), sizeof(uint32_t));
        // Each batch must come back as identifiers done+1..done+count, checked at both ends,
        // because the edge records use workload index plus one. Example: with done 2000 and count
        // 1000, the batch must span 2001 to 3000.
        if (in.node_ids[0] != done + 1 || in.node_ids[count - 1] != done + count) {
            std::snprintf(note, sizeof note, "node identifiers not issued in order");
            // The partial graph is destroyed, so a null return leaves the caller nothing to free.
            graph_graph_destroy(graph);
            return nullptr;
        }
        done += count;
    }
    for (size_t done = 0; done < in.records.size();) {
        const size_t count = std::min(kBatch, in.records.size() - done);
        // The identifiers land directly in edge_ids at the records' own offset.
        graph_graph_add_edges(graph, in.records.data() + done, count, in.edge_ids.data() + done, sizeof(uint32_t));
        done += count;
    }
    return graph;
}

checksum limited_search(graph_graph_query_t* query, const workload& w, size_t i, reach_walk& walk, stopwatch& clock,
                        uint64_t& relaxed) {
    const uint32_t start = w.limited_sources[i] + 1;
    graph_graph_query_args_t args{};
    args.start_nodes = &start;
    args.start_count = 1;
    // The limit bounds the search; the reach walk then reads only the reached nodes instead of the
    // whole table.
    args.max_cost = w.limits[i];
    graph_graph_query_node_t* result = nullptr;
    clock.start();
    graph_graph_query_run(query, &args, &result);
    clock.stop();
    // The walk takes the workload index and converts it to an identifier itself.
    return walk(result, w.limited_sources[i], relaxed);
}

class ours_limited final : public limited_searcher {
  public:
    // Takes ownership of graph and creates the single query that every search uses.
    ours_limited(const workload& w, graph_graph_t* graph) : w_(w), walk_(w), graph_(graph) {
        const graph_graph_query_create_args_t query_args{graph};
        query_ = graph_graph_query_create(&query_args);
    }
    ~ours_limited() override {
        // The query is destroyed before the graph it was created on.
        graph_graph_query_destroy(query_);
        graph_graph_destroy(graph_);
    }
    // A copy would destroy the same query and graph twice.
    ours_limited(const ours_limited&) = delete;
    ours_limited& operator=(const ours_limited&) = delete;

    checksum limited(size_t i, stopwatch& clock) override {
        return limited_search(query_, w_, i, walk_, clock, relaxed_);
    }

  private:
    const workload& w_;
    reach_walk walk_;
    graph_graph_t* graph_;
    graph_graph_query_t* query_ = nullptr;
    uint64_t relaxed_ = 0;
};

}  // namespace

graph_graph_t* build_ours(const workload& w, bool undirected, char (&note)[96]) {
    build_input in(w, undirected);
    graph_graph_t* graph = build_graph(w, in, note);
    // Identifiers are recycled only on success. On failure, build_graph has already destroyed the
    // graph and written note.
    if (graph != nullptr) graph_graph_recycle_node_edge_ids(graph);
    return graph;
}

std::unique_ptr<limited_searcher> ours_limited_searcher(const workload& w, bool undirected) {
    char note[96] = {};
    graph_graph_t* graph = build_ours(w, undirected, note);
    if (graph == nullptr) {
        // The reason goes to stderr and a null searcher is returned for the caller to handle.
        std::fprintf(stderr, "ours on %s: %s\n", w.name.c_str(), note);
        return nullptr;
    }
    return std::make_unique<ours_limited>(w, graph);
}

report run_ours(const workload& w, bool undirected) {
    report r;
    r.ran = true;
    // The input is made before the baseline, so the records and identifier arrays are not charged
    // to the build.
    build_input in(w, undirected);
    memory_probe memory;
    memory.start();
    stopwatch build;
    build.start();
    graph_graph_t* graph = build_graph(w, in, r.note);
    if (graph == nullptr) {
        // build_graph has already written the reason into r.note.
        r.ran = false;
        return r;
    }
    build.stop();
    // The change logs hold every added identifier until the owner recycles;
    // a built graph that is kept has been recycled.
    graph_graph_recycle_node_edge_ids(graph);
    // Memory is read after recycling, so the figure covers the graph as it is kept; the recycle
    // itself falls outside the build time.
    memory.stop(r);
    r.build_ms = build.ms();
    const std::vector<uint32_t>& edge_ids = in.edge_ids;
    if (!graph_graph_validate(graph)) {
        std::snprintf(r.note, sizeof r.note, "graph does not validate");
    } else {
        // The span the adjacency lists occupy in their pool, read through the
        // public tables: what the lists need, beside what the pool holds.
        graph_graph_adjacency_t* adjacency = nullptr;
        uint64_t slots = 0;
        // slots is the number of adjacency entries; entries without a list are skipped below.
        graph_graph_get_graph_data(graph, nullptr, &slots, nullptr, nullptr, &adjacency);
        uintptr_t low = UINTPTR_MAX;
        uintptr_t high = 0;
        uint64_t used = 0;
        // low and high bound the addresses of all the lists, and used sums their capacities in the
        // same units. The note gives both per workload arc: what the lists reserve, and the
        // stretch of pool they span, including the gaps between them.
        for (uint64_t v = 0; v < slots; ++v) {
            if (adjacency[v].edges == nullptr) continue;
            const auto begin = reinterpret_cast<uintptr_t>(adjacency[v].edges);
            low = std::min(low, begin);
            high = std::max(high, begin + adjacency[v].capacity * 4u);
            used += adjacency[v].capacity * 4u;
        }
        std::snprintf(r.note, sizeof r.note, "lists: %.1f B/arc in blocks, spanning %.1f B/arc of the pool",
                      static_cast<double>(used) / static_cast<double>(w.arcs.size()),
                      static_cast<double>(high - low) / static_cast<double>(w.arcs.size()));
    }

    const graph_graph_query_create_args_t query_args{graph};
    // One query serves every search on this graph, both before and after the removals.
    graph_graph_query_t* query = graph_graph_query_create(&query_args);

    if (w.full_work) {
        stopwatch clock(true);
        for (uint32_t s : w.sources) {
            // full_relaxed collects the out-degrees of reached nodes across all full searches.
            const checksum one = full_search(query, s, w, &clock, &r.full_relaxed);
            r.full.cost_sum += one.cost_sum;
            r.full.reached += one.reached;
        }
        r.full_ms = clock.ms();
    }

    {
        reach_walk walk(w);
        stopwatch clock(true);
        for (size_t i = 0; i < w.limited_sources.size(); ++i) {
            const checksum one = limited_search(query, w, i, walk, clock, r.limited_relaxed);
            r.limited.cost_sum += one.cost_sum;
            r.limited.reached += one.reached;
        }
        r.limited_ms = clock.ms();
    }

    if (w.full_work) {
        r.removes = true;
        std::vector<uint32_t> doomed;
        for (uint32_t l : w.removed_links) {
            const link& one = w.links[l];
            // In the undirected form, edge_ids is indexed by link, with one edge per link.
            // Otherwise it is indexed by arc, so both arcs of a paired link are queued.
            if (undirected) {
                doomed.push_back(edge_ids[l]);
            } else {
                doomed.push_back(edge_ids[one.first]);
                if (one.second >= 0) doomed.push_back(edge_ids[static_cast<uint32_t>(one.second)]);
            }
        }
        step_meter clock;
        clock.start();
        // Removes in batches of at most kBatch, with the last batch taking the remainder.
        for (size_t done = 0; done < doomed.size(); done += kBatch) {
            graph_graph_remove_edges(graph, doomed.data() + done, std::min(kBatch, doomed.size() - done),
                                     sizeof(uint32_t), false);
        }
        clock.stop();
        r.remove_links_ms = clock.ms();
        r.remove_links_faults = clock.faults();
        // An untimed check search after the link removal.
        r.after_links = full_search(query, w.check_source, w, nullptr, nullptr);

        std::vector<uint32_t> nodes;
        // Nodes are removed by identifier, which is the workload index plus one.
        for (uint32_t v : w.removed_nodes) nodes.push_back(v + 1);
        step_meter node_clock;
        node_clock.start();
        for (size_t done = 0; done < nodes.size(); done += kBatch) {
            graph_graph_remove_nodes(graph, nodes.data() + done, std::min(kBatch, nodes.size() - done),
                                     sizeof(uint32_t), false);
        }
        node_clock.stop();
        r.remove_nodes_ms = node_clock.ms();
        r.remove_nodes_faults = node_clock.faults();
        r.after_nodes = full_search(query, w.check_source, w, nullptr, nullptr);
        // The graph is validated again once both removals and the checks are done.
        if (!graph_graph_validate(graph)) std::snprintf(r.note, sizeof r.note, "graph does not validate after removal");
    }
    graph_graph_query_destroy(query);
    graph_graph_destroy(graph);
    return r;
}

}  // namespace peers
