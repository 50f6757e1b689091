// A hand-written landmark (ALT) baseline for the route comparison: the
// textbook searches over plain arrays, with no hooks, no records to leave
// behind and no checks a library must make, so that our goal-directed
// methods can be weighed per settled node against the least a search of the
// same kind has to do.
//
// The graph is two CSR arrays of (head, cost), one along the arcs and one
// against them. The landmark tables hold, per node, one row of 32-bit cells:
// for each landmark the cost from it and the cost to it (a single cell when
// every arc has an opposite of the same cost). A query consults the
// kActive landmarks whose bound between s and t is largest.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bench/peers/routes.h"
#include "tests/graph/support/splitmix.h"

namespace peers {

namespace {

constexpr uint32_t kUnreached = std::numeric_limits<uint32_t>::max();
constexpr int64_t kInfinite = std::numeric_limits<int64_t>::max();
// A bound meaning "no path": from this node to t, or from s to it.
constexpr int64_t kNoPath = std::numeric_limits<int64_t>::max();
constexpr uint32_t kActive = 8;

// Heap positions: a node's record holds its index in the heap, or one of
// these.
constexpr uint32_t kOutside = std::numeric_limits<uint32_t>::max();
constexpr uint32_t kSettled = kOutside - 1;

struct step {
    uint32_t head;
    uint32_t cost;
};

struct csr {
    std::vector<uint32_t> first;  // node v's steps: first[v] .. first[v + 1]
    std::vector<step> steps;
};

// The arcs along their direction (`along`) or against it, each node's steps
// together.
csr make_csr(const workload& w, bool along) {
    csr g;
    g.first.assign(w.node_count + 1, 0);
    g.steps.resize(w.arcs.size());
    for (const arc& a : w.arcs) ++g.first[(along ? a.from : a.to) + 1];
    for (uint32_t v = 0; v < w.node_count; ++v) g.first[v + 1] += g.first[v];
    std::vector<uint32_t> next(g.first.begin(), g.first.end() - 1);
    for (const arc& a : w.arcs) {
        const uint32_t tail = along ? a.from : a.to;
        g.steps[next[tail]++] = {along ? a.to : a.from, static_cast<uint32_t>(a.cost)};
    }
    return g;
}

// True when every arc has an opposite arc of the same cost, as many times:
// then the cost to a landmark equals the cost from it, and one table serves.
bool symmetric(const workload& w) {
    std::vector<std::tuple<uint32_t, uint32_t, int64_t>> along;
    std::vector<std::tuple<uint32_t, uint32_t, int64_t>> against;
    along.reserve(w.arcs.size());
    against.reserve(w.arcs.size());
    for (const arc& a : w.arcs) {
        along.emplace_back(a.from, a.to, a.cost);
        against.emplace_back(a.to, a.from, a.cost);
    }
    std::sort(along.begin(), along.end());
    std::sort(against.begin(), against.end());
    return along == against;
}

// A binary min-heap of nodes by key, each node's place kept in its own
// record (Record::*place), so that a lower key moves the node up in place.
template <typename Record>
class node_heap {
  public:
    node_heap(Record* records, uint32_t Record::*place) : records_(records), place_(place) {}
    bool empty() const { return items_.empty(); }
    int64_t top_key() const { return items_.front().key; }
    void clear() { items_.clear(); }

    void push(uint32_t node, int64_t key) {
        items_.push_back({key, node});
        up(items_.size() - 1);
    }
    void lower(uint32_t node, int64_t key) {
        const size_t i = records_[node].*place_;
        items_[i].key = key;
        up(i);
    }
    // Takes the node of least key off and marks it settled.
    uint32_t pop() {
        const uint32_t node = items_.front().node;
        const item last = items_.back();
        items_.pop_back();
        if (!items_.empty()) down(0, last);
        records_[node].*place_ = kSettled;
        return node;
    }

