/*
 * Runs the change step of the route example. It asks the router to add and remove random edges,
 * prints how the landmark and shortcut indexes were updated, then routes the already drawn node
 * pairs again with the requested method. Each cost is compared with a plain Dijkstra search. A
 * failed change or route ends the program through fail, and any differing cost makes it exit with
 * status 1.
 */
#include "change_mode.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fail.h"
#include "pairs_mode.h"

namespace graph_route {
namespace {

// Turns an index update outcome into the words printed; any other value prints as unknown.
const char* outcome_word(uint32_t outcome) {
    switch (outcome) {
        case GRAPH_GRAPH_UPDATE_CURRENT:
            return "already current";
        case GRAPH_GRAPH_UPDATE_REPAIRED:
            return "repaired in place";
        case GRAPH_GRAPH_UPDATE_REBUILT:
            return "built again";
        default:
            return "unknown outcome";
    }
}

}  // namespace

void run_change(router& router, const route_request& request, const std::vector<uint32_t>& drawn, uint64_t count,
                uint64_t& state, double median_before) {
    change_report report;
    std::string message;
    // state is passed by reference, so the change works from the caller's random state rather than
    // a copy.
    if (!router.change(request, static_cast<uint32_t>(count), state, report, message)) fail(message);
    std::printf("change: %u edges added between random nodes (each at half the cost between its ends), %u removed\n",
                report.added, report.removed);
    if (report.have_landmarks) {
        // Nanoseconds divided by 1e6 give milliseconds; for example, 2500000 ns prints as 2.50 ms.
        std::printf("landmark index update: %s in %.2f ms (%" PRIu64 " costs lowered)\n",
                    outcome_word(report.landmarks.outcome), double(report.landmarks.nanoseconds) / 1e6,
                    report.landmarks.touched);
    }
    if (report.have_shortcuts) {
        const graph_graph_shortcuts_info_t& info = report.shortcuts_info;
        std::printf("shortcut index update: %s in %.2f ms (%" PRIu64 " nodes priced, %" PRIu64
                    " shortcuts added; %" PRIu64 " shortcuts and height %u, against %" PRIu64
                    " and %u when laid out)\n",
                    outcome_word(report.shortcuts.outcome), double(report.shortcuts.nanoseconds) / 1e6,
                    report.shortcuts.touched, report.shortcuts.shortcuts_added, info.shortcut_count, info.tree_height,
                    info.fresh_shortcut_count, info.fresh_tree_height);
    }

    // A copy of the request that uses Dijkstra's method, the reference search each indexed route
    // is checked against.
    route_request plain = request;
    plain.method = route_method::dijkstra;
    // drawn holds source and target alternately, so pair i is drawn[2i] to drawn[2i+1]; an odd
    // trailing node is dropped by the integer division.
    const uint64_t pairs = drawn.size() / 2;
    std::vector<double> times;
    times.reserve(pairs);
    uint64_t differ = 0;
    uint64_t fallbacks = 0;
    uint64_t by_index = 0;
    // The routes back to back, as before the change, then each checked:
    // a search without an index between them would leave them cold caches.
    std::vector<timed_route> routed(pairs);
    for (uint64_t i = 0; i < pairs; ++i) {
        if (!router.time_route(request, drawn[2 * i], drawn[2 * i + 1], routed[i], message)) {
            fail(message + " (route " + std::to_string(drawn[2 * i]) + " -> " + std::to_string(drawn[2 * i + 1]) + ")");
        }
        times.push_back(routed[i].microseconds);
        fallbacks += routed[i].fallback != GRAPH_GRAPH_FALLBACK_NONE ? 1 : 0;
        const uint32_t used = routed[i].method_used;
        // Counts routes answered by one of the three index-based methods; any other method_used
        // counts as not over an index.
        by_index += used == GRAPH_GRAPH_ROUTE_SHORTCUTS || used == GRAPH_GRAPH_ROUTE_LANDMARKS ||
                            used == GRAPH_GRAPH_ROUTE_BIDIRECTIONAL
                        ? 1
                        : 0;
    }
    for (uint64_t i = 0; i < pairs; ++i) {
        timed_route checked;
        if (!router.time_route(plain, drawn[2 * i], drawn[2 * i + 1], checked, message)) fail(message);
        const timed_route& timed = routed[i];
        // Two routes agree when both reach or both miss the target and, when reached, have equal
        // cost; the costs of unreached targets are not compared.
        const bool same =
            timed.reached_target == checked.reached_target && (!timed.reached_target || timed.cost == checked.cost);
        differ += same ? 0 : 1;
    }
    std::printf("after the change: single route time median %.1f us (before it %.1f us), %" PRIu64 " of %" PRIu64
                " routes over an index, %" PRIu64 " fell back\n",
                median_microseconds(times), median_before, by_index, pairs, fallbacks);
    // A single differing pair fails the run, but only after the count of differing pairs has been
    // printed.
    if (differ != 0) {
        std::printf("costs after the change: differ from a search without an index for %" PRIu64 " of %" PRIu64
                    " pairs\n",
                    differ, pairs);
        std::fprintf(stderr, "graph_route: routes after the change differ from a search without an index\n");
        std::exit(1);
    }
    std::printf("costs after the change: equal to a search without an index for all %" PRIu64 " pairs\n", pairs);
}

}  // namespace graph_route
