// LEMON: StaticDigraph (static) and ListDigraph (mutable), with Dijkstra.
#include <lemon/dijkstra.h>
#include <lemon/list_graph.h>
#include <lemon/static_graph.h>

#include <memory>
#include <utility>
#include <vector>

#include "bench/peers/libraries.h"

namespace peers {
namespace {

template <class Digraph>
class searcher {
  public:
    using cost_map = typename Digraph::template ArcMap<int64_t>;
    // The Dijkstra object is built once against g and costs and reused for every search, so the
    // graph and the map must outlive the searcher.
    searcher(const Digraph& g, const cost_map& costs) : g_(g), dijkstra_(g, costs) {}

    checksum full(typename Digraph::Node source, stopwatch* clock) {
        if (clock != nullptr) clock->start();
        // run() initialises, seeds the source and completes the search in one call; only that call
        // is timed.
        dijkstra_.run(source);
        if (clock != nullptr) clock->stop();
        checksum sum;
        // Scans every node after the clock stops, counting those the last run reached, together
        // with their distances.
        for (typename Digraph::NodeIt v(g_); v != lemon::INVALID; ++v) {
            if (dijkstra_.reached(v)) sum.add(dijkstra_.dist(v));
        }
        return sum;
    }

    // init() resets the heap state of every node: the per-run cost that the
    // limited searches show.
    checksum limited(typename Digraph::Node source, int64_t limit, stopwatch& clock) {
        // settled_ is a member, so its capacity carries over between searches. It is cleared
        // before the clock starts.
        settled_.clear();
        clock.start();
        dijkstra_.init();
        dijkstra_.addSource(source);
        // Stops at the first queued node whose tentative distance exceeds limit, so a node exactly
        // at the limit is still settled. Example: with limit 100, nodes at 100 are settled and the
        // loop stops when the next node is at 101; the rest of the queue is left unprocessed.
        while (!dijkstra_.emptyQueue() && dijkstra_.currentDist(dijkstra_.nextNode()) <= limit) {
            // processNextNode returns the node it settles, so settled_ lists exactly the nodes
            // within the limit, and the checksum reads only those.
            settled_.push_back(dijkstra_.processNextNode());
        }
        clock.stop();
        checksum sum;
        for (typename Digraph::Node v : settled_) sum.add(dijkstra_.dist(v));
        return sum;
    }

  private:
    const Digraph& g_;
    lemon::Dijkstra<Digraph, cost_map> dijkstra_;
    std::vector<typename Digraph::Node> settled_;
};

template <class Digraph>
void run_searches(const workload& w, const Digraph& g, const typename Digraph::template ArcMap<int64_t>& costs,
                  report& r) {
    // One searcher serves both the full and the limited loops, so its Dijkstra maps are allocated
    // once per graph.
    searcher<Digraph> search(g, costs);
    if (w.full_work) {
        stopwatch clock(true);
        for (uint32_t s : w.sources) {
            // nodeFromId relies on workload node i having LEMON id i, which holds for both graphs
            // as they are built here.
            const checksum one = search.full(g.nodeFromId(static_cast<int>(s)), &clock);
            r.full.cost_sum += one.cost_sum;
            r.full.reached += one.reached;
        }
        r.full_ms = clock.ms();
    }
    // The limited searches always run; the full ones run only with full_work. The clock's total
    // covers only the timed parts of each search.
    stopwatch clock(true);
    for (size_t i = 0; i < w.limited_sources.size(); ++i) {
        const checksum one = search.limited(g.nodeFromId(static_cast<int>(w.limited_sources[i])), w.limits[i], clock);
        r.limited.cost_sum += one.cost_sum;
        r.limited.reached += one.reached;
    }
    r.limited_ms = clock.ms();
}

using static_ends = std::vector<std::pair<int, int>>;

// Endpoint pairs in arc order, converted to int for StaticDigraph::build.
static_ends ends_of(const workload& w) {
    static_ends ends;
    ends.reserve(w.arcs.size());
    for (const arc& a : w.arcs) ends.emplace_back(static_cast<int>(a.from), static_cast<int>(a.to));
    return ends;
}

// A sorted arc list keeps its order: arc i is the i-th of the list.
void set_costs(const workload& w, const lemon::StaticDigraph& g, lemon::StaticDigraph::ArcMap<int64_t>& costs) {
    // g.arc(i) is the arc with index i, which matches w.arcs[i] because the list keeps its order.
    for (size_t i = 0; i < w.arcs.size(); ++i) costs[g.arc(static_cast<int>(i))] = w.arcs[i].cost;
}

class static_limited final : public limited_searcher {
  public:
    // Built in dependency order: the graph first, then the cost map attached to it, then the
    // searcher that holds both. The pointers let the map and the searcher be created only after
    // build(). Because they are declared after g_, they are destroyed before it.
    explicit static_limited(const workload& w) : w_(w) {
        const static_ends ends = ends_of(w);
        g_.build(static_cast<int>(w.node_count), ends.begin(), ends.end());
        costs_.reset(new lemon::StaticDigraph::ArcMap<int64_t>(g_));
        set_costs(w, g_, *costs_);
        search_.reset(new searcher<lemon::StaticDigraph>(g_, *costs_));
    }

