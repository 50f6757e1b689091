// Choosing landmarks on graphs where round trips alone run out of
// candidates: one-way dead ends and sources, several components, nodes
// without edges, zero-cost edges, one-way rings, parts a scale cuts off. The
// index must hold as many landmarks as asked (up to the live nodes), spend
// them where they bound something, come out the same for the same seed and
// thread count, and give the routes Dijkstra gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "graph/indexes/landmarks/landmarks.h"
#include "tests/graph/support/route_test_support.h"

namespace {

using query_test::edge_spec;
using query_test::test_graph;
using route_test::route_call;
using route_test::route_case;

// A width x height grid of new nodes joined by undirected edges of `type`;
// costs vary so that routes differ.
void add_grid(test_graph& graph, uint32_t width, uint32_t height, uint32_t type = 0) {
    const uint32_t first = graph.add_nodes(width * height);
    std::vector<edge_spec> edges;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t n = first + y * width + x;
            if (x + 1 < width) edges.push_back({n, n + 1, 1 + (x * 7 + y * 3) % 5, type});
            if (y + 1 < height) edges.push_back({n, n + width, 1 + (x * 5 + y * 11) % 6, type});
        }
    }
    graph.add_edges(edges);
}

// `count` new nodes in a chain of one-way edges. Into the chain: from
// `attach` to its first node and on to its last, which leads nowhere.
// Out of it: from its last node on to its first and out to `attach`, so
// that no edge ever enters it.
void add_one_way_chain(test_graph& graph, uint32_t attach, uint32_t count, bool into) {
    const uint32_t first = graph.add_nodes(count);
    std::vector<edge_spec> edges;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t near = i == 0 ? attach : first + i - 1;
        const uint32_t far = first + i;
        const int64_t cost = 2 + i % 3;
        edges.push_back(into ? edge_spec{near, far, cost, 0, 0, true} : edge_spec{far, near, cost, 0, 0, true});
    }
    graph.add_edges(edges);
}

// A path through `count` new nodes, each undirected edge of `cost`.
void add_path(test_graph& graph, uint32_t count, int64_t cost, uint32_t type = 0) {
    const uint32_t first = graph.add_nodes(count);
    std::vector<edge_spec> edges;
    for (uint32_t i = 0; i + 1 < count; ++i) edges.push_back({first + i, first + i + 1, cost, type});
    graph.add_edges(edges);
}

// A ring of `count` new nodes, every edge one-way around it.
void add_one_way_ring(test_graph& graph, uint32_t count) {
    const uint32_t first = graph.add_nodes(count);
    std::vector<edge_spec> edges;
    for (uint32_t i = 0; i < count; ++i) {
        edges.push_back({first + i, first + (i + 1) % count, 1 + (i * 5) % 4, 0, 0, true});
    }
    graph.add_edges(edges);
}

constexpr uint32_t kFootway = 1;

std::vector<int64_t> without_footways() {
    std::vector<int64_t> scale(256, 65536);
    scale[kFootway] = 0;
    return scale;
}

struct shape {
    const char* name;
    std::function<void(test_graph&)> build;
    std::vector<int64_t> scale;                        // empty: stored costs
    std::vector<std::pair<uint32_t, uint32_t>> pairs;  // routes to compare with Dijkstra
};

// Names the shape in gtest's messages instead of dumping its bytes.
void PrintTo(const shape& s, std::ostream* out) { *out << s.name; }

