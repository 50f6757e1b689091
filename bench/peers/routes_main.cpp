// Point-to-point routes side by side: this library's full run, its route
// methods, Boost.Graph's astar_search and dijkstra_shortest_paths stopped at
// the target, LEMON's Dijkstra run with start(t), and a hand-written
// landmark A* and bidirectional A* over plain arrays, on the same seeded
// pairs of each graph, in one process.
//
// The contenders take turns, a few pairs at a time, the first of each turn
// rotating, so that every one meets the same drift of a shared machine (see
// side_by_side.cpp). The searches run on one processor; only the landmark
// and shortcut indexes are built before that, on --threads threads (the
// shortcut index's order and layout on one), and the shortcut layout is
// customized again on one worker and on two. Every contender's cost must
// equal the full run's for every pair, or the program fails.
//
//   peers_routes [--graphs gothenburg,road,grid] [--pairs N] [--nodes N] [--threads N]
//                [--methods KEY,...] [--gothenburg FILE.gr] [--cpu N]
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/peers/located.h"
#include "bench/peers/routes.h"
#include "bench/peers/table_format.h"
#include "graph/graph.h"
#include "tests/graph/support/splitmix.h"

namespace peers {
namespace {

struct route_pair {
    uint32_t s;
    uint32_t t;
};

// Draws `count` ordered pairs with two splitmix values per try from one state advanced in place,
// so the same node count and seed always give the same pairs, and each contender routes them in
// the same order. For example, with 1000 nodes each value is reduced modulo 1000 to pick a node.
std::vector<route_pair> draw_pairs(uint32_t node_count, uint32_t count, uint64_t seed) {
    std::vector<route_pair> pairs;
    uint64_t state = seed;
    while (pairs.size() < count) {
        const auto s = static_cast<uint32_t>(graph_test::splitmix(state) % node_count);
        const auto t = static_cast<uint32_t>(graph_test::splitmix(state) % node_count);
        // A draw with s equal to t is dropped and the loop draws again, so every pair kept has two
        // distinct nodes.
        if (s != t) pairs.push_back({s, t});
    }
    return pairs;
}

// One row of the table: a runner plus its results per route. Entry i of micros, costs and settled
// belongs to pairs[i], which check_costs and judge rely on when they compare contenders index by
// index.
struct contender {
    std::string key;
    std::string title;
    std::unique_ptr<route_runner> runner;
    // Set only for this library's runners, whose answers carry the method actually run and any
    // fallback; only those fill ran_as and fallbacks.
    bool ours = false;
    uint32_t requested = 0;  // ours: the GRAPH_GRAPH_ROUTE_* method asked for
    // Time of each route in microseconds, in pair order.
    std::vector<double> micros;
    std::vector<int64_t> costs;
    std::vector<uint64_t> settled;
    std::map<uint32_t, uint32_t> ran_as;     // ours: report.method → routes
    std::map<uint32_t, uint32_t> fallbacks;  // ours: report.fallback → routes, when not NONE
};

// The contenders besides the full run, by the key --methods takes.
struct method_entry {
    const char* key;
    const char* title;
    // Passed to route_runner_for for our entries; the peers leave it 0.
    uint32_t route_method;  // ours; ignored for the peers
    bool ours;
    // If any chosen entry sets this, main builds the landmark index before any route runs; the
    // hand ALT runners also take their landmark count from it.
    bool needs_landmarks;
    // Besides making main build the shortcut index, it is passed to route_runner_for for our
    // entries.
    bool needs_shortcuts;
};
// Without --methods every entry runs, in this order, after the full run; with --methods only the
// listed keys run, in the listed order.
const method_entry kMethods[] = {
    {"targeted", "ours, targeted (DIJKSTRA)", GRAPH_GRAPH_ROUTE_DIJKSTRA, true, false, false},
    {"potential", "ours, A* coordinates (POTENTIAL)", GRAPH_GRAPH_ROUTE_POTENTIAL, true, false, false},
    {"landmarks", "ours, landmarks (LANDMARKS)", GRAPH_GRAPH_ROUTE_LANDMARKS, true, true, false},
    {"bidirectional", "ours, bidirectional (BIDIRECTIONAL)", GRAPH_GRAPH_ROUTE_BIDIRECTIONAL, true, true, false},
    {"shortcuts", "ours, shortcut index (SHORTCUTS)", GRAPH_GRAPH_ROUTE_SHORTCUTS, true, false, true},
    // As a host runs it: both indexes and the coordinate bound.
    {"auto", "ours, AUTO", GRAPH_GRAPH_ROUTE_AUTO, true, true, true},
    {"auto-landmarks", "ours, AUTO without the shortcut index", GRAPH_GRAPH_ROUTE_AUTO, true, true, false},
    {"boost-astar", "Boost astar_search", 0, false, false, false},
    {"boost-dijkstra", "Boost dijkstra_shortest_paths, stop at t", 0, false, false, false},
    {"lemon", "LEMON Dijkstra start(t)", 0, false, false, false},
    // Built with the index's landmark count, so the index is built too.
    {"hand-alt-bidirectional", "hand ALT bidirectional", 0, false, true, false},
    {"hand-alt", "hand ALT", 0, false, true, false},
};

// Label for ran_as_note; any value not listed prints as "AUTO?".
const char* method_name(uint32_t method) {
    switch (method) {
        case GRAPH_GRAPH_ROUTE_DIJKSTRA:
            return "DIJKSTRA";
        case GRAPH_GRAPH_ROUTE_POTENTIAL:
            return "POTENTIAL";
        case GRAPH_GRAPH_ROUTE_LANDMARKS:
            return "LANDMARKS";
        case GRAPH_GRAPH_ROUTE_BIDIRECTIONAL:
            return "BIDIRECTIONAL";
        case GRAPH_GRAPH_ROUTE_SHORTCUTS:
            return "SHORTCUTS";
        default:
            return "AUTO?";
    }
}

// Label for ran_as_note; any value not listed prints as "?".
const char* fallback_name(uint32_t fallback) {
    switch (fallback) {
        case GRAPH_GRAPH_FALLBACK_DECLARED:
            return "DECLARED";
        case GRAPH_GRAPH_FALLBACK_STALE_INDEX:
            return "STALE_INDEX";
        case GRAPH_GRAPH_FALLBACK_SCALE:
            return "SCALE";
        case GRAPH_GRAPH_FALLBACK_STEP_FELL:
            return "STEP_FELL";
        case GRAPH_GRAPH_FALLBACK_LARGE_COST:
            return "LARGE_COST";
        case GRAPH_GRAPH_FALLBACK_HOOKS:
            return "HOOKS";
        default:
            return "?";
    }
}

// Routes a contender runs in a row before the next takes its turn: short
// enough to share the machine's drift, long enough that each keeps its own
// tables in the cache as it would running alone.
constexpr size_t kTurn = 10;

// Customizations of the shortcut layout on each worker count: a single one
// takes milliseconds, within the drift of the machine.
constexpr uint32_t kCustomizeRounds = 5;

// Splits the pairs into blocks of kTurn, and within each block every contender routes the whole
// block before the next one starts. The contender that goes first rotates with the block: with
// three contenders, block 0 starts with all[0], block 1 with all[1], block 2 with all[2], and
// block 3 with all[0] again. Each contender still sees the blocks in order, so its results stay in
// pair order.
void take_turns(const std::vector<route_pair>& pairs, std::vector<contender>& all) {
    const size_t count = all.size();
    for (size_t begin = 0; begin < pairs.size(); begin += kTurn) {
        // The last block may be short: with 1005 pairs it runs pairs 1000 to 1004.
        const size_t end = std::min(pairs.size(), begin + kTurn);
        for (size_t k = 0; k < count; ++k) {
            contender& c = all[(k + begin / kTurn) % count];
            for (size_t i = begin; i < end; ++i) {
                // A fresh stopwatch per route. The runner decides what it times; the LEMON runner,
                // for one, counts its settled nodes after stopping the clock.
                stopwatch clock;
                const route_answer answer = c.runner->route(pairs[i].s, pairs[i].t, clock);
                c.micros.push_back(clock.ms() * 1000);
                c.costs.push_back(answer.cost);
                c.settled.push_back(answer.settled);
                // The full run asks for no route method, so only our targeted contenders tally
                // which method ran and why they fell back.
                if (c.ours && c.key != "full") {
                    ++c.ran_as[answer.method];
                    if (answer.fallback != GRAPH_GRAPH_FALLBACK_NONE) ++c.fallbacks[answer.fallback];
                }
            }
        }
        // Progress goes to stderr and overwrites itself with a carriage return, leaving stdout to
        // the markdown table.
        std::fprintf(stderr, "\r  %zu of %zu pairs", end, pairs.size());
    }
    std::fprintf(stderr, "\n");
}

double mean(const std::vector<double>& values) {
    double sum = 0;
    for (double v : values) sum += v;
    // Returns NaN for an empty list rather than dividing by zero.
    return values.empty() ? NAN : sum / static_cast<double>(values.size());
}

// The value below which a share q of the values lie (nearest rank).
double percentile(std::vector<double> values, double q) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    // For example, with 1000 values and q 0.99 the rank is 990, so values[989] is returned.
    const auto rank = static_cast<size_t>(std::ceil(q * static_cast<double>(values.size())));
    // The rank is clamped to between 1 and the size, so q 0 returns the smallest value and a rank
    // past the end returns the largest.
    return values[std::min(values.size(), std::max<size_t>(rank, 1)) - 1];
}

double mean_settled(const contender& c) {
    // Copies the counts into doubles so that mean can be reused.
    std::vector<double> values(c.settled.begin(), c.settled.end());
    return mean(values);
}

// All of a contender's time over all the nodes it settled: what a settled
// node costs, the work around it (bounds, heap, arcs) included.
double ns_per_settled(const contender& c) {
    double micros = 0;
    for (double m : c.micros) micros += m;
    double settled = 0;
    for (uint64_t n : c.settled) settled += static_cast<double>(n);
    // Microseconds times 1000 gives nanoseconds: 2000 µs over 400000 settled nodes gives 5 ns per
    // node. The result is NaN when nothing was settled.
    return settled > 0 ? micros * 1000 / settled : NAN;
}

// Every contender against the full run, pair by pair; prints up to ten
// disagreements and returns how many there were.
size_t check_costs(const std::string& graph, const std::vector<route_pair>& pairs, const std::vector<contender>& all) {
    size_t wrong = 0;
    // main always puts the full run at index 0.
    const contender& full = all[0];
    for (size_t i = 0; i < pairs.size(); ++i) {
        // A negative cost from the full run means the target was not reached; it counts toward the
        // total but shares the counter with the mismatches below, so it uses up some of their ten
        // printed lines.
        if (full.costs[i] < 0) {
            std::fprintf(stderr, "%s pair %zu (%u → %u): the full run does not reach the target\n", graph.c_str(), i,
                         pairs[i].s, pairs[i].t);
            ++wrong;
        }
        for (size_t k = 1; k < all.size(); ++k) {
            // Costs must match exactly, pair by pair.
            if (all[k].costs[i] == full.costs[i]) continue;
            if (++wrong <= 10) {
                std::fprintf(stderr, "COST MISMATCH on %s, pair %zu (%u → %u): full run %lld, %s %lld\n", graph.c_str(),
                             i, pairs[i].s, pairs[i].t, static_cast<long long>(full.costs[i]), all[k].title.c_str(),
                             static_cast<long long>(all[k].costs[i]));
            }
        }
    }
    return wrong;
}

// Returns the first contender with that key, or null when the key was not chosen; judge skips each
// target whose contenders are missing.
const contender* find(const std::vector<contender>& all, const std::string& key) {
    for (const contender& c : all) {
        if (c.key == key) return &c;
    }
    return nullptr;
}

// Which method our runs took, where that is not simply the one asked for,
// and why a bound asked for was not used.
std::string ran_as_note(const contender& c) {
    std::string note;
    // Counts as asked only when every route ran as one method and that method is the requested
    // one. The full run and the peers have empty maps, so they get no method list.
    const bool as_asked = c.ran_as.size() == 1 && c.ran_as.begin()->first == c.requested;
    // AUTO always lists its methods, for example "ran as LANDMARKS 600, SHORTCUTS 400", in the
    // map's order of method values.
    if (c.requested == GRAPH_GRAPH_ROUTE_AUTO || !as_asked) {
        for (const auto& [method, routes] : c.ran_as) {
            note += std::string(note.empty() ? "ran as " : ", ") + method_name(method) + " " + std::to_string(routes);
        }
    }
    // Fallback counts follow, after "; " when a method list came first.
    for (const auto& [fallback, routes] : c.fallbacks) {
        note += std::string(note.empty() ? "" : "; ") + "fell back (" + fallback_name(fallback) + ") " +
                std::to_string(routes);
    }
    return note;
}

// One line of the verdict table printed at the end of main.
struct target_row {
    std::string graph;
    std::string target;
    std::string verdict;
};

// The targets: AUTO's median route against the full run and Boost's A*,
// the targeted run's settled nodes against Dijkstra stopped at t, the
// landmark build against 32 full runs, and the shortcut index's route
// times, its customization, its order and layout and its size.
void judge(const std::string& graph, const std::string& kind, const std::vector<contender>& all,
           const landmark_figures& landmarks, const shortcut_figures& shortcuts, double full32_ms,
           std::vector<target_row>& rows) {
    // The thresholds depend on the kind of graph. A grid gets only the settled-node and
    // landmark-build targets, because need_full is 0 for it and the shortcut checks return early.
    const contender* full = find(all, "full");
    const contender* route = find(all, "auto");
    const contender* astar = find(all, "boost-astar");
    const double need_full = kind == "gothenburg" ? 40 : kind == "road" ? 60 : 0;
    char text[160];
    if (route != nullptr && need_full > 0) {
        // A ratio of medians: a full run of 40000 µs against an AUTO route of 800 µs gives 50,
        // which meets the 40 needed on gothenburg.
        const double r = median(full->micros) / median(route->micros);
        std::snprintf(text, sizeof text, "(full ÷ AUTO %.1f, need ≥ %.0f)", r, need_full);
        rows.push_back({graph, "AUTO median vs our full run", met(r >= need_full, text)});
        if (astar != nullptr) {
            const double a = median(astar->micros) / median(route->micros);
            std::snprintf(text, sizeof text, "(Boost A* ÷ AUTO %.1f, need ≥ 10)", a);
            rows.push_back({graph, "AUTO median vs Boost astar_search", met(a >= 10, text)});
        }
    }
    const contender* targeted = find(all, "targeted");
    const contender* stop = find(all, "boost-dijkstra");
    if (targeted != nullptr && stop != nullptr) {
        size_t more = 0;
        // Pairs line up by index because both contenders routed the same pairs in the same order.
        for (size_t i = 0; i < targeted->settled.size(); ++i) more += targeted->settled[i] > stop->settled[i] ? 1 : 0;
        const double ours_mean = mean_settled(*targeted);
        const double boost_mean = mean_settled(*stop);
        std::snprintf(text, sizeof text, "(mean %.0f vs %.0f; more than Boost on %zu of %zu pairs)", ours_mean,
                      boost_mean, more, targeted->settled.size());
        // Nodes at the target's cost may be settled before it or not, in
        // either library's order of ties: the means are compared, and the
        // pairs where ours settled more are shown.
        rows.push_back({graph, "targeted settles ≤ Dijkstra stopped at t", met(ours_mean <= boost_mean, text)});
    }
    // Judged only when a landmark index was built. For example, if 32 full runs take 3200 ms, the
    // build must take at most 1600 ms.
    if (landmarks.landmark_count > 0) {
        std::snprintf(text, sizeof text, "(%.0f ms on %u threads vs %.0f ms, need ≤ %.0f)", landmarks.wall_ms,
                      landmarks.threads, full32_ms, full32_ms / 2);
        rows.push_back({graph, "landmark build ≤ half of 32 full runs", met(landmarks.wall_ms <= full32_ms / 2, text)});
    }
    const bool gothenburg = kind == "gothenburg";
    // The shortcut targets are set only for the gothenburg and road graphs.
    if (!gothenburg && kind != "road") return;
    const contender* climb = find(all, "shortcuts");
    if (climb != nullptr) {
        const double mid = median(climb->micros);
        const double need_mid = gothenburg ? 18 : 50;
        std::snprintf(text, sizeof text, "(%.1f µs, need ≤ %.0f)", mid, need_mid);
        rows.push_back({graph, "SHORTCUTS median route", met(mid <= need_mid, text)});
        if (gothenburg) {
            // Only the gothenburg graph has a 99th-percentile target.
            const double p99 = percentile(climb->micros, 0.99);
            std::snprintf(text, sizeof text, "(%.1f µs, need ≤ 100)", p99);
            rows.push_back({graph, "SHORTCUTS 99th percentile route", met(p99 <= 100, text)});
        }
        const contender* without = find(all, "auto-landmarks");
        if (without != nullptr) {
            // How many times slower AUTO is when it has no shortcut index to use.
            const double r = median(without->micros) / mid;
            const double need = gothenburg ? 15 : 60;
            std::snprintf(text, sizeof text, "(AUTO without ÷ SHORTCUTS %.1f, need ≥ %.0f)", r, need);
            rows.push_back({graph, "SHORTCUTS median vs AUTO without the shortcut index", met(r >= need, text)});
        }
    }
    if (shortcuts.built) {
        const double need_one = gothenburg ? 15 : 130;
        std::snprintf(text, sizeof text, "(%.1f ms, the index reports %.1f; median of %u; need ≤ %.0f)",
                      shortcuts.customize_one_ms, shortcuts.reported_one_ms, shortcuts.rounds, need_one);
        rows.push_back(
            {graph, "shortcut customization on 1 thread", met(shortcuts.customize_one_ms <= need_one, text)});
        // For example, 12 ms on one thread and 7 ms on two give 1.71, which meets the 1.7 needed.
        const double speedup = shortcuts.customize_one_ms / shortcuts.customize_two_ms;
        std::snprintf(text, sizeof text, "(1 ÷ 2 threads %.2f: %.1f ms on 2; need ≥ 1.7)", speedup,
                      shortcuts.customize_two_ms);
        rows.push_back({graph, "shortcut customization on 2 threads", met(speedup >= 1.7, text)});
        // Order and layout times are in milliseconds and are summed, then turned into seconds.
        const double prepare_s = (shortcuts.order_ms + shortcuts.layout_ms) / 1000;
        const double need_s = gothenburg ? 3 : 40;
        std::snprintf(text, sizeof text, "(%.2f s, need ≤ %.0f)", prepare_s, need_s);
        rows.push_back({graph, "shortcut order + layout", met(prepare_s <= need_s, text)});
        std::snprintf(text, sizeof text, "(%.1f MB vs %.1f MB)", static_cast<double>(shortcuts.bytes) / 1e6,
                      static_cast<double>(shortcuts.graph_bytes) / 1e6);
        rows.push_back({graph, "shortcut index bytes ≤ graph bytes", met(shortcuts.bytes <= shortcuts.graph_bytes, text)});
    }
}

// Throws for an unknown kind; main reports the error and exits with 2.
located_graph load(const std::string& kind, const std::string& gothenburg, uint32_t road_nodes) {
    if (kind == "gothenburg") {
        std::string co = gothenburg;
        // The coordinate file is named after the graph file: "x.gr" reads "x.co", and a name not
        // ending in ".gr" gets ".co" appended.
        if (co.size() > 3 && co.compare(co.size() - 3, 3, ".gr") == 0) co.resize(co.size() - 3);
        return read_located_dimacs(gothenburg, co + ".co", "Gothenburg");
    }
    if (kind == "road") return make_road_like(road_nodes, 7);
    if (kind == "grid") return make_located_grid(1000, 1);
    throw std::runtime_error("unknown graph " + kind + " (gothenburg, road or grid)");
}

bool set_cpus(const cpu_set_t& cpus) {
    // Pid 0 applies the mask to the calling thread. On failure the error is printed and the caller
    // exits with 2.
    if (sched_setaffinity(0, sizeof cpus, &cpus) == 0) return true;
    std::perror("sched_setaffinity");
    return false;
}

// Empty items are skipped, so "a,,b" gives a and b, and an empty string gives none. For "a,b": the
// first comma is at 1, giving "a" and moving on to 2; no comma is found after that, so the end is
// clamped to 3, giving "b", and begin 4 ends the loop.
std::vector<std::string> split(const std::string& list) {
    std::vector<std::string> items;
    for (size_t begin = 0; begin <= list.size();) {
        const size_t end = std::min(list.find(',', begin), list.size());
        if (end > begin) items.push_back(list.substr(begin, end - begin));
        begin = end + 1;
    }
    return items;
}

}  // namespace
}  // namespace peers

