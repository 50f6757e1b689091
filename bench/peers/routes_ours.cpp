// This library's route runs, through its public C interface only.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "bench/peers/libraries.h"
#include "bench/peers/located.h"
#include "bench/peers/routes.h"
#include "graph/graph.h"

namespace peers {

// Drives this library's routing through its C interface for benchmarking: ours_router builds the
// graph from a workload when constructed and keeps it, with optional landmark and shortcut
// indexes, in one shared state. It hands out runners that time single queries. Workload nodes
// count from 0, while the library's node ids and result tables count from 1, so every call adds 1
// on the way in and each result is read at id plus 1. build_landmarks and build_shortcuts must run
// before route_runner_for if a runner is to get their index, and a runner only borrows the graph
// and indexes.
struct ours_router::state {
    const workload& w;
    graph_graph_t* graph = nullptr;
    graph_graph_landmarks_t* landmarks = nullptr;
    graph_graph_shortcuts_t* shortcuts = nullptr;
};

namespace {

// Each runner has a query of its own, so that one method's leftovers in the
// result table never weigh on another's runs.
class query_owner {
  public:
    // Each runner owns one query handle for its whole life; a failed create throws, so a
    // constructed owner never holds null.
    explicit query_owner(graph_graph_t* graph) {
        const graph_graph_query_create_args_t args{graph};
        query_ = graph_graph_query_create(&args);
        if (query_ == nullptr) throw std::runtime_error("graph_graph_query_create failed");
    }
    ~query_owner() { graph_graph_query_destroy(query_); }
    // Copies are deleted so that the handle is destroyed once, by its one owner.
    query_owner(const query_owner&) = delete;
    query_owner& operator=(const query_owner&) = delete;
    graph_graph_query_t* get() const { return query_; }

  private:
    graph_graph_query_t* query_;
};

class full_run final : public route_runner {
  public:
    full_run(graph_graph_t* graph, uint32_t node_count) : query_(graph), node_count_(node_count) {}
    route_answer route(uint32_t s, uint32_t t, stopwatch& clock) override {
        // Library ids count from 1, so workload node s is passed as s + 1.
        const uint32_t start = s + 1;
        graph_graph_query_args_t args{};
        args.start_nodes = &start;
        args.start_count = 1;
        graph_graph_query_node_t* result = nullptr;
        clock.start();
        // Only the run itself is timed; the walk over the result table below stays outside the
        // clock.
        graph_graph_query_run(query_.get(), &args, &result);
        clock.stop();
        route_answer answer;
        // A nonzero origin marks a reached node; an unreached target leaves the answer's cost at
        // its default.
        if (result[t + 1].origin != 0) answer.cost = result[t + 1].cost;
        // A full run settles every node it reaches.
        for (uint32_t v = 1; v <= node_count_; ++v) answer.settled += result[v].origin != 0 ? 1u : 0u;
        return answer;
    }

  private:
    query_owner query_;
    uint32_t node_count_;
};

struct potential_user {
    const coordinate_bound* bound;
    uint32_t target;  // index from 0
};

// Adapts coordinate_bound to the library's callback: the 1-based node id is turned back into a
// 0-based index before the bound is asked for its estimate toward the stored target. For node id 5
// and target 2 it returns bound(4, 2).
int64_t coordinate_potential(void* user, uint32_t node) {
    const auto* p = static_cast<const potential_user*>(user);
    return (*p->bound)(node - 1, p->target);
}

// Gives a printable name for the failure message; an unknown value prints as ?.
const char* method_name(uint32_t method) {
    switch (method) {
        case GRAPH_GRAPH_ROUTE_AUTO:
            return "AUTO";
        case GRAPH_GRAPH_ROUTE_DIJKSTRA:
            return "DIJKSTRA";
        case GRAPH_GRAPH_ROUTE_POTENTIAL:
            return "POTENTIAL";
        case GRAPH_GRAPH_ROUTE_LANDMARKS:
            return "LANDMARKS";
        case GRAPH_GRAPH_ROUTE_BIDIRECTIONAL:
            return "BIDIRECTIONAL";
        case GRAPH_GRAPH_ROUTE_SHORTCUTS:
            return "SHORTCUTS";
        default:
            return "?";
    }
}

class route_run final : public route_runner {
  public:
    route_run(graph_graph_t* graph, uint32_t method, const graph_graph_landmarks_t* landmarks,
              const graph_graph_shortcuts_t* shortcuts, const coordinate_bound* bound)
        : query_(graph), method_(method), landmarks_(landmarks), shortcuts_(shortcuts), bound_(bound) {}