const shape kShapes[] = {
    {"grid with a one-way dead end",
     [](test_graph& g) {
         add_grid(g, 10, 10);
         add_one_way_chain(g, 100, 10, true);  // 101..110, 110 the dead end
     },
     {},
     {{1, 110}, {55, 105}, {110, 1}, {101, 50}, {1, 100}, {103, 107}}},
    {"grid with a one-way source",
     [](test_graph& g) {
         add_grid(g, 10, 10);
         add_one_way_chain(g, 1, 10, false);  // 101..110, 110 never entered
     },
     {},
     {{110, 100}, {105, 55}, {1, 105}, {110, 101}, {101, 110}}},
    {"components of different sizes",
     [](test_graph& g) {
         add_grid(g, 8, 8);       // 1..64
         add_path(g, 12, 3);      // 65..76
         add_one_way_ring(g, 5);  // 77..81
         add_path(g, 2, 4);       // 82, 83
     },
     {},
     {{1, 64}, {65, 76}, {78, 77}, {82, 83}, {1, 70}, {83, 79}}},
    {"three grids of one size",
     [](test_graph& g) {
         for (int i = 0; i < 3; ++i) add_grid(g, 4, 4);  // 1..16, 17..32, 33..48
     },
     {},
     {{1, 16}, {17, 32}, {48, 33}, {1, 48}}},
    {"grid beside nodes without edges",
     [](test_graph& g) {
         add_grid(g, 6, 6);  // 1..36
         g.add_nodes(2);     // 37, 38
     },
     {},
     {{1, 36}, {37, 38}, {37, 1}, {12, 38}}},
    {"a few edges among many nodes without them",
     [](test_graph& g) {
         add_grid(g, 2, 2);  // 1..4
         add_path(g, 2, 3);  // 5, 6
         g.add_nodes(20);    // 7..26
     },
     {},
     {{1, 4}, {5, 6}, {4, 5}, {7, 8}}},
    {"nodes without edges only", [](test_graph& g) { g.add_nodes(7); }, {}, {{1, 7}, {3, 3}}},
    {"zero-cost edges",
     [](test_graph& g) {
         add_path(g, 20, 0);  // 1..20: every round trip costs nothing
         add_path(g, 6, 0);   // 21..26
         g.add_edge({20, 21, 5});
         add_grid(g, 4, 4);  // 27..42, apart
     },
     {},
     {{1, 26}, {26, 1}, {15, 5}, {27, 42}, {1, 27}}},
    {"one-way ring", [](test_graph& g) { add_one_way_ring(g, 20); }, {}, {{1, 20}, {20, 1}, {7, 3}, {12, 13}}},
    {"grid with footway islands the scale cuts off",
     [](test_graph& g) {
         add_grid(g, 10, 10);  // 1..100
         // 101..130: each alone once footways are left out.
         const uint32_t first = g.add_nodes(30);
         for (uint32_t i = 0; i < 30; ++i) g.add_edge({first + i, 1 + i * 3, 2, kFootway});
         // 131..133: a street cut off from the grid by its footway.
         add_path(g, 3, 2);
         g.add_edge({131, 50, 1, kFootway});
     },
     without_footways(),
     {{1, 100}, {101, 1}, {131, 133}, {131, 50}}},
};

// What the test knows of a shape without asking the library: each live
// node's part of the graph (nodes joined by edges the scale keeps, taken
// either way) and whether it has such an edge at all.
struct parts {
    std::vector<uint32_t> part;  // per node slot; 0: not a live node
    std::vector<uint32_t> size;  // per part
    std::vector<bool> alone;     // per node slot: live with no edge the scale keeps
    uint32_t live = 0;
};

parts parts_of(const test_graph& graph, const std::vector<int64_t>& scale) {
    std::vector<std::vector<uint32_t>> next(graph.node_slots());
    for (const edge_spec& edge : graph.edges) {
        if (!edge.live || (!scale.empty() && scale[edge.type] <= 0)) continue;
        next[edge.from].push_back(edge.to);
        next[edge.to].push_back(edge.from);
    }
    parts p;
    p.part.assign(graph.node_slots(), 0);
    p.size.assign(1, 0);
    p.alone.assign(graph.node_slots(), false);
    for (const uint32_t start : graph.live_nodes()) {
        ++p.live;
        p.alone[start] = std::all_of(next[start].begin(), next[start].end(), [&](uint32_t n) { return n == start; });
        if (p.part[start] != 0) continue;
        const auto id = static_cast<uint32_t>(p.size.size());
        p.size.push_back(0);
        std::vector<uint32_t> stack{start};
        p.part[start] = id;
        while (!stack.empty()) {
            const uint32_t n = stack.back();
            stack.pop_back();
            ++p.size[id];
            for (const uint32_t m : next[n]) {
                if (p.part[m] == 0) {
                    p.part[m] = id;
                    stack.push_back(m);
                }
            }
        }
    }
    return p;
}

// The count an index built with `requested` must hold: as asked, or by
// default as many tables as fit in the graph's own bytes (at most 32
// searches' worth), never more than 64 nor than the live nodes.
uint32_t expected_count(uint32_t requested, const graph_graph_landmarks_info_t& info, uint32_t live) {
    uint64_t count = requested;
    if (count == 0) {
        const uint64_t per_landmark = uint64_t{info.node_slots} * sizeof(uint32_t) * info.directions;
        count = std::clamp<uint64_t>(info.graph_bytes / per_landmark, 1, 32 / info.directions);
    }
    return static_cast<uint32_t>(std::min<uint64_t>({count, 64, live}));
}

std::vector<uint32_t> landmarks_of(const graph_graph_landmarks_t& index) {
    return std::vector<uint32_t>(index.landmarks.data, index.landmarks.data + index.landmark_count);
}