  private:
    struct item {
        int64_t key;
        uint32_t node;
    };
    void put(size_t i, const item& x) {
        items_[i] = x;
        records_[x.node].*place_ = static_cast<uint32_t>(i);
    }
    void up(size_t i) {
        const item x = items_[i];
        while (i > 0) {
            const size_t parent = (i - 1) / 2;
            if (items_[parent].key <= x.key) break;
            put(i, items_[parent]);
            i = parent;
        }
        put(i, x);
    }
    void down(size_t i, const item& x) {
        const size_t n = items_.size();
        for (;;) {
            size_t child = 2 * i + 1;
            if (child >= n) break;
            if (child + 1 < n && items_[child + 1].key < items_[child].key) ++child;
            if (items_[child].key >= x.key) break;
            put(i, items_[child]);
            i = child;
        }
        put(i, x);
    }

    std::vector<item> items_;
    Record* records_;
    uint32_t Record::*place_;
};

// Plain Dijkstra over the whole graph from `source`: the costs in `cost`,
// kInfinite where it does not reach.
struct table_record {
    uint32_t place = kOutside;
};

void full_dijkstra(const csr& g, uint32_t source, std::vector<int64_t>& cost) {
    const auto n = static_cast<uint32_t>(g.first.size() - 1);
    cost.assign(n, kInfinite);
    std::vector<table_record> records(n);
    node_heap<table_record> heap(records.data(), &table_record::place);
    cost[source] = 0;
    heap.push(source, 0);
    while (!heap.empty()) {
        const uint32_t u = heap.pop();
        const int64_t base = cost[u];
        for (uint32_t i = g.first[u]; i < g.first[u + 1]; ++i) {
            const step& e = g.steps[i];
            const int64_t c = base + e.cost;
            if (c >= cost[e.head]) continue;
            const bool queued = records[e.head].place != kOutside;
            cost[e.head] = c;
            if (queued) {
                heap.lower(e.head, c);
            } else {
                heap.push(e.head, c);
            }
        }
    }
}

uint32_t to_cell(int64_t cost) {
    if (cost == kInfinite) return kUnreached;
    if (cost >= kUnreached) throw std::runtime_error("hand ALT: a landmark cost does not fit 32 bits");
    return static_cast<uint32_t>(cost);
}

}  // namespace

class hand_alt_tables {
  public:
    hand_alt_tables(const workload& w, uint32_t landmark_count, uint64_t seed);

    uint32_t node_count = 0;
    csr forward;
    csr backward;
    uint32_t directions = 2;  // 1: the graph is symmetric, one cell per landmark
    uint32_t columns = 0;     // cells per row: landmarks × directions
    std::vector<uint32_t> landmarks;
    std::vector<uint32_t> cells;  // node v's row: cells[v * columns ...]
    bool complete = false;        // every cell reached: each node reaches each landmark and back
    double build_ms = 0;

