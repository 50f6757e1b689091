// Building the compared graphs and drawing the work they run.
#include "bench/peers/workload.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <numeric>
#include <queue>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include "tests/graph/support/splitmix.h"

namespace peers {
namespace {

// splitmix64, so the graphs do not depend on the standard library's
// distributions.
struct random_source {
    // The seed at the start; each draw advances it.
    uint64_t state;
    uint64_t next() { return graph_test::splitmix(state); }
    // Reduction by modulo gives a value from 0 to bound − 1, so `bound` must be positive.
    uint32_t below(uint64_t bound) { return static_cast<uint32_t>(next() % bound); }
};

// `prepare` runs 1000 limited searches, each stopped at the cost of its 1000th settled node, and
// draws 20 full-search sources only when full work is asked for.
constexpr uint32_t kLimitedSearches = 1000;
constexpr uint32_t kLimitedReach = 1000;
constexpr uint32_t kFullSearches = 20;

// Sorts the arcs by start node, then end node, then cost, and builds the offsets so that node v's
// out-arcs are `offsets[v]` to `offsets[v + 1]`. For example, with 2 arcs from node 0 and 3 from
// node 1, the counting pass leaves {0, 2, 3} and the prefix sums turn it into {0, 2, 5}.
void sort_and_index(workload& w) {
    std::sort(w.arcs.begin(), w.arcs.end(), [](const arc& a, const arc& b) {
        if (a.from != b.from) return a.from < b.from;
        if (a.to != b.to) return a.to < b.to;
        return a.cost < b.cost;
    });
    w.offsets.assign(static_cast<size_t>(w.node_count) + 1, 0);
    for (const arc& a : w.arcs) ++w.offsets[a.from + 1];
    for (uint32_t v = 0; v < w.node_count; ++v) w.offsets[v + 1] += w.offsets[v];
}

// Opposite arcs with the same cost pair into one link; the rest stand alone.
void pair_links(workload& w) {
    // Arc indices are sorted by their unordered end pair, cost, direction (the arc from the lower
    // node first) and index. Within each group sharing ends and cost, the k-th forward arc pairs
    // with the k-th backward arc.
    std::vector<uint32_t> order(w.arcs.size());
    std::iota(order.begin(), order.end(), 0u);
    auto key = [&](uint32_t i) {
        const arc& a = w.arcs[i];
        return std::tuple(std::min(a.from, a.to), std::max(a.from, a.to), a.cost, a.from > a.to, i);
    };
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return key(a) < key(b); });
    std::vector<int32_t> partner(w.arcs.size(), -1);
    for (size_t begin = 0; begin < order.size();) {
        const arc& head = w.arcs[order[begin]];
        const uint32_t lo = std::min(head.from, head.to);
        const uint32_t hi = std::max(head.from, head.to);
        size_t end = begin;
        size_t backward = begin;
        while (end < order.size()) {
            const arc& a = w.arcs[order[end]];
            if (std::min(a.from, a.to) != lo || std::max(a.from, a.to) != hi || a.cost != head.cost) break;
            // `backward` ends up at the first backward arc of the group. For example, two arcs 3→5
            // and one arc 5→3, all of cost 4, form one pair, and the second 3→5 arc stands alone.
            if (a.from == lo) ++backward;  // forward arcs sort first
            ++end;
        }
        // A self-loop has both ends equal, so it never gets a partner.
        if (lo != hi) {
            for (size_t f = begin, b = backward; f < backward && b < end; ++f, ++b) {
                partner[order[f]] = static_cast<int32_t>(order[b]);
                partner[order[b]] = static_cast<int32_t>(order[f]);
            }
        }
        begin = end;
    }
    w.links.clear();
    w.paired_links = 0;
    for (uint32_t i = 0; i < w.arcs.size(); ++i) {
        // A pair is stored once, under its lower arc index; an unpaired arc gets a link with
        // partner -1.
        if (partner[i] >= 0 && static_cast<uint32_t>(partner[i]) < i) continue;
        w.links.push_back(link{i, partner[i]});
        if (partner[i] >= 0) ++w.paired_links;
    }
}