// Parses the flags, then for each graph builds the requested indexes on the allowed processors,
// pins itself to one processor, routes the pairs with every contender, checks their costs and
// prints the table rows. Notes and targets come after all graphs. It exits with 2 on bad input and
// with 1 on a failed build or any cost disagreement.
int main(int argc, char** argv) {
    using namespace peers;
    std::string graphs = "gothenburg,road,grid";
    std::string gothenburg = default_gothenburg();
    std::string methods;
    uint32_t pair_count = 1000;
    uint32_t road_nodes = 1000000;
    uint32_t threads = 2;
    int cpu = -1;
    // Flags come in flag and value pairs, so a flag left without a value stops the program.
    for (int i = 1; i < argc; i += 2) {
        const std::string flag = argv[i];
        if (i + 1 == argc) {
            std::fprintf(stderr, "%s needs a value\n", flag.c_str());
            return 2;
        }
        const char* value = argv[i + 1];
        if (flag == "--graphs") {
            graphs = value;
        } else if (flag == "--pairs") {
            // atoi gives 0 for text that is not a number, and the clamp makes that 1; --nodes is
            // clamped to at least 2.
            pair_count = static_cast<uint32_t>(std::max(1, std::atoi(value)));
        } else if (flag == "--nodes") {
            road_nodes = static_cast<uint32_t>(std::max(2, std::atoi(value)));
        } else if (flag == "--threads") {
            threads = static_cast<uint32_t>(std::max(1, std::atoi(value)));
        } else if (flag == "--methods") {
            methods = value;
        } else if (flag == "--gothenburg") {
            gothenburg = value;
        } else if (flag == "--cpu") {
            // Left at -1, the lowest processor this program may use is picked below.
            cpu = std::atoi(value);
        } else {
            std::fprintf(stderr, "unknown option %s\n", flag.c_str());
            return 2;
        }
    }
    std::vector<const method_entry*> chosen;
    for (const method_entry& m : kMethods) chosen.push_back(&m);
    // --methods replaces the default list; the order is kept and a key may appear twice.
    if (!methods.empty()) {
        chosen.clear();
        for (const std::string& key : split(methods)) {
            const auto it = std::find_if(std::begin(kMethods), std::end(kMethods),
                                         [&](const method_entry& m) { return key == m.key; });
            if (it == std::end(kMethods)) {
                std::fprintf(stderr, "unknown method %s\n", key.c_str());
                return 2;
            }
            chosen.push_back(&*it);
        }
    }
    // The road network is read after the other graphs have run only if it
    // comes later in --graphs; either way a missing file stops the run first.
    const std::vector<std::string> kinds = split(graphs);
    // The gothenburg file is checked before any graph runs, so a missing file stops the program
    // before hours of work on the other graphs.
    if (std::find(kinds.begin(), kinds.end(), "gothenburg") != kinds.end() &&
        !gothenburg_readable("peers_routes", gothenburg, "leave it out with --graphs road,grid")) {
        return 2;
    }
    const bool wants_landmarks =
        std::any_of(chosen.begin(), chosen.end(), [](const method_entry* m) { return m->needs_landmarks; });
    const bool wants_shortcuts =
        std::any_of(chosen.begin(), chosen.end(), [](const method_entry* m) { return m->needs_shortcuts; });

    // The full allowed set is kept, so that each graph's index builds can spread over it again
    // after the previous graph's routes were pinned to one processor.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        std::perror("sched_getaffinity");
        return 2;
    }
    for (int c = 0; c < CPU_SETSIZE && cpu < 0; ++c) {
        if (CPU_ISSET(c, &allowed)) cpu = c;
    }
    // Rejects a --cpu outside the set size or outside the processors allowed to this program.
    if (cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &allowed)) {
        std::fprintf(stderr, "processor %d is not one this program may use\n", cpu);
        return 2;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);

    // One header for all graphs; each graph adds its rows under it as it finishes, and stdout is
    // flushed so that they show up at once.
    std::printf(
        "| graph | method | median µs | mean µs | mean settled | ns per settled node | full run ÷ this | Boost A* ÷ "
        "this | note |\n"
        "|---|---|---:|---:|---:|---:|---:|---:|---|\n");
    std::fflush(stdout);
    std::vector<target_row> targets;
    std::string index_lines;
    // Disagreements are summed over all graphs; the exit code is decided only at the end.
    size_t wrong = 0;
    for (const std::string& kind : kinds) {
        std::fprintf(stderr, "preparing %s\n", kind.c_str());
        located_graph g;
        try {
            g = load(kind, gothenburg, road_nodes);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "peers_routes: %s\n", e.what());
            return 2;
        }
        prepare(g.w, 21, false);
        const coordinate_bound bound(g);
        // The fixed seed gives the same pairs on every run for the same graph.
        const std::vector<route_pair> pairs = draw_pairs(g.w.node_count, pair_count, 31);
        std::fprintf(stderr, "%s: %u nodes, %zu arcs, bound factor %.6f\n", g.w.name.c_str(), g.w.node_count,
                     g.w.arcs.size(), bound.factor());

        ours_router ours(g.w);
        landmark_figures landmarks;
        if (wants_landmarks) {
            if (!set_cpus(allowed)) return 2;
            landmarks = ours.build_landmarks(threads, 1);
            // Without a landmark index, the contenders that need one cannot run, so the program
            // exits with 1.
            if (landmarks.landmark_count == 0) {
                std::fprintf(stderr, "FAILED: no landmark index on %s\n", g.w.name.c_str());
                return 1;
            }
        }
        shortcut_figures shortcuts;
        if (wants_shortcuts) {
            if (!set_cpus(allowed)) return 2;
            shortcuts = ours.build_shortcuts(threads, kCustomizeRounds);
            if (!shortcuts.built) {
                std::fprintf(stderr, "FAILED: no shortcut index on %s\n", g.w.name.c_str());
                return 1;
            }
        }
        // Pinned before the 32 full runs and all routes, so each runs on the same single
        // processor.
        if (!set_cpus(one)) return 2;
        std::vector<uint32_t> sources;
        // Takes the first 32 sources and wraps around when there are fewer pairs: with 10 pairs
        // the sources repeat s of pairs 0 to 9.
        for (size_t i = 0; i < 32; ++i) sources.push_back(pairs[i % pairs.size()].s);
        const double full32_ms = ours.full_runs_ms(sources.data(), sources.size());

        std::shared_ptr<const hand_alt_tables> hand;
        std::string hand_line;
        if (std::any_of(chosen.begin(), chosen.end(),
                        [](const method_entry* m) { return std::string(m->key).rfind("hand-", 0) == 0; })) {
            // One table set is shared by both hand runners and sized to the landmark index's
            // count; it is built on one thread.
            hand = build_hand_alt(g.w, landmarks.landmark_count, 1);
            const hand_alt_figures f = hand_alt_describe(*hand);
            char text[256];
            std::snprintf(text, sizeof text,
                          "- %s: hand ALT, %u landmarks of its own farthest selection, %u table(s) of 32-bit cells "
                          "(%.1f MB), built in %.0f ms on one thread; 8 active landmarks per route\n",
                          g.w.name.c_str(), f.landmark_count, f.directions, static_cast<double>(f.table_bytes) / 1e6,
                          f.build_ms);
            hand_line = text;
        }

        // The full run is always first, since check_costs and the "full run ÷ this" column read
        // all[0].
        std::vector<contender> all;
        all.emplace_back();
        all.back().key = "full";
        all.back().title = "ours, full run (no target)";
        all.back().runner = ours.full_runner();
        all.back().ours = true;
        for (const method_entry* m : chosen) {
            contender c;
            c.key = m->key;
            c.title = m->title;
            c.ours = m->ours;
            c.requested = m->route_method;
            const std::string key = m->key;
            if (m->ours) {
                c.runner = ours.route_runner_for(m->route_method, &bound, m->needs_shortcuts);
            } else if (key == "boost-astar") {
                c.runner = boost_astar_runner(g.w, bound);
            } else if (key == "boost-dijkstra") {
                c.runner = boost_dijkstra_runner(g.w);
            } else if (key == "hand-alt-bidirectional") {
                c.runner = hand_alt_bidirectional_runner(hand);
            } else if (key == "hand-alt") {
                c.runner = hand_alt_runner(hand);
            } else {
                // The only key left at this point is "lemon".
                c.runner = lemon_dijkstra_runner(g.w);
            }
            all.push_back(std::move(c));
        }
        take_turns(pairs, all);
        wrong += check_costs(g.w.name, pairs, all);

        const contender* astar = find(all, "boost-astar");
        // Each row's "full run ÷ this" divides the full run's median by the row's median.
        const double full_median = median(all[0].micros);
        for (const contender& c : all) {
            const double mid = median(c.micros);
            std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", g.w.name.c_str(), c.title.c_str(),
                        cell(mid).c_str(), cell(mean(c.micros)).c_str(), cell(mean_settled(c)).c_str(),
                        cell(ns_per_settled(c)).c_str(), ratio(full_median, mid).c_str(),
                        astar != nullptr ? ratio(median(astar->micros), mid).c_str() : "–", ran_as_note(c).c_str());
        }
        std::fflush(stdout);
        char line[768];
        if (landmarks.landmark_count > 0) {
            std::snprintf(line, sizeof line,
                          "- %s: %u landmarks, %u direction(s); built in %.0f ms on %u threads (index reports %.0f "
                          "ms); 32 full runs on one thread %.0f ms (build ÷ that %.2f); index %.1f MB, graph %.1f MB "
                          "(%.2f×)\n",
                          g.w.name.c_str(), landmarks.landmark_count, landmarks.directions, landmarks.wall_ms,
                          landmarks.threads, landmarks.reported_ms, full32_ms, landmarks.wall_ms / full32_ms,
                          static_cast<double>(landmarks.bytes) / 1e6, static_cast<double>(landmarks.graph_bytes) / 1e6,
                          static_cast<double>(landmarks.bytes) / static_cast<double>(landmarks.graph_bytes));
        } else {
            std::snprintf(line, sizeof line, "- %s: no landmark index built; 32 full runs on one thread %.0f ms\n",
                          g.w.name.c_str(), full32_ms);
        }
        // The hand ALT line, when built, follows the landmark line.
        std::string notes = line + hand_line;
        if (shortcuts.built) {
            std::snprintf(line, sizeof line,
                          "- %s: shortcut index: order %.0f ms and layout %.0f ms on one thread, customized in %.1f ms "
                          "on %u threads within the build (%.0f ms in all); customized again in %.1f ms on 1 thread "
                          "and %.1f ms on 2 (%u workers ran; 1 ÷ 2 %.2f; medians of %u; the index reports %.1f and "
                          "%.1f ms); %llu node pairs (arcs and shortcuts), tree height %u; index %.1f MB, graph %.1f MB (%.2f×)\n",
                          g.w.name.c_str(), shortcuts.order_ms, shortcuts.layout_ms, shortcuts.build_customize_ms,
                          shortcuts.threads, shortcuts.wall_ms, shortcuts.customize_one_ms, shortcuts.customize_two_ms,
                          shortcuts.workers_two, shortcuts.customize_one_ms / shortcuts.customize_two_ms, shortcuts.rounds,
                          shortcuts.reported_one_ms, shortcuts.reported_two_ms,
                          static_cast<unsigned long long>(shortcuts.shortcut_count), shortcuts.tree_height,
                          static_cast<double>(shortcuts.bytes) / 1e6, static_cast<double>(shortcuts.graph_bytes) / 1e6,
                          static_cast<double>(shortcuts.bytes) / static_cast<double>(shortcuts.graph_bytes));
            notes += line;
        }
        std::snprintf(line, sizeof line, "- %s: %u nodes, %zu arcs; coordinate bound factor %.6f\n", g.w.name.c_str(),
                      g.w.node_count, g.w.arcs.size(), bound.factor());
        notes += line;
        index_lines += notes;
        // Remembers where this graph's verdicts start, so that only they go to stderr below.
        const size_t judged = targets.size();
        judge(g.w.name, kind, all, landmarks, shortcuts, full32_ms, targets);
        // The notes and verdicts also go to stderr as each graph ends, so
        // that a run stopped before the last graph keeps them.
        std::fputs(notes.c_str(), stderr);
        for (size_t i = judged; i < targets.size(); ++i) {
            std::fprintf(stderr, "  %s: %s\n", targets[i].target.c_str(), targets[i].verdict.c_str());
        }
    }
    // The summary states whether every cost matched, then lists the index notes of all graphs.
    std::printf("\n%u pairs per graph, routes on processor %d, the methods taking turns of %zu pairs. %s\n\n%s",
                pair_count, cpu, kTurn,
                wrong == 0 ? "Every method's cost equalled the full run's on every pair."
                           : "**Some costs disagreed with the full run (see stderr).**",
                index_lines.c_str());
    // The verdict table is printed only when some target applied.
    if (!targets.empty()) {
        std::printf("\n| graph | target | verdict |\n|---|---|---|\n");
        for (const target_row& r : targets) {
            std::printf("| %s | %s | %s |\n", r.graph.c_str(), r.target.c_str(), r.verdict.c_str());
        }
    }
    // Disagreements make the exit code 1, but only after all tables are printed.
    if (wrong > 0) {
        std::fprintf(stderr, "FAILED: %zu disagreements with the full run\n", wrong);
        return 1;
    }
    return 0;
}