    uint32_t from_column(uint32_t l) const { return l * directions; }
    uint32_t to_column(uint32_t l) const { return l * directions + directions - 1; }
    const uint32_t* row(uint32_t v) const { return cells.data() + static_cast<size_t>(v) * columns; }
};

hand_alt_tables::hand_alt_tables(const workload& w, uint32_t landmark_count, uint64_t seed) {
    const auto begin = std::chrono::steady_clock::now();
    node_count = w.node_count;
    for (const arc& a : w.arcs) {
        if (a.cost < 0 || a.cost > std::numeric_limits<uint32_t>::max()) {
            throw std::runtime_error("hand ALT: an arc cost is negative or does not fit 32 bits");
        }
    }
    forward = make_csr(w, true);
    backward = make_csr(w, false);
    directions = symmetric(w) ? 1 : 2;
    const uint32_t count = std::min(landmark_count, node_count);
    if (count == 0) return;
    columns = count * directions;
    cells.resize(static_cast<size_t>(node_count) * columns);

    // Farthest selection: the first landmark is the node farthest from one
    // drawn from the seed; each next one the node whose smallest round trip
    // (one way, with one table) to the landmarks so far is largest. A node
    // no landmark relates to comes before any that one does.
    std::vector<uint64_t> spread(node_count, std::numeric_limits<uint64_t>::max());
    std::vector<int64_t> from;
    std::vector<int64_t> to;
    uint64_t state = seed;
    full_dijkstra(forward, static_cast<uint32_t>(graph_test::splitmix(state) % node_count), from);
    uint32_t next = 0;
    for (uint32_t v = 0; v < node_count; ++v) {
        if (from[v] != kInfinite && (from[next] == kInfinite || from[v] > from[next])) next = v;
    }
    for (uint32_t l = 0; l < count; ++l) {
        const uint32_t landmark = next;
        landmarks.push_back(landmark);
        full_dijkstra(forward, landmark, from);
        if (directions == 2) full_dijkstra(backward, landmark, to);
        const std::vector<int64_t>& back = directions == 2 ? to : from;
        spread[landmark] = 0;
        uint64_t farthest = 0;
        for (uint32_t v = 0; v < node_count; ++v) {
            uint32_t* r = cells.data() + static_cast<size_t>(v) * columns;
            r[from_column(l)] = to_cell(from[v]);
            r[to_column(l)] = to_cell(back[v]);
            const bool reached = from[v] != kInfinite;
            const bool reaches = back[v] != kInfinite;
            if (reached || reaches) {
                uint64_t trip = 1;  // so that a node behind zero-cost arcs still counts
                if (reached) trip += static_cast<uint64_t>(from[v]);
                if (reaches && directions == 2) trip += static_cast<uint64_t>(back[v]);
                spread[v] = std::min(spread[v], trip);
            }
            if (spread[v] > farthest) {
                farthest = spread[v];
                next = v;
            }
        }
        // Every node a landmark: the count was the node count.
        if (farthest == 0) break;
    }
    complete = std::find(cells.begin(), cells.end(), kUnreached) == cells.end();
    build_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
}

namespace {

// One triangle-inequality term through one cell of a row. With `end_minus`
// the bound is end − cell: a node the landmark does not relate to gives
// nothing, and an end it does not relate to while the node is related
// means no path. Otherwise it is cell − end: an end not related drops the
// term before the search, and a node not related means no path.
struct term {
    uint32_t column;
    uint32_t end;
    bool end_minus;
};

// The largest bound a node's row gives over `terms`, or kNoPath.
int64_t bound(const uint32_t* row, const term* terms, uint32_t count) {
    int64_t best = 0;
    for (uint32_t k = 0; k < count; ++k) {
        const term& x = terms[k];
        const uint32_t cell = row[x.column];
        int64_t b;
        if (x.end_minus) {
            if (cell == kUnreached) continue;
            if (x.end == kUnreached) return kNoPath;
            b = static_cast<int64_t>(x.end) - cell;
        } else {
            if (cell == kUnreached) return kNoPath;
            b = static_cast<int64_t>(cell) - x.end;
        }
        if (b > best) best = b;
    }
    return best;
}

// The bounds of one query: towards t, cost(v, t) ≥ cost(L, t) − cost(L, v)
// and cost(v, L) − cost(t, L); from s, cost(s, v) ≥ cost(L, v) − cost(L, s)
// and cost(s, L) − cost(v, L); each over the active landmarks. When every
// cell is reached (a strongly connected graph) the terms are plain
// differences; with one table the two terms of a landmark are the absolute
// difference. Otherwise each term minds cells not reached (see `term`).
struct query_bounds {
    bool plain = false;
    bool one_table = false;
    uint32_t active = 0;
    uint32_t from_column[kActive];
    uint32_t to_column[kActive];
    int64_t t_from[kActive];  // cost(L, t)
    int64_t t_to[kActive];    // cost(t, L)
    int64_t s_from[kActive];  // cost(L, s)
    int64_t s_to[kActive];    // cost(s, L)

