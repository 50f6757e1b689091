// Graphs with coordinates for the route comparison, and their distance bound.
#include "bench/peers/located.h"

#include <algorithm>
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <utility>

#include "tests/graph/support/splitmix.h"

namespace peers {
namespace {

constexpr uint32_t kNeighbours = 3;
constexpr double kEarthRadius = 6371008.8;  // metres, as the map's converter measured its arcs
constexpr double kPi = 3.14159265358979323846;

// The distance rounded up, exactly: the square root of the integer square
// is corrected by hand where the floating-point root lands a unit off.
int64_t ceil_distance(int64_t dx, int64_t dy) {
    const int64_t square = dx * dx + dy * dy;
    auto root = static_cast<int64_t>(std::sqrt(static_cast<double>(square)));
    while (root * root < square) ++root;
    while (root > 0 && (root - 1) * (root - 1) >= square) --root;
    return root;
}

struct disjoint_sets {
    std::vector<uint32_t> parent;
    explicit disjoint_sets(uint32_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0u); }
    uint32_t find(uint32_t v) {
        while (parent[v] != v) v = parent[v] = parent[parent[v]];
        return v;
    }
    void join(uint32_t a, uint32_t b) {
        a = find(a);
        b = find(b);
        if (a != b) parent[std::max(a, b)] = std::min(a, b);
    }
};

// The bits of x and y interleaved (coordinates below 2^31).
uint64_t z_order(int64_t x, int64_t y) {
    uint64_t key = 0;
    for (int bit = 0; bit < 31; ++bit) {
        key |= ((static_cast<uint64_t>(x) >> bit) & 1u) << (2 * bit);
        key |= ((static_cast<uint64_t>(y) >> bit) & 1u) << (2 * bit + 1);
    }
    return key;
}

// Every link runs both ways, so the strongly connected parts are the
// connected ones.
std::vector<bool> largest_part(uint32_t points, const std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
    disjoint_sets sets(points);
    for (const auto& [a, b] : pairs) sets.join(a, b);
    std::vector<uint32_t> size(points, 0);
    for (uint32_t i = 0; i < points; ++i) ++size[sets.find(i)];
    const auto largest = static_cast<uint32_t>(std::max_element(size.begin(), size.end()) - size.begin());
    std::vector<bool> kept(points);
    for (uint32_t i = 0; i < points; ++i) kept[i] = sets.find(i) == largest;
    return kept;
}

std::string read_all(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) throw std::runtime_error("cannot open " + path);
    std::string text;
    char chunk[1 << 16];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, got);
    std::fclose(file);
    return text;
}

}  // namespace

located_graph make_road_like(uint32_t points, uint64_t seed, int64_t side) {
    namespace bg = boost::geometry;
    namespace bgi = boost::geometry::index;
    using point = bg::model::point<double, 2, bg::cs::cartesian>;
    using entry = std::pair<point, uint32_t>;

    uint64_t state = seed;
    std::vector<std::pair<uint64_t, std::pair<int64_t, int64_t>>> drawn(points);
    for (auto& [key, place] : drawn) {
        place.first = static_cast<int64_t>(graph_test::splitmix(state) % static_cast<uint64_t>(side));
        place.second = static_cast<int64_t>(graph_test::splitmix(state) % static_cast<uint64_t>(side));
        key = z_order(place.first, place.second);
    }
    // Numbered along a Z-order curve, as map data numbers nearby junctions
    // close together: in the order drawn, nearly every step of a search
    // would miss the cache, which no road network makes a search do.
    std::stable_sort(drawn.begin(), drawn.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<int64_t> x(points);
    std::vector<int64_t> y(points);
    std::vector<entry> entries(points);
    for (uint32_t i = 0; i < points; ++i) {
        x[i] = drawn[i].second.first;
        y[i] = drawn[i].second.second;
        entries[i] = {point(static_cast<double>(x[i]), static_cast<double>(y[i])), i};
    }
    drawn = {};
    // Built from the whole range, the tree is bulk-loaded (packed).
    const bgi::rtree<entry, bgi::rstar<16>> tree(entries.begin(), entries.end());

    // Each link once, as (lower, higher) point; a pair that are each
    // other's neighbours is met twice.
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    pairs.reserve(static_cast<size_t>(points) * kNeighbours);
    std::vector<entry> found;
    for (uint32_t i = 0; i < points; ++i) {
        found.clear();
        tree.query(bgi::nearest(entries[i].first, kNeighbours + 1), std::back_inserter(found));
        // The point itself is among the nearest; a second point on the same
        // spot may push it out, so the first three others are taken.
        uint32_t taken = 0;
        for (const entry& e : found) {
            if (e.second == i || taken == kNeighbours) continue;
            pairs.emplace_back(std::min(i, e.second), std::max(i, e.second));
            ++taken;
        }
    }
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());

    const std::vector<bool> kept = largest_part(points, pairs);
    constexpr uint32_t kDropped = std::numeric_limits<uint32_t>::max();
    std::vector<uint32_t> renumbered(points, kDropped);

    located_graph g;
    g.w.name = "road-like " + std::to_string(points / 1000) + "k";
    for (uint32_t i = 0; i < points; ++i) {
        if (!kept[i]) continue;
        renumbered[i] = static_cast<uint32_t>(g.x.size());
        g.x.push_back(x[i]);
        g.y.push_back(y[i]);
    }
    g.w.node_count = static_cast<uint32_t>(g.x.size());
    for (const auto& [a, b] : pairs) {
        if (renumbered[a] == kDropped) continue;
        // Two points on one spot still cost a step: every cost is at least 1.
        const int64_t cost = std::max<int64_t>(1, ceil_distance(x[a] - x[b], y[a] - y[b]));
        g.w.arcs.push_back({renumbered[a], renumbered[b], cost});
        g.w.arcs.push_back({renumbered[b], renumbered[a], cost});
    }
    return g;
}

