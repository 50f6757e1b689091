// Boost.Graph: compressed_sparse_row_graph (static) and
// adjacency_list<vecS, vecS, directedS> (mutable), with dijkstra_shortest_paths.
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/compressed_sparse_row_graph.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "bench/peers/libraries.h"

namespace peers {
namespace {

// Runs Boost's dijkstra_shortest_paths on two graphs built from the same workload, a compressed
// sparse row graph and a mutable adjacency list, timing each build and probing its memory.
// searcher does the full and distance-limited searches and sums their distances into checksums,
// and run_searches feeds it the workload's sources and limits. On the adjacency list, the arcs of
// removed links and then every arc touching a removed node are taken out under a step_meter, with
// a full check search after each step. csr_limited keeps a CSR graph alive so that limited
// searches can be run one at a time.
struct arc_cost {
    int64_t cost;
};

using csr_graph = boost::compressed_sparse_row_graph<boost::directedS, boost::no_property, arc_cost, boost::no_property,
                                                     uint32_t, uint32_t>;
using list_graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property, arc_cost>;

// Equals the distance Boost's Dijkstra gives unreached nodes in an int64_t map by default, so
// full() can tell them apart.
constexpr int64_t kInfinity = std::numeric_limits<int64_t>::max();

// Thrown by limit_visitor to leave the search early; limited() catches it.
struct limit_reached {};

// Stops the search at the first node beyond the limit; every node within it
// has been settled by then.
struct limit_visitor : boost::default_dijkstra_visitor {
    int64_t limit;
    // The visitor is passed by value, so it reaches the distances and the settled list through
    // pointers that every copy shares.
    const int64_t* dist;
    std::vector<uint32_t>* settled;
    template <class Vertex, class Graph>
    void examine_vertex(Vertex u, const Graph&) const {
        if (dist[u] > limit) throw limit_reached{};
        settled->push_back(static_cast<uint32_t>(u));
    }
};

template <class Graph>
class searcher {
  public:
    // dist_ and pred_ are sized once and reused by every search, since each
    // dijkstra_shortest_paths call starts them over.
    explicit searcher(const Graph& g) : g_(g), dist_(num_vertices(g)), pred_(num_vertices(g)) {}

    checksum full(uint32_t source, stopwatch* clock) {
        if (clock != nullptr) clock->start();
        run(source, boost::default_dijkstra_visitor{});
        if (clock != nullptr) clock->stop();
        checksum sum;
        for (int64_t d : dist_) {
            if (d != kInfinity) sum.add(d);
        }
        return sum;
    }

    checksum limited(uint32_t source, int64_t limit, stopwatch& clock) {
        // Only settled nodes are summed; nodes still queued when the throw comes hold tentative
        // distances.
        settled_.clear();
        limit_visitor visitor;
        visitor.limit = limit;
        visitor.dist = dist_.data();
        visitor.settled = &settled_;
        clock.start();
        try {
            // The throw is caught inside the clock, so the timed span ends at the first node past
            // the limit.
            run(source, visitor);
        } catch (const limit_reached&) {
        }
        clock.stop();
        checksum sum;
        for (uint32_t v : settled_) sum.add(dist_[v]);
        return sum;
    }

  private:
    template <class Visitor>
    void run(uint32_t source, Visitor visitor) {
        const auto index = get(boost::vertex_index, g_);
        boost::dijkstra_shortest_paths(g_, static_cast<typename boost::graph_traits<Graph>::vertex_descriptor>(source),
                                       boost::predecessor_map(boost::make_iterator_property_map(pred_.begin(), index))
                                           .distance_map(boost::make_iterator_property_map(dist_.begin(), index))
                                           .weight_map(get(&arc_cost::cost, g_))
                                           .visitor(visitor));
    }

    const Graph& g_;
    std::vector<int64_t> dist_;
    std::vector<typename boost::graph_traits<Graph>::vertex_descriptor> pred_;
    std::vector<uint32_t> settled_;
};

// Full searches run only when the workload asks for them; limited searches always run, pairing
// limited_sources[i] with limits[i].
template <class Graph>
void run_searches(const workload& w, const Graph& g, report& r) {
    searcher<Graph> search(g);
    if (w.full_work) {
        stopwatch clock(true);
        for (uint32_t s : w.sources) {
            const checksum one = search.full(s, &clock);
            r.full.cost_sum += one.cost_sum;
            r.full.reached += one.reached;
        }
        r.full_ms = clock.ms();
    }
    stopwatch clock(true);
    for (size_t i = 0; i < w.limited_sources.size(); ++i) {
        const checksum one = search.limited(w.limited_sources[i], w.limits[i], clock);
        r.limited.cost_sum += one.cost_sum;
        r.limited.reached += one.reached;
    }
    r.limited_ms = clock.ms();
}

// The arcs in the form the CSR constructor takes, sorted by source as the
// workload keeps them.
struct csr_input {
    std::vector<std::pair<uint32_t, uint32_t>> ends;
    std::vector<arc_cost> costs;

