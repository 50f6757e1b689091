// --change: new edges and lost ones, and the indexes brought up to date in
// place rather than built again.
#include <vector>

#include "router.h"
#include "seeded_random.h"

namespace graph_route {

// Every new edge is priced with time_route before the graph changes, so its half cost comes from
// the graph and indexes as prepared. The removals are also drawn before add_edges, from the edge
// table as it stood then. The graph is changed before the indexes are updated, so a failed update
// returns false with the edges already added and removed.
bool router::change(const route_request& request, uint32_t count, uint64_t& state, change_report& report,
                    std::string& message) {
    report = change_report{};
    uint64_t node_slots = 0;
    graph_graph_edge_t* edges = nullptr;
    uint64_t edge_slots = 0;
    // Only the edge table and its slot count are used here; they are read before add_edges, which
    // is what the live list below relies on.
    api_.get_graph_data(graph_, nullptr, &node_slots, &edges, &edge_slots, nullptr);
    // graph_id_ is indexed by DIMACS id with slot 0 unused, so its size less one is the node
    // count, and ids are drawn from 1 to nodes.
    const auto nodes = static_cast<uint32_t>(graph_id_.size() - 1);
    if (nodes < 2) {
        message = "--change needs at least two nodes";
        return false;
    }
    // Each new edge at half the cost between its ends, so that it matters:
    // routes through it get cheaper than the indexes knew.
    std::vector<graph_graph_edge_t> added;
    uint64_t draws = 0;
    while (added.size() < count) {
        // The draws are capped at 1000 per edge wanted, so a network where few pairs are joined
        // ends with a message; with count 5 it gives up after 5000 draws.
        if (++draws > uint64_t{count} * 1000) {
            message = "--change found too few pairs of nodes joined by a route";
            return false;
        }
        const auto a = static_cast<uint32_t>(next_random(state) % nodes) + 1;
        const auto b = static_cast<uint32_t>(next_random(state) % nodes) + 1;
        if (a == b) continue;
        timed_route priced;
        if (!time_route(request, a, b, priced, message)) return false;
        // A cost below 2 would halve to 0 in integer division (1 / 2 is 0), so such pairs are
        // drawn again, as are pairs with no route.
        if (!priced.reached_target || priced.cost < 2) continue;
        graph_graph_edge_t edge{};
        edge.from = graph_id_[a];
        edge.to = graph_id_[b];
        edge.cost = priced.cost / 2;
        added.push_back(edge);
    }
    // Edges removed: drawn among the live ones as the graph stood before the
    // additions.
    std::vector<uint32_t> live;
    // Slot 0 is skipped, and a slot counts as live only when its stored id equals its own index.
    for (uint64_t e = 1; e < edge_slots; ++e) {
        if (edges[e].id == e) live.push_back(static_cast<uint32_t>(e));
    }
    std::vector<uint32_t> removed;
    // Swapping the pick with the last entry and popping it keeps the picks distinct; fewer than
    // count are removed when the graph has fewer live edges.
    while (removed.size() < count && !live.empty()) {
        const size_t k = next_random(state) % live.size();
        removed.push_back(live[k]);
        live[k] = live.back();
        live.pop_back();
    }
    api_.add_edges(graph_, added.data(), added.size(), nullptr, 0);
    api_.remove_edges(graph_, removed.data(), removed.size(), sizeof(uint32_t), false);
    report.added = static_cast<uint32_t>(added.size());
    report.removed = static_cast<uint32_t>(removed.size());

    graph_graph_index_update_args_t args{};
    args.size = sizeof args;
    args.graph = graph_;
    // Only the indexes that prepare built are updated, and both use the same args naming the
    // changed graph.
    if (landmarks_ != nullptr) {
        report.have_landmarks = true;
        report.landmarks.size = sizeof report.landmarks;
        const int status = api_.landmarks_update(landmarks_, &args, &report.landmarks);
        if (status != GRAPH_GRAPH_OK) {
            message = "the landmark index update failed with status " + std::to_string(status);
            return false;
        }
    }
    if (shortcuts_ != nullptr) {
        report.have_shortcuts = true;
        report.shortcuts.size = sizeof report.shortcuts;
        const int status = api_.shortcuts_update(shortcuts_, &args, &report.shortcuts);
        if (status != GRAPH_GRAPH_OK) {
            message = "the shortcut index update failed with status " + std::to_string(status);
            return false;
        }
        // The info is read after the update, so the report shows the shortcut index as it now
        // stands.
        report.shortcuts_info.size = sizeof report.shortcuts_info;
        api_.shortcuts_get_info(shortcuts_, &report.shortcuts_info);
    }
    return true;
}

}  // namespace graph_route
