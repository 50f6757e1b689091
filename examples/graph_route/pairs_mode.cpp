/*
 * Draws random distinct start and target nodes from a seed, routes them all as one batch, then
 * times each pair on its own. It prints the speed, settled counts and methods used, and whether
 * the batch costs match the single runs. A mismatch ends the process with status 1. Otherwise the
 * optional change run follows with the same pairs, the random state and the median time.
 */
#include "pairs_mode.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "change_mode.h"
#include "fail.h"
#include "seeded_random.h"

namespace graph_route {

// Takes the vector by value since nth_element reorders it; afterwards the element at size/2 is the
// upper middle and all before it are no larger, so their largest is the lower middle: {4, 1, 3, 2}
// gives 3 and 2, median 2.5.
double median_microseconds(std::vector<double> times) {
    if (times.empty()) return 0;
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    double median = times[times.size() / 2];
    if (times.size() % 2 == 0) {
        median = (median + *std::max_element(times.begin(), times.begin() + times.size() / 2)) / 2;
    }
    return median;
}

void run_pairs(router& router, const road_network& network, const route_request& request, const method_setup& setup,
               uint64_t pairs, uint64_t seed, uint32_t threads, uint64_t change) {
    // Pairs are stored flat, start then target, so pair i sits at 2i and 2i+1, the layout the
    // batch and run_change take.
    std::vector<uint32_t> drawn;
    drawn.reserve(pairs * 2);
    // Every draw advances this state, and run_change later continues from where the draws stopped.
    uint64_t state = seed;
    for (uint64_t i = 0; i < pairs; ++i) {
        const uint32_t start = static_cast<uint32_t>(next_random(state) % network.node_count) + 1;
        // Drawn from the other node_count - 1 nodes, so never the start.
        uint32_t target = static_cast<uint32_t>(next_random(state) % (network.node_count - 1)) + 1;
        // Skips the start: with 5 nodes and start 3, draws 1 and 2 stay, 3 becomes 4 and 4 becomes
        // 5.
        if (target >= start) ++target;
        drawn.push_back(start);
        drawn.push_back(target);
    }
    std::string message;
    batch_answer batch;
    // The batch runs before any single route, and its costs are checked below pair by pair in the
    // same order.
    if (!router.batch(request, drawn, threads, batch, message)) fail(message);

    std::vector<double> times;
    times.reserve(pairs);
    uint64_t settled = 0;
    uint64_t reached = 0;
    uint64_t batch_reached = 0;
    uint64_t differ = 0;
    uint64_t by_method[7] = {};  // full search, then GRAPH_GRAPH_ROUTE_* 1..5, then anything else
    uint64_t fallbacks = 0;
    for (uint64_t i = 0; i < pairs; ++i) {
        const uint32_t start = drawn[2 * i];
        const uint32_t target = drawn[2 * i + 1];
        timed_route timed;
        if (!router.time_route(request, start, target, timed, message)) {
            fail(message + " (route " + std::to_string(start) + " -> " + std::to_string(target) + ")");
        }
        times.push_back(timed.microseconds);
        settled += timed.settled;
        reached += timed.reached_target ? 1 : 0;
        // An unreached single route takes the batch's unreached value, so a pair that both miss
        // counts as agreeing.
        const int64_t single = timed.reached_target ? timed.cost : GRAPH_GRAPH_TABLE_UNREACHED;
        batch_reached += batch.costs[i] != GRAPH_GRAPH_TABLE_UNREACHED ? 1 : 0;
        differ += batch.costs[i] != single ? 1 : 0;
        fallbacks += timed.fallback != GRAPH_GRAPH_FALLBACK_NONE ? 1 : 0;
        ++by_method[timed.method_used == kFullSearch                   ? 0
                    : timed.method_used >= 1 && timed.method_used <= 5 ? timed.method_used
                                                                       : 6];
    }
    double total = 0;
    for (const double t : times) total += t;
    const double median = median_microseconds(times);
    print_network(network, router.build_milliseconds(), stdout);
    print_setup(setup, stdout);
    std::printf("pairs: %" PRIu64 " random routes, seed %" PRIu64 ", method %s\n", pairs, seed,
                route_method_word(request.method));
    const char* indexes = batch.with_shortcuts && batch.with_index ? "with the shortcut and landmark indexes"
                          : batch.with_shortcuts                   ? "with the shortcut index"
                          : batch.with_index                       ? "with the landmark index"
                                                                   : "without the landmark index";
    std::printf("batch: auto %s, %u worker%s\n", indexes, batch.workers, batch.workers == 1 ? "" : "s");
    // Routes per second come from the batch's wall time, e.g. 1000 pairs in 250 ms gives 4000; a
    // zero time prints 0.
    std::printf("batch time: %.1f ms, %.0f routes per second\n", batch.milliseconds,
                batch.milliseconds > 0 ? double(pairs) * 1000 / batch.milliseconds : 0.0);
    std::printf("batch targets reached: %" PRIu64 " of %" PRIu64 "\n", batch_reached, pairs);
    if (differ == 0) {
        std::printf("batch costs: equal to the single routes' for all %" PRIu64 " pairs\n", pairs);
    } else {
        std::printf("batch costs: differ from the single routes' for %" PRIu64 " of %" PRIu64 " pairs\n", differ,
                    pairs);
    }
    // Slot for slot with by_method, so each count prints under its code's name; slot 6 prints as
    // unknown.
    const uint32_t method_codes[7] = {kFullSearch,
                                      GRAPH_GRAPH_ROUTE_DIJKSTRA,
                                      GRAPH_GRAPH_ROUTE_POTENTIAL,
                                      GRAPH_GRAPH_ROUTE_LANDMARKS,
                                      GRAPH_GRAPH_ROUTE_BIDIRECTIONAL,
                                      GRAPH_GRAPH_ROUTE_SHORTCUTS,
                                      0};
    for (int m = 0; m < 7; ++m) {
        if (by_method[m] != 0) {
            std::printf("method used: %s for %" PRIu64 " single routes\n",
                        m == 6 ? "unknown" : method_used_name(method_codes[m]), by_method[m]);
        }
    }
    if (fallbacks != 0) std::printf("fell back: %" PRIu64 " single routes\n", fallbacks);
    std::printf("single route time: median %.1f us, mean %.1f us (one at a time)\n", median, total / double(pairs));
    std::printf("single route settled: mean %.1f nodes\n", double(settled) / double(pairs));
    std::printf("single route targets reached: %" PRIu64 " of %" PRIu64 "\n", reached, pairs);
    // A batch that disagrees with the routes it was checked against is a
    // fault in the plug-in, and the run says so by its exit status too.
    if (differ != 0) {
        std::fprintf(stderr, "graph_route: the batch's costs differ from the single routes' for %" PRIu64 " pairs\n",
                     differ);
        std::exit(1);
    }
    // The change run gets the median single time for comparison.
    if (change != 0) run_change(router, request, drawn, change, state, median);
}

}  // namespace graph_route