// The cost of the kLimitedReach-th node settled from `source` (ties and all:
// every node at that cost is within the limit), and how many nodes the limit
// lets in. Plain lazy-deletion Dijkstra over the shared arrays.
std::pair<int64_t, uint32_t> reach_limit(const workload& w, uint32_t source, std::vector<int64_t>& dist,
                                         std::vector<uint32_t>& touched) {
    using entry = std::pair<int64_t, uint32_t>;
    // A min-heap of (cost, node). Nodes are pushed again when improved, and stale entries are
    // skipped when popped.
    std::priority_queue<entry, std::vector<entry>, std::greater<>> heap;
    constexpr int64_t kUnreached = std::numeric_limits<int64_t>::max();
    dist[source] = 0;
    touched.push_back(source);
    heap.push({0, source});
    uint32_t settled = 0;
    int64_t limit = 0;
    bool limit_known = false;
    uint32_t within = 0;
    while (!heap.empty()) {
        const auto [cost, v] = heap.top();
        heap.pop();
        if (cost != dist[v]) continue;
        // Once the limit is known, the search stops at the first cost above it, so ties at the
        // limit are all counted: if the 1000th and 1001st settled nodes both cost 57, `within` is
        // at least 1001.
        if (limit_known && cost > limit) break;
        ++within;
        if (++settled == kLimitedReach) {
            limit = cost;
            limit_known = true;
        }
        for (uint32_t k = w.offsets[v]; k < w.offsets[v + 1]; ++k) {
            const arc& a = w.arcs[k];
            const int64_t total = cost + a.cost;
            // Records each node on its first touch so that only those nodes need resetting
            // afterwards.
            if (dist[a.to] == kUnreached) touched.push_back(a.to);
            if (total < dist[a.to]) {
                dist[a.to] = total;
                heap.push({total, a.to});
            }
        }
    }
    // A component of fewer than 1000 nodes never fixes a limit, so it gets a quarter of the int64
    // range, which leaves room to add costs without overflow.
    if (!limit_known) limit = std::numeric_limits<int64_t>::max() / 4;  // the whole component is in reach
    // Resets only the touched nodes, so `dist` is back to all unreached for the next source, at a
    // cost that grows with the search and not with the graph.
    for (uint32_t v : touched) dist[v] = kUnreached;
    touched.clear();
    return {limit, within};
}

std::vector<uint32_t> draw_distinct(random_source& random, uint32_t universe, uint32_t count) {
    std::vector<uint32_t> all(universe);
    std::iota(all.begin(), all.end(), 0u);
    // A partial Fisher–Yates shuffle: the first `count` slots become a uniform sample of distinct
    // values. `count` must not exceed `universe`.
    for (uint32_t i = 0; i < count; ++i) std::swap(all[i], all[i + random.below(universe - i)]);
    all.resize(count);
    return all;
}

// A start node with at least two out-arcs, so that the search leaves it.
uint32_t draw_source(const workload& w, random_source& random) {
    // Keeps redrawing until it hits a node with two or more out-arcs, so the graph must contain
    // such a node.
    for (;;) {
        const uint32_t v = random.below(w.node_count);
        if (w.offsets[v + 1] - w.offsets[v] >= 2) return v;
    }
}

}  // namespace

// Builds side × side nodes numbered row by row, with 4 × side × (side − 1) arcs. Both arcs of a
// grid link share one cost from 1 to 1000, so `pair_links` pairs every one of them.
workload make_grid(uint32_t side, uint64_t seed) {
    workload w;
    w.name = "grid " + std::to_string(side) + "x" + std::to_string(side);
    w.node_count = side * side;
    random_source random{seed};
    // One cost per grid link, used by both of its arcs.
    for (uint32_t r = 0; r < side; ++r) {
        for (uint32_t c = 0; c < side; ++c) {
            const uint32_t v = r * side + c;
            if (c + 1 < side) {
                const int64_t cost = 1 + random.below(1000);
                w.arcs.push_back({v, v + 1, cost});
                w.arcs.push_back({v + 1, v, cost});
            }
            if (r + 1 < side) {
                const int64_t cost = 1 + random.below(1000);
                w.arcs.push_back({v, v + side, cost});
                w.arcs.push_back({v + side, v, cost});
            }
        }
    }
    return w;
}

workload make_random(uint32_t nodes, uint64_t arcs, uint64_t seed) {
    workload w;
    // Both counts are shown in whole thousands, truncated: 1500 nodes shows as "1k".
    w.name = "random " + std::to_string(nodes / 1000) + "k/" + std::to_string(arcs / 1000) + "k";
    w.node_count = nodes;
    random_source random{seed};
    w.arcs.reserve(arcs);
    // Draws endpoints until the arc count is reached, skipping self-loops; duplicate arcs are
    // allowed.
    while (w.arcs.size() < arcs) {
        const uint32_t from = random.below(nodes);
        const uint32_t to = random.below(nodes);
        if (from == to) continue;
        w.arcs.push_back({from, to, 1 + static_cast<int64_t>(random.below(1000))});
    }
    return w;
}

std::string default_gothenburg() {
#ifdef PEERS_DEFAULT_GOTHENBURG
    return PEERS_DEFAULT_GOTHENBURG;
#else
    return {};
#endif
}

// Returns false with a message naming the `otherwise` option when the path is empty or `access`
// finds it unreadable.
bool gothenburg_readable(const char* program, const std::string& path, const char* otherwise) {
    if (path.empty()) {
        std::fprintf(stderr,
                     "%s: no Gothenburg network given: give it with --gothenburg FILE.gr (a build configured with "
                     "-DGRAPH_PEERS_DATA_DIR=DIR reads DIR/gothenburg.gr without it), or %s\n",
                     program, otherwise);
        return false;
    }
    if (access(path.c_str(), R_OK) != 0) {
        std::fprintf(stderr, "%s: cannot read %s: give the network with --gothenburg FILE.gr, or %s\n", program,
                     path.c_str(), otherwise);
        return false;
    }
    return true;
}

