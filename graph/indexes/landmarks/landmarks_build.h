// Building a landmark index, shared by its creation and by an update that
// builds it again.
#pragma once

#include "graph/indexes/landmarks/landmarks.h"

namespace graph {

// What a build is asked for.
struct landmark_build_request {
    const graph_graph_t* graph;
    const int64_t* scale;     // null: stored costs
    uint32_t landmark_count;  // 0: the default count for the graph
    uint32_t thread_count;    // 0: one per processor
    uint32_t seed;
    graph_graph_progress_fn progress_fn;
    void* progress_user;
    graph_graph_parallel_fn parallel_fn;
    void* parallel_user;
    // Landmarks taken first, in order, where they are still live nodes: the
    // ones of the index being built again, whose columns then change the
    // least. The rest are chosen by farthest selection as usual.
    const uint32_t* keep;
    uint32_t keep_count;
};

// A new index as the request asks, or null with the reason in `status`
// (ERROR_TOO_LARGE, ERROR_CANCELLED).
graph_graph_landmarks_t* build_landmark_index(const landmark_build_request& request, int& status);

// Releases the index and everything it holds. Null: does nothing.
void destroy_landmark_index(graph_graph_landmarks_t* index);

}  // namespace graph