    checksum limited(size_t i, stopwatch& clock) override {
        // Search i uses the workload's i-th limited source and limit. w_ refers to the caller's
        // workload, which must outlive this object.
        return search_->limited(g_.nodeFromId(static_cast<int>(w_.limited_sources[i])), w_.limits[i], clock);
    }

  private:
    const workload& w_;
    lemon::StaticDigraph g_;
    std::unique_ptr<lemon::StaticDigraph::ArcMap<int64_t>> costs_;
    std::unique_ptr<searcher<lemon::StaticDigraph>> search_;
};

}  // namespace

std::unique_ptr<limited_searcher> lemon_static_limited_searcher(const workload& w) {
    return std::unique_ptr<limited_searcher>(new static_limited(w));
}

report run_lemon_static(const workload& w) {
    report r;
    r.ran = true;
    // Built before the probes start, so the pair list is not charged to the build.
    const static_ends ends = ends_of(w);
    memory_probe memory;
    memory.start();
    stopwatch build;
    build.start();
    lemon::StaticDigraph g;
    g.build(static_cast<int>(w.node_count), ends.begin(), ends.end());
    lemon::StaticDigraph::ArcMap<int64_t> costs(g);
    set_costs(w, g, costs);
    build.stop();
    memory.stop(r);
    r.build_ms = build.ms();
    run_searches(w, g, costs, r);
    return r;
}

report run_lemon_list(const workload& w) {
    report r;
    r.ran = true;
    std::vector<lemon::ListDigraph::Node> nodes;
    std::vector<lemon::ListDigraph::Arc> arcs;
    // The handle vectors are reserved before the probe so that their growth is not measured. They
    // map workload indices to LEMON items for cost assignment and erasure.
    nodes.reserve(w.node_count);
    arcs.reserve(w.arcs.size());
    memory_probe memory;
    memory.start();
    stopwatch build;
    build.start();
    lemon::ListDigraph g;
    // Nodes are added in order, so handle v is workload node v.
    for (uint32_t v = 0; v < w.node_count; ++v) nodes.push_back(g.addNode());
    for (const arc& a : w.arcs) arcs.push_back(g.addArc(nodes[a.from], nodes[a.to]));
    lemon::ListDigraph::ArcMap<int64_t> costs(g);
    for (size_t i = 0; i < w.arcs.size(); ++i) costs[arcs[i]] = w.arcs[i].cost;
    build.stop();
    memory.stop(r);
    r.build_ms = build.ms();
    run_searches(w, g, costs, r);
    if (!w.full_work) return r;

    r.removes = true;
    step_meter clock;
    clock.start();
    for (uint32_t l : w.removed_links) {
        // Erases a link's arcs by handle; the second arc is erased only when the link has one.
        g.erase(arcs[w.links[l].first]);
        if (w.links[l].second >= 0) g.erase(arcs[static_cast<uint32_t>(w.links[l].second)]);
    }
    clock.stop();
    r.remove_links_ms = clock.ms();
    r.remove_links_faults = clock.faults();
    {
        // The first check's searcher lives only in this block and is gone before nodes are erased.
        searcher<lemon::ListDigraph> search(g, costs);
        r.after_links = search.full(nodes[w.check_source], nullptr);
    }
    step_meter node_clock;
    node_clock.start();
    // Erasing a node in LEMON also erases its incident arcs; the cost map keeps its values for the
    // arcs that remain.
    for (uint32_t v : w.removed_nodes) g.erase(nodes[v]);
    node_clock.stop();
    r.remove_nodes_ms = node_clock.ms();
    r.remove_nodes_faults = node_clock.faults();
    searcher<lemon::ListDigraph> search(g, costs);
    // The check source is reached through its handle, which is unaffected by erasing other nodes.
    r.after_nodes = search.full(nodes[w.check_source], nullptr);
    return r;
}

}  // namespace peers