located_graph make_located_grid(uint32_t side, uint64_t seed) {
    located_graph g;
    g.w = make_grid(side, seed);
    g.x.resize(g.w.node_count);
    g.y.resize(g.w.node_count);
    for (uint32_t v = 0; v < g.w.node_count; ++v) {
        g.x[v] = v % side;
        g.y[v] = v / side;
    }
    return g;
}

located_graph read_located_dimacs(const std::string& gr, const std::string& co, const std::string& name) {
    located_graph g;
    g.w = read_dimacs(gr, name);
    g.on_sphere = true;
    g.x.assign(g.w.node_count, 0);
    g.y.assign(g.w.node_count, 0);
    std::vector<bool> placed(g.w.node_count, false);
    const std::string text = read_all(co);
    for (const char* p = text.c_str(); *p != '\0';) {
        if (p[0] == 'v' && p[1] == ' ') {
            char* end;
            const auto id = static_cast<uint32_t>(std::strtoul(p + 1, &end, 10));
            const int64_t vx = std::strtoll(end, &end, 10);
            const int64_t vy = std::strtoll(end, &end, 10);
            if (id == 0 || id > g.w.node_count) throw std::runtime_error("bad node in " + co);
            g.x[id - 1] = vx;
            g.y[id - 1] = vy;
            placed[id - 1] = true;
            p = end;
        }
        while (*p != '\0' && *p != '\n') ++p;
        if (*p == '\n') ++p;
    }
    if (std::find(placed.begin(), placed.end(), false) != placed.end()) {
        throw std::runtime_error(co + " leaves nodes of " + gr + " without coordinates");
    }
    return g;
}

bool write_located_dimacs(const located_graph& g, const std::string& prefix, const std::string& comment) {
    std::vector<arc> arcs = g.w.arcs;
    std::sort(arcs.begin(), arcs.end(),
              [](const arc& a, const arc& b) { return a.from != b.from ? a.from < b.from : a.to < b.to; });
    std::FILE* gr = std::fopen((prefix + ".gr").c_str(), "w");
    if (gr == nullptr) return false;
    std::fprintf(gr, "c %s\np sp %u %zu\n", comment.c_str(), g.w.node_count, arcs.size());
    for (const arc& a : arcs) {
        std::fprintf(gr, "a %u %u %lld\n", a.from + 1, a.to + 1, static_cast<long long>(a.cost));
    }
    if (std::fclose(gr) != 0) return false;
    std::FILE* co = std::fopen((prefix + ".co").c_str(), "w");
    if (co == nullptr) return false;
    std::fprintf(co, "c %s\np aux sp co %u\n", comment.c_str(), g.w.node_count);
    for (uint32_t v = 0; v < g.w.node_count; ++v) {
        std::fprintf(co, "v %u %lld %lld\n", v + 1, static_cast<long long>(g.x[v]), static_cast<long long>(g.y[v]));
    }
    return std::fclose(co) == 0;
}

coordinate_bound::coordinate_bound(const located_graph& g) : on_sphere_(g.on_sphere) {
    const uint32_t n = g.w.node_count;
    px_.resize(n);
    py_.resize(n);
    pz_.resize(n);
    for (uint32_t v = 0; v < n; ++v) {
        if (on_sphere_) {
            // Longitude and latitude in radians, and the cosine of the
            // latitude the haversine formula needs for every pair.
            px_[v] = static_cast<double>(g.x[v]) * 1e-6 * kPi / 180;
            py_[v] = static_cast<double>(g.y[v]) * 1e-6 * kPi / 180;
            pz_[v] = std::cos(py_[v]);
        } else {
            px_[v] = static_cast<double>(g.x[v]);
            py_[v] = static_cast<double>(g.y[v]);
        }
    }
    double lowest = INFINITY;
    for (const arc& a : g.w.arcs) {
        const double d = distance(a.from, a.to);
        if (d > 0) lowest = std::min(lowest, static_cast<double>(a.cost) / d);
    }
    // A margin far above the rounding of the distances keeps the bound below
    // the cost when a path's arcs sum their rounding errors.
    factor_ = std::isinf(lowest) ? 0 : lowest * (1 - 1e-7);
}

double coordinate_bound::distance(uint32_t a, uint32_t b) const {
    if (!on_sphere_) {
        const double dx = px_[a] - px_[b];
        const double dy = py_[a] - py_[b];
        return std::sqrt(dx * dx + dy * dy);
    }
    // Haversine: keeps its precision over the metre-long arcs, where the
    // chord between unit vectors would lose most of its digits.
    const double lat = std::sin((py_[b] - py_[a]) / 2);
    const double lon = std::sin((px_[b] - px_[a]) / 2);
    const double h = lat * lat + pz_[a] * pz_[b] * lon * lon;
    return 2 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(h)));
}

int64_t coordinate_bound::operator()(uint32_t v, uint32_t t) const {
    return static_cast<int64_t>(std::floor(factor_ * distance(v, t)));
}

}  // namespace peers
