// Helpers shared by the shortcut index's tests: an owning pointer, and the
// check that two customizations of one layout left the same arcs to the
// climbs.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "graph/indexes/shortcuts/shortcuts.h"

namespace shortcuts_test {

struct shortcuts_deleter {
    void operator()(graph_graph_shortcuts_t* index) const { graph_graph_shortcuts_destroy(index); }
};
using shortcuts_ptr = std::unique_ptr<graph_graph_shortcuts_t, shortcuts_deleter>;

template <class T>
std::vector<T> entries(const graph::growable_array<T>& array) {
    return std::vector<T>(array.data, array.data + array.count);
}

// Every arc's cheapest cost, and per rank and direction the climb arcs:
// the same count, heads, costs and hops. Each rank's kept arcs lie at the
// front of its places; the rest is never read.
inline void expect_same_pruning(const graph_graph_shortcuts_t& want, const graph_graph_shortcuts_t& have) {
    ASSERT_EQ(want.layout, have.layout);
    EXPECT_EQ(entries(want.shortest_up), entries(have.shortest_up));
    EXPECT_EQ(entries(want.shortest_down), entries(have.shortest_down));
    const graph::shortcut_layout& layout = *have.layout;
    for (uint32_t side = 0; side < 2; ++side) {
        const graph::climb_arcs& expected = want.climbs[side];
        const graph::climb_arcs& found = have.climbs[side];
        ASSERT_EQ(entries(expected.kept), entries(found.kept));
        for (uint32_t x = 0; x < layout.node_count; ++x) {
            for (uint32_t a = layout.arc_first.data[x]; a < layout.arc_first.data[x] + found.kept.data[x]; ++a) {
                ASSERT_EQ(expected.heads.data[a], found.heads.data[a]) << "rank " << x << " side " << side;
                ASSERT_EQ(expected.costs.data[a], found.costs.data[a]) << "rank " << x << " side " << side;
                ASSERT_EQ(expected.hops.data[a], found.hops.data[a]) << "rank " << x << " side " << side;
            }
        }
    }
}

}  // namespace shortcuts_test