    route_answer route(uint32_t s, uint32_t t, stopwatch& clock) override {
        const uint32_t start = s + 1;
        const uint32_t target = t + 1;
        graph_graph_query_args_t run{};
        run.start_nodes = &start;
        run.start_count = 1;
        // user lives in this stack frame and its address is handed to the library, so it only has
        // to last through the one route call below.
        potential_user user{bound_, t};
        graph_graph_route_args_t args{};
        args.size = sizeof args;
        args.method = method_;
        args.run = &run;
        args.target_nodes = &target;
        args.target_count = 1;
        args.landmarks = landmarks_;
        args.shortcuts = shortcuts_;
        // A potential callback is set only for POTENTIAL and AUTO, and only when a bound was
        // given; other methods get none even if a bound is passed.
        if (bound_ != nullptr && (method_ == GRAPH_GRAPH_ROUTE_POTENTIAL || method_ == GRAPH_GRAPH_ROUTE_AUTO)) {
            args.potential_fn = coordinate_potential;
            args.potential_user = &user;
        }
        graph_graph_route_report_t report{};
        report.size = sizeof report;
        graph_graph_query_node_t* result = nullptr;
        clock.start();
        // Timing covers only the route call; building the arguments and reading the report stay
        // outside the clock.
        const int status = graph_graph_query_run_route(query_.get(), &args, &report, &result);
        clock.stop();
        // Any failure, or a success with no result table, ends the whole process with status 1
        // after naming the method, source and target in workload numbering.
        if (status != GRAPH_GRAPH_OK || result == nullptr) {
            std::fprintf(stderr, "FAILED: graph_graph_query_run_route with %s from %u to %u returned %d\n",
                         method_name(method_), s, t, status);
            std::exit(1);
        }
        route_answer answer;
        // The target is read at its library id; settled, method and fallback are copied from the
        // report the library filled.
        if (result[target].origin != 0) answer.cost = result[target].cost;
        answer.settled = report.settled;
        answer.method = report.method;
        answer.fallback = report.fallback;
        return answer;
    }