    term to_target[2 * kActive];
    uint32_t to_target_count = 0;
    term from_source[2 * kActive];
    uint32_t from_source_count = 0;

    // π_t(v): a lower bound on cost(v, t), or kNoPath.
    int64_t towards_target(const uint32_t* row) const {
        if (!plain) return bound(row, to_target, to_target_count);
        int64_t best = 0;
        if (one_table) {
            for (uint32_t k = 0; k < active; ++k) {
                const int64_t d = t_from[k] - row[from_column[k]];
                best = std::max(best, d < 0 ? -d : d);
            }
        } else {
            for (uint32_t k = 0; k < active; ++k) {
                best = std::max(best, std::max(t_from[k] - row[from_column[k]], row[to_column[k]] - t_to[k]));
            }
        }
        return best;
    }

    // 2p(v) = π_t(v) − π_s(v), both in one pass over the row, or kNoPath.
    int64_t doubled_potential(const uint32_t* row) const {
        if (!plain) {
            const int64_t ahead = bound(row, to_target, to_target_count);
            const int64_t behind = bound(row, from_source, from_source_count);
            return ahead == kNoPath || behind == kNoPath ? kNoPath : ahead - behind;
        }
        int64_t ahead = 0;
        int64_t behind = 0;
        if (one_table) {
            for (uint32_t k = 0; k < active; ++k) {
                const int64_t cell = row[from_column[k]];
                const int64_t a = t_from[k] - cell;
                const int64_t b = cell - s_from[k];
                ahead = std::max(ahead, a < 0 ? -a : a);
                behind = std::max(behind, b < 0 ? -b : b);
            }
        } else {
            for (uint32_t k = 0; k < active; ++k) {
                const int64_t from = row[from_column[k]];
                const int64_t to = row[to_column[k]];
                ahead = std::max(ahead, std::max(t_from[k] - from, to - t_to[k]));
                behind = std::max(behind, std::max(from - s_from[k], s_to[k] - to));
            }
        }
        return ahead - behind;
    }
};

void add_landmark(const hand_alt_tables& h, uint32_t l, const uint32_t* s_row, const uint32_t* t_row, query_bounds& q) {
    const uint32_t f = h.from_column(l);
    const uint32_t b = h.to_column(l);
    q.from_column[q.active] = f;
    q.to_column[q.active] = b;
    q.t_from[q.active] = t_row[f];
    q.t_to[q.active] = t_row[b];
    q.s_from[q.active] = s_row[f];
    q.s_to[q.active] = s_row[b];
    ++q.active;
    q.to_target[q.to_target_count++] = {f, t_row[f], true};
    if (t_row[b] != kUnreached) q.to_target[q.to_target_count++] = {b, t_row[b], false};
    if (s_row[f] != kUnreached) q.from_source[q.from_source_count++] = {f, s_row[f], false};
    q.from_source[q.from_source_count++] = {b, s_row[b], true};
}

// The kActive landmarks whose bound on cost(s, t) is largest, earliest
// first on a tie, or every landmark when there are no more.
query_bounds choose(const hand_alt_tables& h, uint32_t s, uint32_t t) {
    const uint32_t* s_row = h.row(s);
    const uint32_t* t_row = h.row(t);
    const auto count = static_cast<uint32_t>(h.landmarks.size());
    uint32_t best[kActive];
    int64_t best_bound[kActive];
    uint32_t kept = 0;
    for (uint32_t l = 0; l < count; ++l) {
        const uint32_t f = h.from_column(l);
        const uint32_t b = h.to_column(l);
        const term terms[2] = {{f, t_row[f], true}, {b, t_row[b], false}};
        const int64_t value = t_row[b] == kUnreached ? bound(s_row, terms, 1) : bound(s_row, terms, 2);
        uint32_t slot = kept < kActive ? kept++ : kActive;
        while (slot > 0 && best_bound[slot - 1] < value) {
            if (slot < kActive) {
                best[slot] = best[slot - 1];
                best_bound[slot] = best_bound[slot - 1];
            }
            --slot;
        }
        if (slot < kActive) {
            best[slot] = l;
            best_bound[slot] = value;
        }
    }
    query_bounds q;
    q.plain = h.complete;
    q.one_table = h.directions == 1;
    for (uint32_t k = 0; k < kept; ++k) add_landmark(h, best[k], s_row, t_row, q);
    return q;
}

// A* from s with the bound towards t.
class hand_alt final : public route_runner {
  public:
    explicit hand_alt(std::shared_ptr<const hand_alt_tables> h)
        : h_(std::move(h)), records_(h_->node_count), heap_(records_.data(), &record::place) {}