// Where the landmarks went: distinct live nodes, and one in every part of at
// least live / count nodes, where it bounds routes no other can. A smaller
// part gets one only once every node of the larger parts is a landmark, and
// a node alone only after those: it bounds nothing, and a scale that leaves
// out footways leaves thousands of them on a city's network. The first
// landmark is left out of the order: it is the far end of a search from a
// drawn node.
void expect_spent_well(const std::vector<uint32_t>& landmarks, const parts& p) {
    const auto count = static_cast<uint32_t>(landmarks.size());
    auto rank = [&](uint32_t n) {
        if (p.alone[n]) return 0;
        return uint64_t{p.size[p.part[n]]} * count >= p.live ? 2 : 1;
    };
    const std::set<uint32_t> chosen(landmarks.begin(), landmarks.end());
    EXPECT_EQ(chosen.size(), landmarks.size()) << "a node chosen twice";
    for (const uint32_t l : landmarks) ASSERT_NE(p.part.at(l), 0u) << "landmark " << l << " is not a live node";
    for (uint32_t id = 1; id < p.size.size(); ++id) {
        if (uint64_t{p.size[id]} * count < p.live) continue;
        EXPECT_TRUE(std::any_of(landmarks.begin(), landmarks.end(), [&](uint32_t l) { return p.part[l] == id; }))
            << "a part of " << p.size[id] << " nodes holds no landmark";
    }
    for (size_t i = 1; i < landmarks.size(); ++i) {
        for (uint32_t n = 1; n < p.part.size(); ++n) {
            if (p.part[n] == 0 || chosen.count(n) != 0 || rank(n) <= rank(landmarks[i])) continue;
            ADD_FAILURE() << "landmark " << landmarks[i] << " (rank " << rank(landmarks[i]) << ") taken while node "
                          << n << " (rank " << rank(n) << ") was not";
            return;
        }
    }
}

// Routes over the index cost what Dijkstra's do, and reach the same targets.
void expect_routes_as_dijkstra(const test_graph& graph, const shape& s, const graph_graph_landmarks_t* index) {
    auto query = query_test::make_query(graph.get());
    for (const auto& [from, to] : s.pairs) {
        SCOPED_TRACE(testing::Message() << "route " << from << " -> " << to);
        graph_graph_query_node_t found[2];
        for (const uint32_t method : {GRAPH_GRAPH_ROUTE_DIJKSTRA, GRAPH_GRAPH_ROUTE_LANDMARKS}) {
            route_case c;
            c.run.starts = {from};
            c.run.scale = s.scale;
            c.targets = {to};
            c.method = method;
            route_call call(c, index, nullptr, nullptr);
            graph_graph_route_report_t report{};
            report.size = sizeof report;
            graph_graph_query_node_t* table = nullptr;
            ASSERT_EQ(graph_graph_query_run_route(query.get(), &call.route, &report, &table), GRAPH_GRAPH_OK);
            EXPECT_EQ(report.method, method);
            EXPECT_EQ(report.fallback, GRAPH_GRAPH_FALLBACK_NONE);
            found[method == GRAPH_GRAPH_ROUTE_LANDMARKS] = table[to];
        }
        EXPECT_EQ(found[1].origin, found[0].origin);
        EXPECT_EQ(query_test::cost_of(found[1]), query_test::cost_of(found[0]));
    }
}

class LandmarksSelectTest : public testing::TestWithParam<shape> {};

TEST_P(LandmarksSelectTest, TheCountAskedForAndExactRoutes) {
    const shape& s = GetParam();
    test_graph graph;
    s.build(graph);
    const parts p = parts_of(graph, s.scale);
    for (const uint32_t requested : {0u, 1u, 3u, 8u, 64u}) {
        for (const uint32_t threads : {1u, 2u}) {
            for (uint32_t seed = 0; seed < 5; ++seed) {
                SCOPED_TRACE(testing::Message() << requested << " asked, " << threads << " threads, seed " << seed);
                int status = 1;
                auto index = route_test::build_landmarks(graph, s.scale, requested, threads, seed, &status);
                ASSERT_NE(index, nullptr);
                ASSERT_EQ(status, GRAPH_GRAPH_OK);
                const graph_graph_landmarks_info_t info = route_test::info_of(index.get());
                ASSERT_EQ(info.landmark_count, expected_count(requested, info, p.live));
                const std::vector<uint32_t> landmarks = landmarks_of(*index);
                expect_spent_well(landmarks, p);
                auto again = route_test::build_landmarks(graph, s.scale, requested, threads, seed);
                EXPECT_EQ(landmarks_of(*again), landmarks) << "same seed and threads, another index";
                expect_routes_as_dijkstra(graph, s, index.get());
                if (HasFailure()) return;
            }
        }
    }
}

std::string shape_name(const testing::TestParamInfo<shape>& info) {
    std::string name;
    for (const char* c = info.param.name; *c != 0; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c)) != 0)
            name += *c;
        else if (name.empty() || name.back() != '_')
            name += '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Shapes, LandmarksSelectTest, testing::ValuesIn(kShapes), shape_name);

}  // namespace
