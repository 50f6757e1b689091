// Undirected simple graphs as the adjacency arrays the elimination orders
// take, built from edge lists, with the shapes the order tests share.
#pragma once

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

#include "tests/graph/support/splitmix.h"

namespace ordering_test {

using edge_list = std::vector<std::pair<uint32_t, uint32_t>>;

struct adjacency {
    uint32_t vertex_count = 0;
    std::vector<uint32_t> offsets{0};
    std::vector<uint32_t> neighbours;
};

// Both directions of every edge, each neighbour once, loops left out.
inline adjacency make_adjacency(uint32_t vertex_count, const edge_list& edges) {
    std::vector<std::vector<uint32_t>> lists(vertex_count);
    for (const auto& [u, v] : edges) {
        if (u == v) continue;
        lists[u].push_back(v);
        lists[v].push_back(u);
    }
    adjacency graph;
    graph.vertex_count = vertex_count;
    for (auto& list : lists) {
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        graph.neighbours.insert(graph.neighbours.end(), list.begin(), list.end());
        graph.offsets.push_back(static_cast<uint32_t>(graph.neighbours.size()));
    }
    return graph;
}

// The edges of a width x height grid over vertices first + y * width + x.
inline edge_list grid_edges(uint32_t width, uint32_t height, uint32_t first = 0) {
    edge_list edges;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t v = first + y * width + x;
            if (x + 1 < width) edges.emplace_back(v, v + 1);
            if (y + 1 < height) edges.emplace_back(v, v + width);
        }
    }
    return edges;
}

// The same edges over vertex numbers shuffled by `seed`, so that no shape
// lines up with the numbering.
inline edge_list relabelled(uint32_t vertex_count, edge_list edges, uint64_t seed) {
    std::vector<uint32_t> label(vertex_count);
    std::iota(label.begin(), label.end(), 0u);
    for (uint32_t i = vertex_count; i > 1; --i) std::swap(label[i - 1], label[graph_test::splitmix(seed) % i]);
    for (auto& [u, v] : edges) {
        u = label[u];
        v = label[v];
    }
    return edges;
}

}  // namespace ordering_test