    route_answer route(uint32_t s, uint32_t t, stopwatch& clock) override {
        route_answer answer;
        clock.start();
        next_query();
        const query_bounds q = choose(*h_, s, t);
        record& start = touch(s, q);
        if (start.bound != kNoPath) {
            start.cost = 0;
            heap_.push(s, start.bound);
        }
        const csr& g = h_->forward;
        while (!heap_.empty()) {
            const uint32_t u = heap_.pop();
            ++answer.settled;
            const int64_t base = records_[u].cost;
            if (u == t) {
                answer.cost = base;
                break;
            }
            for (uint32_t i = g.first[u]; i < g.first[u + 1]; ++i) {
                const step& e = g.steps[i];
                record& r = touch(e.head, q);
                // With a consistent bound a settled node is final.
                if (r.bound == kNoPath || r.place == kSettled) continue;
                const int64_t c = base + e.cost;
                if (c >= r.cost) continue;
                r.cost = c;
                if (r.place == kOutside) {
                    heap_.push(e.head, c + r.bound);
                } else {
                    heap_.lower(e.head, c + r.bound);
                }
            }
        }
        heap_.clear();
        clock.stop();
        return answer;
    }

  private:
    struct record {
        int64_t cost;
        int64_t bound;
        uint32_t stamp = 0;
        uint32_t place;
    };

    // Records are reset on first touch in each query, not all at its start.
    void next_query() {
        if (++stamp_ == 0) {
            for (record& r : records_) r.stamp = 0;
            stamp_ = 1;
        }
    }
    record& touch(uint32_t v, const query_bounds& q) {
        record& r = records_[v];
        if (r.stamp != stamp_) {
            r.stamp = stamp_;
            r.cost = kInfinite;
            r.place = kOutside;
            r.bound = q.towards_target(h_->row(v));
        }
        return r;
    }

    std::shared_ptr<const hand_alt_tables> h_;
    std::vector<record> records_;
    node_heap<record> heap_;
    uint32_t stamp_ = 0;
};

// Bidirectional A* with the average of the two bounds: along the arcs
// p(v) = (π_t(v) − π_s(v)) / 2, against them −p(v). Both are consistent and
// sum to zero, so a shortest path has the same reduced length from either
// side and the search may stop once the two least keys together reach the
// best path found. Keys are doubled to stay in integers.
class hand_alt_bidirectional final : public route_runner {
  public:
    explicit hand_alt_bidirectional(std::shared_ptr<const hand_alt_tables> h)
        : h_(std::move(h)),
          records_(h_->node_count),
          ahead_(records_.data(), &record::ahead_place),
          behind_(records_.data(), &record::behind_place) {}

