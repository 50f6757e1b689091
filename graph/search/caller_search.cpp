// A* led by the caller's own bound.
#include "graph/search/goal_search.h"

namespace graph {
namespace {

// The caller's bound, held between 0 and kBoundCeiling so that a cost plus
// it never wraps. With steps of 0 or more no cost to a target is below 0, so
// raising a bound to 0 keeps it below the true cost; and a target's is 0,
// since the search ends when a target leaves the frontier, which must be at
// its own cost, not at a cost the caller's bound has lowered.
struct caller_potential {
    graph_graph_potential_fn fn;
    void* user;
    const uint8_t* target_marks;

    int64_t operator()(uint32_t node) const {
        if (target_marks[node] != 0) return 0;
        const int64_t bound = fn(user, node);
        if (bound == kNoRoute) return kNoRoute;
        if (bound > kBoundCeiling) return kBoundCeiling;
        if (bound < 0) return 0;
        return bound;
    }
    void prefetch(uint32_t) const {}
};

}  // namespace

search_end astar_caller(graph_graph_query_t& query, const graph_graph_query_args_t& args, graph_graph_potential_fn fn,
                        void* user) {
    return astar<true>(query, args, caller_potential{fn, user, query.target_marks.data});
}

}  // namespace graph
