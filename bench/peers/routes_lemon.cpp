// LEMON's route: Dijkstra on a StaticDigraph, run with start(t), which stops
// once t is processed.
#include <lemon/dijkstra.h>
#include <lemon/static_graph.h>

#include <memory>
#include <utility>
#include <vector>

#include "bench/peers/routes.h"

namespace peers {
namespace {

class lemon_route final : public route_runner {
  public:
    explicit lemon_route(const workload& w) {
        std::vector<std::pair<int, int>> ends;
        ends.reserve(w.arcs.size());
        for (const arc& a : w.arcs) ends.emplace_back(static_cast<int>(a.from), static_cast<int>(a.to));
        g_.build(static_cast<int>(w.node_count), ends.begin(), ends.end());
        costs_.reset(new lemon::StaticDigraph::ArcMap<int64_t>(g_));
        // A sorted arc list keeps its order: arc i is the i-th of the list.
        for (size_t i = 0; i < w.arcs.size(); ++i) (*costs_)[g_.arc(static_cast<int>(i))] = w.arcs[i].cost;
        dijkstra_.reset(new lemon::Dijkstra<lemon::StaticDigraph, lemon::StaticDigraph::ArcMap<int64_t>>(g_, *costs_));
    }

    route_answer route(uint32_t s, uint32_t t, stopwatch& clock) override {
        const lemon::StaticDigraph::Node target = g_.nodeFromId(static_cast<int>(t));
        clock.start();
        dijkstra_->init();
        dijkstra_->addSource(g_.nodeFromId(static_cast<int>(s)));
        dijkstra_->start(target);
        clock.stop();
        route_answer answer;
        if (dijkstra_->reached(target)) answer.cost = dijkstra_->dist(target);
        // Counted outside the clock: a pass over every node.
        for (lemon::StaticDigraph::NodeIt v(g_); v != lemon::INVALID; ++v) {
            if (dijkstra_->processed(v)) ++answer.settled;
        }
        return answer;
    }

  private:
    lemon::StaticDigraph g_;
    std::unique_ptr<lemon::StaticDigraph::ArcMap<int64_t>> costs_;
    std::unique_ptr<lemon::Dijkstra<lemon::StaticDigraph, lemon::StaticDigraph::ArcMap<int64_t>>> dijkstra_;
};

}  // namespace

std::unique_ptr<route_runner> lemon_dijkstra_runner(const workload& w) { return std::make_unique<lemon_route>(w); }

}  // namespace peers