// Reads the whole file into memory and scans it line by line. A "p" line sets the node count and
// reserves the arc count; an "a" line gives a 1-based arc, stored 0-based; every other line is
// skipped. An arc read before the "p" line fails the check, because the node count is still 0.
workload read_dimacs(const std::string& path, const std::string& name) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) throw std::runtime_error("cannot open " + path);
    std::string text;
    char chunk[1 << 16];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, got);
    std::fclose(file);
    workload w;
    w.name = name;
    const char* p = text.c_str();
    while (*p != '\0') {
        if (p[0] == 'p') {
            char* end;
            // Skips the four characters "p sp" before reading the two counts.
            p += 4;  // "p sp"
            w.node_count = static_cast<uint32_t>(std::strtoul(p, &end, 10));
            w.arcs.reserve(std::strtoull(end, &end, 10));
            p = end;
        } else if (p[0] == 'a') {
            char* end;
            const auto from = static_cast<uint32_t>(std::strtoul(p + 1, &end, 10));
            const auto to = static_cast<uint32_t>(std::strtoul(end, &end, 10));
            const int64_t cost = std::strtoll(end, &end, 10);
            if (from == 0 || to == 0 || from > w.node_count || to > w.node_count || cost < 0) {
                throw std::runtime_error("bad arc in " + path);
            }
            w.arcs.push_back({from - 1, to - 1, cost});
            p = end;
        }
        while (*p != '\0' && *p != '\n') ++p;
        if (*p == '\n') ++p;
    }
    return w;
}

// Walks breadth-first from node 0, ignoring arc direction, until `nodes` nodes are collected,
// renumbering them in visit order. Only arcs with both ends inside are kept, so if node 0's
// component is smaller, the region is that whole component.
workload take_region(const workload& whole, uint32_t nodes, const std::string& name) {
    std::vector<std::vector<uint32_t>> neighbours(whole.node_count);
    for (const arc& a : whole.arcs) {
        neighbours[a.from].push_back(a.to);
        neighbours[a.to].push_back(a.from);
    }
    constexpr uint32_t kOutside = std::numeric_limits<uint32_t>::max();
    std::vector<uint32_t> renumbered(whole.node_count, kOutside);
    std::vector<uint32_t> order{0};
    renumbered[0] = 0;
    for (size_t head = 0; head < order.size() && order.size() < nodes; ++head) {
        for (uint32_t v : neighbours[order[head]]) {
            if (renumbered[v] != kOutside || order.size() == nodes) continue;
            renumbered[v] = static_cast<uint32_t>(order.size());
            order.push_back(v);
        }
    }
    workload w;
    w.name = name;
    w.node_count = static_cast<uint32_t>(order.size());
    for (const arc& a : whole.arcs) {
        if (renumbered[a.from] != kOutside && renumbered[a.to] != kOutside) {
            w.arcs.push_back({renumbered[a.from], renumbered[a.to], a.cost});
        }
    }
    return w;
}

// Sorting and indexing must come first, because the searches and `draw_source` read the offsets.
// Full work also draws 20 sources, removes a tenth of the links and a hundredth of the nodes, and
// sets `check_source` to the first source not removed, or to `sources[0]` if every source was
// removed.
void prepare(workload& w, uint64_t seed, bool full_work) {
    sort_and_index(w);
    pair_links(w);
    w.full_work = full_work;
    random_source random{seed};
    std::vector<int64_t> dist(w.node_count, std::numeric_limits<int64_t>::max());
    std::vector<uint32_t> touched;
    uint64_t reach = 0;
    w.limited_sources.clear();
    w.limits.clear();
    for (uint32_t i = 0; i < kLimitedSearches; ++i) {
        const uint32_t source = draw_source(w, random);
        const auto [limit, within] = reach_limit(w, source, dist, touched);
        w.limited_sources.push_back(source);
        w.limits.push_back(limit);
        reach += within;
    }
    // The average number of nodes within the limit, over all the limited searches.
    w.limited_reach = static_cast<double>(reach) / kLimitedSearches;
    if (!full_work) return;
    w.sources.clear();
    for (uint32_t i = 0; i < kFullSearches; ++i) w.sources.push_back(draw_source(w, random));
    w.removed_links =
        draw_distinct(random, static_cast<uint32_t>(w.links.size()), static_cast<uint32_t>(w.links.size() / 10));
    w.removed_nodes = draw_distinct(random, w.node_count, w.node_count / 100);
    std::vector<bool> gone(w.node_count, false);
    for (uint32_t v : w.removed_nodes) gone[v] = true;
    w.check_source = w.sources[0];
    for (uint32_t s : w.sources) {
        if (!gone[s]) {
            w.check_source = s;
            break;
        }
    }
}

}  // namespace peers
