// An index whose cells would pass GRAPH_GRAPH_LANDMARK_CELL_LIMIT is refused
// with an error before anything that size is allocated, instead of ending
// the host. Needs a graph of 2^25 node slots (about 1.3 GB), so it does not
// run under the sanitizers, whose shadow memory would multiply that.
#include <gtest/gtest.h>

#include <vector>

#include "graph/graph.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define GRAPH_TEST_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define GRAPH_TEST_UNDER_SANITIZER 1
#endif
#endif

namespace {

TEST(LandmarksLimitTest, AnIndexPastTheCellLimitIsRefused) {
#ifdef GRAPH_TEST_UNDER_SANITIZER
    GTEST_SKIP() << "needs more memory than a sanitized build should take";
#else
    const graph_graph_create_args_t create{0, 0};
    graph_graph_t* graph = graph_graph_create(&create);
    // 64 landmarks, two directions: 128 cells per node slot.
    const uint64_t slots = GRAPH_GRAPH_LANDMARK_CELL_LIMIT / 128 + 2;
    std::vector<graph_graph_node_t> nodes(slots - 1);
    graph_graph_add_nodes(graph, nodes.data(), nodes.size(), nullptr, 0);
    graph_graph_edge_t edge{};
    edge.from = 1;
    edge.to = 2;
    edge.cost = 1;
    edge.directed = 1;
    graph_graph_add_edges(graph, &edge, 1, nullptr, 0);

    graph_graph_landmarks_args_t args{};
    args.size = sizeof args;
    args.graph = graph;
    args.landmark_count = 64;
    args.thread_count = 1;
    int status = 0;
    EXPECT_EQ(graph_graph_landmarks_create(&args, &status), nullptr);
    EXPECT_EQ(status, GRAPH_GRAPH_ERROR_TOO_LARGE);
    graph_graph_destroy(graph);
#endif
}

}  // namespace