    route_answer route(uint32_t s, uint32_t t, stopwatch& clock) override {
        route_answer answer;
        clock.start();
        next_query();
        const query_bounds q = choose(*h_, s, t);
        record& start = touch(s, q);
        record& target = touch(t, q);
        int64_t best = s == t ? 0 : kInfinite;
        // A start that cannot reach t, or a target s cannot reach, is
        // pruned: no search runs.
        if (s != t && start.potential != kNoPath && target.potential != kNoPath) {
            start.ahead = 0;
            ahead_.push(s, start.potential);
            target.behind = 0;
            behind_.push(t, -target.potential);
        }
        while (!ahead_.empty() && !behind_.empty()) {
            const int64_t top_ahead = ahead_.top_key();
            const int64_t top_behind = behind_.top_key();
            if (best != kInfinite && top_ahead + top_behind >= 2 * best) break;
            ++answer.settled;
            if (top_ahead <= top_behind) {
                expand<true>(ahead_.pop(), h_->forward, q, best);
            } else {
                expand<false>(behind_.pop(), h_->backward, q, best);
            }
        }
        ahead_.clear();
        behind_.clear();
        clock.stop();
        if (best != kInfinite) answer.cost = best;
        return answer;
    }

  private:
    struct record {
        int64_t ahead;      // cost from s found so far
        int64_t behind;     // cost to t found so far
        int64_t potential;  // doubled: π_t(v) − π_s(v), or kNoPath when either is
        uint32_t stamp = 0;
        uint32_t ahead_place;
        uint32_t behind_place;
    };

    template <bool kAhead>
    void expand(uint32_t u, const csr& g, const query_bounds& q, int64_t& best) {
        const int64_t base = kAhead ? records_[u].ahead : records_[u].behind;
        for (uint32_t i = g.first[u]; i < g.first[u + 1]; ++i) {
            const step& e = g.steps[i];
            record& r = touch(e.head, q);
            if (r.potential == kNoPath) continue;
            int64_t& cost = kAhead ? r.ahead : r.behind;
            const uint32_t place = kAhead ? r.ahead_place : r.behind_place;
            if (place == kSettled) continue;
            const int64_t c = base + e.cost;
            if (c >= cost) continue;
            cost = c;
            const int64_t other = kAhead ? r.behind : r.ahead;
            if (other != kInfinite && c + other < best) best = c + other;
            const int64_t key = 2 * c + (kAhead ? r.potential : -r.potential);
            node_heap<record>& heap = kAhead ? ahead_ : behind_;
            if (place == kOutside) {
                heap.push(e.head, key);
            } else {
                heap.lower(e.head, key);
            }
        }
    }

    void next_query() {
        if (++stamp_ == 0) {
            for (record& r : records_) r.stamp = 0;
            stamp_ = 1;
        }
    }
    record& touch(uint32_t v, const query_bounds& q) {
        record& r = records_[v];
        if (r.stamp != stamp_) {
            r.stamp = stamp_;
            r.ahead = kInfinite;
            r.behind = kInfinite;
            r.ahead_place = kOutside;
            r.behind_place = kOutside;
            r.potential = q.doubled_potential(h_->row(v));
        }
        return r;
    }

    std::shared_ptr<const hand_alt_tables> h_;
    std::vector<record> records_;
    node_heap<record> ahead_;
    node_heap<record> behind_;
    uint32_t stamp_ = 0;
};

}  // namespace

std::shared_ptr<const hand_alt_tables> build_hand_alt(const workload& w, uint32_t landmark_count, uint64_t seed) {
    return std::make_shared<const hand_alt_tables>(w, landmark_count, seed);
}

hand_alt_figures hand_alt_describe(const hand_alt_tables& h) {
    hand_alt_figures f;
    f.landmark_count = static_cast<uint32_t>(h.landmarks.size());
    f.directions = h.directions;
    f.build_ms = h.build_ms;
    f.table_bytes = h.cells.size() * sizeof(uint32_t);
    return f;
}

std::unique_ptr<route_runner> hand_alt_runner(std::shared_ptr<const hand_alt_tables> h) {
    return std::make_unique<hand_alt>(std::move(h));
}

std::unique_ptr<route_runner> hand_alt_bidirectional_runner(std::shared_ptr<const hand_alt_tables> h) {
    return std::make_unique<hand_alt_bidirectional>(std::move(h));
}

}  // namespace peers