  private:
    query_owner query_;
    uint32_t method_;
    const graph_graph_landmarks_t* landmarks_;
    const graph_graph_shortcuts_t* shortcuts_;
    const coordinate_bound* bound_;
};

double ms_since(std::chrono::steady_clock::time_point begin) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
}

// Takes the values by copy, so sorting leaves the caller's order alone; {3, 1, 2} gives 2, {4, 1,
// 3, 2} gives (2 + 3) / 2 = 2.5, and an empty list gives 0.
double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

// On failure build_ours fills note, which goes into the thrown message along with the workload
// name.
ours_router::ours_router(const workload& w) : state_(new state{w}) {
    char note[96] = {};
    state_->graph = build_ours(w, true, note);
    if (state_->graph == nullptr) throw std::runtime_error(std::string("ours on ") + w.name + ": " + note);
}

// The indexes are destroyed before the graph they were built from.
ours_router::~ours_router() {
    graph_graph_shortcuts_destroy(state_->shortcuts);
    graph_graph_landmarks_destroy(state_->landmarks);
    graph_graph_destroy(state_->graph);
}

// The previous landmark index is destroyed first, so each call leaves at most one index in the
// state.
landmark_figures ours_router::build_landmarks(uint32_t threads, uint32_t seed) {
    graph_graph_landmarks_destroy(state_->landmarks);
    graph_graph_landmarks_args_t args{};
    args.size = sizeof args;
    args.graph = state_->graph;
    args.thread_count = threads;
    args.seed = seed;
    int status = 0;
    const auto begin = std::chrono::steady_clock::now();
    // wall_ms times the create call from outside, while reported_ms is the library's own build
    // time, so the two can be compared.
    state_->landmarks = graph_graph_landmarks_create(&args, &status);
    const auto end = std::chrono::steady_clock::now();
    landmark_figures figures;
    figures.threads = threads;
    // On failure the state holds null, so later runners get no landmark index, and the figures
    // carry only the thread count.
    if (state_->landmarks == nullptr) {
        std::fprintf(stderr, "graph_graph_landmarks_create on %s gave no index (status %d)\n", state_->w.name.c_str(),
                     status);
        return figures;
    }
    graph_graph_landmarks_info_t info{};
    info.size = sizeof info;
    graph_graph_landmarks_get_info(state_->landmarks, &info);
    figures.landmark_count = info.landmark_count;
    figures.directions = info.directions;
    figures.wall_ms = std::chrono::duration<double, std::milli>(end - begin).count();
    figures.reported_ms = static_cast<double>(info.build_nanoseconds) / 1e6;
    figures.bytes = info.bytes;
    figures.graph_bytes = info.graph_bytes;
    return figures;
}

shortcut_figures ours_router::build_shortcuts(uint32_t threads, uint32_t rounds) {
    graph_graph_shortcuts_destroy(state_->shortcuts);
    state_->shortcuts = nullptr;
    graph_graph_shortcuts_args_t args{};
    args.size = sizeof args;
    args.graph = state_->graph;
    args.thread_count = threads;
    int status = 0;
    const auto begin = std::chrono::steady_clock::now();
    state_->shortcuts = graph_graph_shortcuts_create(&args, &status);
    shortcut_figures figures;
    // wall_ms is recorded before the failure check, so a failed build still reports how long it
    // took.
    figures.wall_ms = ms_since(begin);
    figures.threads = threads;
    if (state_->shortcuts == nullptr) {
        std::fprintf(stderr, "graph_graph_shortcuts_create on %s gave no index (status %d)\n", state_->w.name.c_str(),
                     status);
        return figures;
    }
    graph_graph_shortcuts_info_t info{};
    info.size = sizeof info;
    graph_graph_shortcuts_get_info(state_->shortcuts, &info);
    // built is set only once the base index exists; a failed customization later resets it, while
    // the base index stays in the state.
    figures.built = true;
    figures.order_ms = static_cast<double>(info.order_nanoseconds) / 1e6;
    figures.layout_ms = static_cast<double>(info.layout_nanoseconds) / 1e6;
    figures.build_customize_ms = static_cast<double>(info.customize_nanoseconds) / 1e6;
    figures.shortcut_count = info.shortcut_count;
    figures.tree_height = info.tree_height;
    figures.bytes = info.bytes;
    figures.graph_bytes = info.graph_bytes;

    // One worker and two take turns, so that both meet the same drift of
    // the machine; each customized index is thrown away at once.
    std::vector<double> wall[2];
    std::vector<double> reported[2];
    for (uint32_t round = 0; round < rounds; ++round) {
        for (uint32_t workers = 1; workers <= 2; ++workers) {
            graph_graph_shortcuts_customize_args_t again{};
            again.size = sizeof again;
            again.thread_count = workers;
            const auto start = std::chrono::steady_clock::now();
            graph_graph_shortcuts_t* customized = graph_graph_shortcuts_customize(state_->shortcuts, &again, &status);
            // Slot workers - 1 holds each worker count's runs, so slot 0 is one worker and slot 1
            // is two; the wall time is kept even for a failed call.
            wall[workers - 1].push_back(ms_since(start));
            if (customized == nullptr) {
                std::fprintf(stderr, "graph_graph_shortcuts_customize on %s failed (status %d)\n",
                             state_->w.name.c_str(), status);
                figures.built = false;
                return figures;
            }
            graph_graph_shortcuts_info_t again_info{};
            again_info.size = sizeof again_info;
            graph_graph_shortcuts_get_info(customized, &again_info);
            reported[workers - 1].push_back(static_cast<double>(again_info.customize_nanoseconds) / 1e6);
            // customize_workers is taken from the two-worker run, so the last round's value is the
            // one kept.
            if (workers == 2) figures.workers_two = again_info.customize_workers;
            graph_graph_shortcuts_destroy(customized);
        }
    }
    // With rounds of 0 the loops never run, and every median comes out as 0 through median_of's
    // empty case.
    figures.rounds = rounds;
    figures.customize_one_ms = median_of(wall[0]);
    figures.customize_two_ms = median_of(wall[1]);
    figures.reported_one_ms = median_of(reported[0]);
    figures.reported_two_ms = median_of(reported[1]);
    return figures;
}

std::unique_ptr<route_runner> ours_router::full_runner() {
    return std::make_unique<full_run>(state_->graph, state_->w.node_count);
}

std::unique_ptr<route_runner> ours_router::route_runner_for(uint32_t method, const coordinate_bound* bound,
                                                            bool auto_shortcuts) {
    // Landmarks go to LANDMARKS, BIDIRECTIONAL and AUTO; shortcuts go to SHORTCUTS, and to AUTO
    // only when auto_shortcuts is set. Every other method gets null for both, even when the
    // indexes exist.
    const bool landmarks = method == GRAPH_GRAPH_ROUTE_LANDMARKS || method == GRAPH_GRAPH_ROUTE_BIDIRECTIONAL ||
                           method == GRAPH_GRAPH_ROUTE_AUTO;
    const bool shortcuts =
        method == GRAPH_GRAPH_ROUTE_SHORTCUTS || (method == GRAPH_GRAPH_ROUTE_AUTO && auto_shortcuts);
    return std::make_unique<route_run>(state_->graph, method, landmarks ? state_->landmarks : nullptr,
                                       shortcuts ? state_->shortcuts : nullptr, bound);
}

double ours_router::full_runs_ms(const uint32_t* sources, size_t count) {
    // One query serves every source here, unlike the runners; its creation stays outside the
    // clock, which brackets only each run call and is read once after the loop.
    query_owner query(state_->graph);
    stopwatch clock;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t start = sources[i] + 1;
        graph_graph_query_args_t args{};
        args.start_nodes = &start;
        args.start_count = 1;
        graph_graph_query_node_t* result = nullptr;
        clock.start();
        graph_graph_query_run(query.get(), &args, &result);
        clock.stop();
    }
    return clock.ms();
}

}  // namespace peers
