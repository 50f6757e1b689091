// Boost.Graph routes on a compressed_sparse_row_graph: dijkstra_shortest_paths
// and astar_search, each stopped by its visitor once the target is examined
// (taken off the queue), the way Boost's documentation stops a search early.
#include <boost/graph/astar_search.hpp>
#include <boost/graph/compressed_sparse_row_graph.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "bench/peers/located.h"
#include "bench/peers/routes.h"

namespace peers {
namespace {

// Bundled arc property: the searches read each arc's cost through get(&arc_cost::cost, g_) as
// their weight map.
struct arc_cost {
    int64_t cost;
};

using csr_graph = boost::compressed_sparse_row_graph<boost::directedS, boost::no_property, arc_cost, boost::no_property,
                                                     uint32_t, uint32_t>;
using vertex = boost::graph_traits<csr_graph>::vertex_descriptor;

// Boost's default infinity for int64_t distances is this maximum, and the searches leave it on
// every node they never reach.
constexpr int64_t kInfinity = std::numeric_limits<int64_t>::max();

// Thrown by the visitors to end a search early. Because it fires when t is examined, dist_[t] is
// already final when route catches it.
struct target_found {};

// The graph and the per-node maps both searches fill.
class boost_base : public route_runner {
  protected:
    // Copies the arcs into parallel end and cost lists. The edges_are_sorted constructor requires
    // w.arcs to be ordered by tail. dist_ and pred_ are kept between queries, and each search
    // initializes them again.
    explicit boost_base(const workload& w) : dist_(w.node_count), pred_(w.node_count) {
        std::vector<std::pair<uint32_t, uint32_t>> ends;
        std::vector<arc_cost> costs;
        ends.reserve(w.arcs.size());
        costs.reserve(w.arcs.size());
        for (const arc& a : w.arcs) {
            ends.emplace_back(a.from, a.to);
            costs.push_back({a.cost});
        }
        g_ = csr_graph(boost::edges_are_sorted, ends.begin(), ends.end(), costs.begin(), w.node_count);
    }
    // Maps a vertex to its position, so the iterator property maps can address dist_, pred_, rank_
    // and color_ as plain vectors.
    auto index() const { return get(boost::vertex_index, g_); }

    csr_graph g_;
    std::vector<int64_t> dist_;
    std::vector<vertex> pred_;
};

struct dijkstra_goal : boost::default_dijkstra_visitor {
    vertex goal;
    uint64_t* settled;
    // Counts every examined node, the goal included; for s == t the search settles 1 node and
    // finds cost 0.
    void examine_vertex(vertex u, const csr_graph&) const {
        ++*settled;
        if (u == goal) throw target_found{};
    }
};

class dijkstra_route final : public boost_base {
  public:
    explicit dijkstra_route(const workload& w) : boost_base(w) {}
    // Only the Boost call and the exception it may throw run on the clock; reading the answer
    // happens after the clock stops.
    route_answer route(uint32_t s, uint32_t t, stopwatch& clock) override {
        route_answer answer;
        dijkstra_goal visitor;
        visitor.goal = t;
        visitor.settled = &answer.settled;
        clock.start();
        try {
            boost::dijkstra_shortest_paths(
                g_, static_cast<vertex>(s),
                boost::predecessor_map(boost::make_iterator_property_map(pred_.begin(), index()))
                    .distance_map(boost::make_iterator_property_map(dist_.begin(), index()))
                    .weight_map(get(&arc_cost::cost, g_))
                    .visitor(visitor));
        } catch (const target_found&) {
        }
        clock.stop();
        // When the queue empties without examining t, dist_[t] is still kInfinity and the answer
        // keeps cost -1.
        if (dist_[t] != kInfinity) answer.cost = dist_[t];
        return answer;
    }
};

// Gives astar_search, for each vertex, the coordinate bound from that vertex to the one fixed
// target of this query.
class coordinate_heuristic : public boost::astar_heuristic<csr_graph, int64_t> {
  public:
    coordinate_heuristic(const coordinate_bound& bound, uint32_t target) : bound_(&bound), target_(target) {}
    int64_t operator()(vertex v) const { return (*bound_)(static_cast<uint32_t>(v), target_); }

  private:
    const coordinate_bound* bound_;
    uint32_t target_;
};

struct astar_goal : boost::default_astar_visitor {
    vertex goal;
    uint64_t* settled;
    void examine_vertex(vertex u, const csr_graph&) const {
        ++*settled;
        if (u == goal) throw target_found{};
    }
};

class astar_route final : public boost_base {
  public:
    // rank_ holds each node's distance plus heuristic, and color_ marks which nodes are open or
    // closed; astar_search needs both, sized per node.
    astar_route(const workload& w, const coordinate_bound& bound)
        : boost_base(w), bound_(bound), rank_(w.node_count), color_(w.node_count) {}
    route_answer route(uint32_t s, uint32_t t, stopwatch& clock) override {
        route_answer answer;
        astar_goal visitor;
        visitor.goal = t;
        visitor.settled = &answer.settled;
        clock.start();
        try {
            boost::astar_search(g_, static_cast<vertex>(s), coordinate_heuristic(bound_, t),
                                boost::predecessor_map(boost::make_iterator_property_map(pred_.begin(), index()))
                                    .distance_map(boost::make_iterator_property_map(dist_.begin(), index()))
                                    .rank_map(boost::make_iterator_property_map(rank_.begin(), index()))
                                    .color_map(boost::make_iterator_property_map(color_.begin(), index()))
                                    .weight_map(get(&arc_cost::cost, g_))
                                    .visitor(visitor));
        } catch (const target_found&) {
        }
        clock.stop();
        if (dist_[t] != kInfinity) answer.cost = dist_[t];
        return answer;
    }

  private:
    // Held by reference, so the coordinate_bound must outlive this runner.
    const coordinate_bound& bound_;
    std::vector<int64_t> rank_;
    std::vector<boost::default_color_type> color_;
};

}  // namespace

// Each runner builds its own CSR copy of the workload when it is created, so that work is never
// timed.
std::unique_ptr<route_runner> boost_dijkstra_runner(const workload& w) { return std::make_unique<dijkstra_route>(w); }

std::unique_ptr<route_runner> boost_astar_runner(const workload& w, const coordinate_bound& bound) {
    return std::make_unique<astar_route>(w, bound);
}

}  // namespace peers