    csr_input() = default;
    // ends and costs are filled in the same order, so entry i of each describes the same arc.
    explicit csr_input(const workload& w) {
        ends.reserve(w.arcs.size());
        costs.reserve(w.arcs.size());
        for (const arc& a : w.arcs) {
            ends.emplace_back(a.from, a.to);
            costs.push_back({a.cost});
        }
    }
};

class csr_limited final : public limited_searcher {
  public:
    explicit csr_limited(const workload& w)
        : w_(w),
          input_(w),
          g_(boost::edges_are_sorted, input_.ends.begin(), input_.ends.end(), input_.costs.begin(), w.node_count),
          search_(g_) {
        // The graph holds its own copy; the input is not needed any more.
        input_ = csr_input{};
    }

    checksum limited(size_t i, stopwatch& clock) override {
        return search_.limited(w_.limited_sources[i], w_.limits[i], clock);
    }

  private:
    const workload& w_;
    csr_input input_;
    csr_graph g_;
    searcher<csr_graph> search_;
};

}  // namespace

std::unique_ptr<limited_searcher> boost_csr_limited_searcher(const workload& w) {
    return std::make_unique<csr_limited>(w);
}

report run_boost_csr(const workload& w) {
    report r;
    r.ran = true;
    // The input arrays are made before the probe and clock start, so these measure only the graph
    // construction.
    const csr_input in(w);
    memory_probe memory;
    memory.start();
    stopwatch build;
    build.start();
    const csr_graph g(boost::edges_are_sorted, in.ends.begin(), in.ends.end(), in.costs.begin(), w.node_count);
    build.stop();
    memory.stop(r);
    r.build_ms = build.ms();
    run_searches(w, g, r);
    return r;
}

report run_boost_adjacency_list(const workload& w) {
    report r;
    r.ran = true;
    memory_probe memory;
    memory.start();
    stopwatch build;
    build.start();
    list_graph g;
    for (uint32_t v = 0; v < w.node_count; ++v) add_vertex(g);
    for (const arc& a : w.arcs) add_edge(a.from, a.to, arc_cost{a.cost}, g);
    build.stop();
    memory.stop(r);
    r.build_ms = build.ms();
    run_searches(w, g, r);
    if (!w.full_work) return r;

    r.removes = true;
    std::vector<const arc*> doomed;
    // Each removed link gives its first arc and, when second is not negative, a second one; the
    // list is gathered before the clock starts.
    for (uint32_t l : w.removed_links) {
        doomed.push_back(&w.arcs[w.links[l].first]);
        if (w.links[l].second >= 0) doomed.push_back(&w.arcs[static_cast<uint32_t>(w.links[l].second)]);
    }
    step_meter clock;
    clock.start();
    for (const arc* a : doomed) {
        auto [it, end] = out_edges(a->from, g);
        for (; it != end; ++it) {
            // Only the first out-arc matching both target and cost is removed per entry, so a
            // parallel duplicate loses one arc each time it is listed.
            if (target(*it, g) == a->to && g[*it].cost == a->cost) {
                remove_edge(it, g);
                break;
            }
        }
    }
    clock.stop();
    r.remove_links_ms = clock.ms();
    r.remove_links_faults = clock.faults();
    searcher<list_graph> after_links(g);
    r.after_links = after_links.full(w.check_source, nullptr);

    // remove_vertex renumbers every vertex after it (a pass over the whole
    // graph per call), so the nodes lose their arcs in one sweep and stay
    // behind, isolated.
    std::vector<char> gone(w.node_count, 0);
    for (uint32_t v : w.removed_nodes) gone[v] = 1;
    step_meter node_clock;
    node_clock.start();
    // One pass drops every arc whose source or target is flagged in gone.
    remove_edge_if([&](const auto& e) { return gone[source(e, g)] != 0 || gone[target(e, g)] != 0; }, g);
    node_clock.stop();
    r.remove_nodes_ms = node_clock.ms();
    r.remove_nodes_faults = node_clock.faults();
    std::snprintf(r.note, sizeof r.note, "(e) one remove_edge_if sweep; vertices stay");
    searcher<list_graph> after_nodes(g);
    r.after_nodes = after_nodes.full(w.check_source, nullptr);
    return r;
}

}  // namespace peers
