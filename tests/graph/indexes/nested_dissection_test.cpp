// The nested-dissection order: every vertex once whatever the shape (empty,
// one vertex, isolated vertices, several components); on a grid, a filled
// graph far smaller and an elimination tree far lower than the row-by-row
// order gives; the same order for the same graph; a refusal for a graph
// METIS's indices cannot count.
#include "graph/indexes/shortcuts/nested_dissection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "tests/graph/support/ordering_test_support.h"

namespace {

using ordering_test::adjacency;
using ordering_test::edge_list;
using ordering_test::grid_edges;
using ordering_test::make_adjacency;
using ordering_test::relabelled;

std::vector<uint32_t> order_of(const adjacency& graph) {
    std::vector<uint32_t> order(graph.vertex_count, UINT32_MAX);
    EXPECT_TRUE(graph::nested_dissection_order(graph.vertex_count, graph.offsets.data(), graph.neighbours.data(),
                                               order.data()));
    return order;
}

bool is_permutation(const std::vector<uint32_t>& order) {
    std::vector<bool> seen(order.size());
    for (uint32_t v : order) {
        if (v >= order.size() || seen[v]) return false;
        seen[v] = true;
    }
    return true;
}

// The elimination game: eliminating a vertex joins all its neighbours not yet
// eliminated. Its neighbours left at that time, minus the first of them to
// go (its parent in the elimination tree), are all neighbours of that parent
// when the parent goes, so each vertex hands them on to the parent alone.
struct filled_graph {
    uint64_t edges = 0;   // of the graph with every joined pair added
    uint32_t height = 0;  // vertices on the longest path of the elimination tree
};

filled_graph eliminate(const adjacency& graph, const std::vector<uint32_t>& order) {
    const uint32_t n = graph.vertex_count;
    std::vector<uint32_t> rank(n);
    for (uint32_t i = 0; i < n; ++i) rank[order[i]] = i;
    std::vector<std::vector<uint32_t>> later(n);  // by rank: neighbours' ranks, higher only
    for (uint32_t v = 0; v < n; ++v) {
        for (uint32_t e = graph.offsets[v]; e < graph.offsets[v + 1]; ++e) {
            if (rank[graph.neighbours[e]] > rank[v]) later[rank[v]].push_back(rank[graph.neighbours[e]]);
        }
    }
    std::vector<uint32_t> parent(n, UINT32_MAX);
    filled_graph filled;
    for (uint32_t r = 0; r < n; ++r) {
        std::vector<uint32_t>& mine = later[r];
        std::sort(mine.begin(), mine.end());
        mine.erase(std::unique(mine.begin(), mine.end()), mine.end());
        filled.edges += mine.size();
        if (mine.empty()) continue;
        parent[r] = mine[0];
        later[mine[0]].insert(later[mine[0]].end(), mine.begin() + 1, mine.end());
        std::vector<uint32_t>().swap(mine);
    }
    std::vector<uint32_t> depth(n);
    for (uint32_t r = n; r-- > 0;) {
        depth[r] = parent[r] == UINT32_MAX ? 1 : depth[parent[r]] + 1;
        filled.height = std::max(filled.height, depth[r]);
    }
    return filled;
}

// A hub, vertex 0, joined to every other vertex.
edge_list star_edges(uint32_t vertex_count) {
    edge_list edges;
    for (uint32_t leaf = 1; leaf < vertex_count; ++leaf) edges.emplace_back(0, leaf);
    return edges;
}

struct shape {
    std::string name;
    uint32_t vertex_count;
    edge_list edges;
};

std::vector<shape> shapes() {
    std::vector<shape> all;
    all.push_back({"empty", 0, {}});
    all.push_back({"one vertex", 1, {}});
    all.push_back({"two vertices, no edge", 2, {}});
    all.push_back({"edgeless", 300, {}});
    edge_list path;
    for (uint32_t v = 0; v + 1 < 2000; ++v) path.emplace_back(v, v + 1);
    all.push_back({"path", 2000, relabelled(2000, path, 1)});
    all.push_back({"grid", 40 * 40, relabelled(40 * 40, grid_edges(40, 40), 2)});
    // A grid, a path and vertices on their own, numbered through each other.
    edge_list parts = grid_edges(30, 30);
    for (uint32_t v = 900; v + 1 < 1400; ++v) parts.emplace_back(v, v + 1);
    all.push_back({"two components and isolated vertices", 1500, relabelled(1500, parts, 3)});
    all.push_back({"star", 1500, relabelled(1500, star_edges(1500), 4)});
    return all;
}

TEST(NestedDissection, OrdersEveryVertexOnce) {
    for (const shape& s : shapes()) {
        SCOPED_TRACE(s.name);
        const std::vector<uint32_t> order = order_of(make_adjacency(s.vertex_count, s.edges));
        EXPECT_TRUE(is_permutation(order));
    }
}

// A star has an order without fill: every leaf but one before the hub.
// Eliminating the hub any earlier joins the leaves left into a clique, so
// this also tells the order from its inverse. METIS orders a small graph by
// minimum degree alone and splits a large one first: both sizes are here.
TEST(NestedDissection, StarHubGoesAfterItsLeaves) {
    for (uint32_t vertex_count : {50u, 1500u}) {
        SCOPED_TRACE(vertex_count);
        const adjacency star = make_adjacency(vertex_count, relabelled(vertex_count, star_edges(vertex_count), 6));
        EXPECT_EQ(eliminate(star, order_of(star)).edges, vertex_count - 1);
    }
}

// Nested dissection of a k x k grid fills O(k^2 log k) edges and gives a
// tree of height O(k): on 64 x 64, 61,000 to 70,000 edges and heights of 165
// to 181 over METIS's seeds. The row-by-row order, a band of width k, fills
// 258,000 edges in a tree that is one path of k^2 vertices; the inverse of
// the order fills over 400,000. Minimum degree fills as little as nested
// dissection but grows a tree of height 306 (4.8k): the height is what tells
// the orders apart.
TEST(NestedDissection, GridFillsFarLessThanRowByRow) {
    constexpr uint32_t k = 64;
    const adjacency grid = make_adjacency(k * k, grid_edges(k, k));
    std::vector<uint32_t> rows(k * k);
    std::iota(rows.begin(), rows.end(), 0u);
    const filled_graph banded = eliminate(grid, rows);
    const filled_graph dissected = eliminate(grid, order_of(grid));
    EXPECT_LT(dissected.edges * 3, banded.edges);
    EXPECT_LE(dissected.height, 3 * k);
}

TEST(NestedDissection, SameGraphSameOrder) {
    const adjacency grid = make_adjacency(50 * 50, relabelled(50 * 50, grid_edges(50, 50), 5));
    const adjacency other = make_adjacency(40 * 60, grid_edges(40, 60));
    const std::vector<uint32_t> first = order_of(grid);
    order_of(other);  // whatever a call leaves behind must not reach the next
    EXPECT_EQ(order_of(grid), first);
}

// Sizes past METIS's signed 32-bit indices are refused before any
// neighbour is read, so the graphs need no neighbour arrays that large.
TEST(NestedDissection, RefusesGraphsTooLargeForMetis) {
    std::vector<uint32_t> order(2);
    const uint32_t offsets_not_read[] = {0, 0, 0};
    EXPECT_FALSE(graph::nested_dissection_order(uint32_t{1} << 31, offsets_not_read, nullptr, order.data()));
    const uint32_t offsets[] = {0, 0, uint32_t{1} << 31};
    EXPECT_FALSE(graph::nested_dissection_order(2, offsets, nullptr, order.data()));
}

}  // namespace
