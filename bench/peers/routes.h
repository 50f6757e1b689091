// Point-to-point routes in this library and in the peers (peers_routes):
// each contender answers one route at a time, so that all of them can take
// turns on the same pairs in one process.
#pragma once

#include <cstdint>
#include <memory>

#include "bench/peers/measure.h"
#include "bench/peers/workload.h"

namespace peers {

class coordinate_bound;

struct route_answer {
    int64_t cost = -1;      // -1: the target was not reached
    uint64_t settled = 0;   // nodes taken off the frontier (ours: report.settled)
    uint32_t method = 0;    // ours: the method that ran
    uint32_t fallback = 0;  // ours: why a bound asked for was not used
};

class route_runner {
  public:
    virtual ~route_runner() = default;
    // The route from s to t (node indexes from 0); only the search runs on
    // `clock`.
    virtual route_answer route(uint32_t s, uint32_t t, stopwatch& clock) = 0;
};

// Boost.Graph on a compressed_sparse_row_graph: dijkstra_shortest_paths cut
// short when t is examined, and astar_search with the coordinate bound.
std::unique_ptr<route_runner> boost_dijkstra_runner(const workload& w);
std::unique_ptr<route_runner> boost_astar_runner(const workload& w, const coordinate_bound& bound);
// LEMON's Dijkstra on a StaticDigraph, run with start(t).
std::unique_ptr<route_runner> lemon_dijkstra_runner(const workload& w);

// A hand-written landmark baseline: plain CSR arrays along and against the
// arcs, and landmark tables of its own, built with its own Dijkstra before
// any timing. The index gives no access to its landmark nodes, so these are
// chosen by a farthest selection of the same count. Shared by both runners.
class hand_alt_tables;
struct hand_alt_figures {
    uint32_t landmark_count = 0;
    uint32_t directions = 0;  // 1 when every arc has an opposite of the same cost
    double build_ms = 0;
    uint64_t table_bytes = 0;
};
std::shared_ptr<const hand_alt_tables> build_hand_alt(const workload& w, uint32_t landmark_count, uint64_t seed);
hand_alt_figures hand_alt_describe(const hand_alt_tables& h);
// A* and bidirectional A* (average of the two bounds), each with the 8
// landmarks whose bound between s and t is largest.
std::unique_ptr<route_runner> hand_alt_runner(std::shared_ptr<const hand_alt_tables> h);
std::unique_ptr<route_runner> hand_alt_bidirectional_runner(std::shared_ptr<const hand_alt_tables> h);

struct landmark_figures {
    uint32_t threads = 0;
    uint32_t landmark_count = 0;
    uint32_t directions = 0;
    double wall_ms = 0;      // around graph_graph_landmarks_create
    double reported_ms = 0;  // the index's own build_nanoseconds
    uint64_t bytes = 0;
    uint64_t graph_bytes = 0;
};

// The shortcut index: its build (order and layout on the calling thread,
// then a first customization on `threads` workers), and customizations of
// the same layout on one and on two workers, timed apart.
struct shortcut_figures {
    bool built = false;
    uint32_t threads = 0;  // workers of the build's own customization
    double wall_ms = 0;    // around graph_graph_shortcuts_create
    double order_ms = 0;   // as the index reports them
    double layout_ms = 0;
    double build_customize_ms = 0;
    // Medians over `rounds` calls of graph_graph_shortcuts_customize each,
    // around the call and as the customized index reports.
    uint32_t rounds = 0;
    double customize_one_ms = 0;
    double customize_two_ms = 0;
    double reported_one_ms = 0;
    double reported_two_ms = 0;
    uint32_t workers_two = 0;  // workers the two-worker customizations report
    uint64_t shortcut_count = 0;  // node pairs the layout joins: arcs and shortcuts
    uint32_t tree_height = 0;
    uint64_t bytes = 0;  // the index, its layout included
    uint64_t graph_bytes = 0;
};

// This library, through its public C interface: one graph (the undirected
// form where opposite arcs pair up), its landmark and shortcut indexes, and
// a query per runner.
class ours_router {
  public:
    explicit ours_router(const workload& w);
    ~ours_router();
    ours_router(const ours_router&) = delete;
    ours_router& operator=(const ours_router&) = delete;

    // Null figures' landmark_count and a message on stderr when the library
    // gives no index.
    landmark_figures build_landmarks(uint32_t threads, uint32_t seed);
    // Null figures' `built` and a message on stderr when the library gives
    // no index.
    shortcut_figures build_shortcuts(uint32_t threads, uint32_t rounds);
    // graph_graph_query_run from s, no target; the cost read from t's record.
    std::unique_ptr<route_runner> full_runner();
    // graph_graph_query_run_route with a GRAPH_GRAPH_ROUTE_* method; `bound`
    // serves as potential_fn for POTENTIAL and AUTO. The landmark index goes
    // to LANDMARKS, BIDIRECTIONAL and AUTO, the shortcut index to SHORTCUTS,
    // and to AUTO when `auto_shortcuts` is set.
    std::unique_ptr<route_runner> route_runner_for(uint32_t method, const coordinate_bound* bound,
                                                   bool auto_shortcuts);
    // `count` full runs from these sources, back to back, in milliseconds.
    double full_runs_ms(const uint32_t* sources, size_t count);

  private:
    struct state;
    std::unique_ptr<state> state_;
};

}  // namespace peers
