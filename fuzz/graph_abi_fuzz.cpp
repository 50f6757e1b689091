// Drives one graph and one query through the exported functions with calls
// decoded from the input: batches of adds, removals (both remove_isolated
// values, strides 0 to 12), data updates, callback registration, recycles,
// merges, runs with random start nodes, costs, limits, scales and hooks,
// refreshes, route runs and landmark builds, distance tables and route
// batches (on 1 to 3 workers, the library's or a lent pool, with progress
// that may cancel), and long change sequences that a seed draws, so that a
// few bytes reach graphs many calls have shaped, edge costs between 2^32
// and 2^60 among them. Identifiers are often stale, repeated, 0 or beyond
// the tables, and edge endpoints may name empty slots or lie outside the
// node table.
//
// After every call the store's private invariants must hold (see
// tests/graph/store_invariants.h), and, until an edge with an endpoint that is not a
// live node has been added, graph_graph_validate must pass and the results
// of each call must match what the caller asked for: routes, tables and
// batches cost what a full run from each source leaves, batch paths walk
// the graph at exactly that cost, and what a cancelled table or batch says
// is complete is. Route runs take landmark indexes under scales that keep
// them usable, and bounds of the caller's computed from the graph: the
// cost to the targets, scaled down, at times below zero.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <queue>
#include <thread>
#include <utility>
#include <vector>

#include "graph/graph.h"
#include "graph/search/query_object.h"
#include "tests/graph/support/splitmix.h"
#include "tests/graph/support/store_invariants.h"

namespace graph_abi_fuzz {
namespace {

// Keeps one input's work small enough for thousands of runs per second.
constexpr uint32_t kMaxNodeSlots = 3000;
constexpr uint32_t kMaxEdgeSlots = 6000;
constexpr uint8_t kStrideFill = 0xA5;

using graph_test::splitmix;

// A failed check prints what broke and aborts, so libFuzzer keeps the input.
[[noreturn]] void fail(const char* what, unsigned long long a = 0, unsigned long long b = 0) {
    std::fprintf(stderr, "graph_abi_fuzz: %s (%llu, %llu)\n", what, a, b);
    std::abort();
}

void expect(bool condition, const char* what, unsigned long long a = 0, unsigned long long b = 0) {
    if (!condition) fail(what, a, b);
}

void expect_none(const graph_test::store_fault& fault) {
    if (fault) fail(fault.what, fault.a, fault.b);
}

// The identifiers the harness writes with a byte stride, with the bytes in
// between set to a fill pattern that the library must leave alone.
struct strided_ids {
    std::vector<uint8_t> bytes;
    uint64_t stride;

    strided_ids(uint64_t count, uint64_t stride_bytes)
        : bytes(count * stride_bytes + sizeof(uint32_t), kStrideFill), stride(stride_bytes) {}
    uint32_t* data() { return reinterpret_cast<uint32_t*>(bytes.data()); }
    uint32_t at(uint64_t i) const {
        uint32_t id;
        std::memcpy(&id, bytes.data() + i * stride, sizeof id);
        return id;
    }
    void set(uint64_t i, uint32_t id) { std::memcpy(bytes.data() + i * stride, &id, sizeof id); }
    // True when every byte outside the identifiers still holds the fill.
    bool gaps_untouched(uint64_t count) const {
        if (stride < sizeof(uint32_t)) return true;
        for (uint64_t i = 0; i < count; ++i) {
            for (uint64_t b = sizeof(uint32_t); b < stride; ++b) {
                if (bytes[i * stride + b] != kStrideFill) return false;
            }
        }
        return true;
    }
};

// Choices drawn from the input, or from a seed, so that one operation can
// make a few input bytes drive a long run of calls. Drawn from the input,
// each choice consumes what FuzzedDataProvider's call of the same name does.
class chooser {
  public:
    explicit chooser(FuzzedDataProvider& input) : input_(&input) {}
    explicit chooser(uint64_t seed) : state_(seed) {}

    template <class T>
    T range(T low, T high) {
        if (input_ != nullptr) return input_->ConsumeIntegralInRange<T>(low, high);
        const uint64_t span = static_cast<uint64_t>(high) - static_cast<uint64_t>(low);
        const uint64_t r = splitmix(state_);
        return static_cast<T>(static_cast<uint64_t>(low) + (span == UINT64_MAX ? r : r % (span + 1)));
    }
    template <class T>
    T any() {
        if (input_ != nullptr) return input_->ConsumeIntegral<T>();
        return static_cast<T>(splitmix(state_));
    }
    bool flip() { return input_ != nullptr ? input_->ConsumeBool() : (splitmix(state_) & 1) != 0; }

  private:
    FuzzedDataProvider* input_ = nullptr;
    uint64_t state_ = 0;
};

class harness;
harness* current = nullptr;

void record_logs(uint64_t user, const graph_graph_recycle_info_t* info);
void meddle(uint64_t user, const graph_graph_recycle_info_t* info);
void count_call(uint64_t user, const graph_graph_recycle_info_t* info);

const graph_graph_recycle_callback_t kCallbacks[] = {
    {record_logs, 0}, {record_logs, 1}, {meddle, 0}, {count_call, 0}, {count_call, 1}, {count_call, 2},
};

class harness {
  public:
    explicit harness(FuzzedDataProvider& input) : in_(input), input_(input) {
        current = this;
        hook_state_ = in_.ConsumeIntegral<uint64_t>();
        create();
    }
    ~harness() {
        destroy();
        current = nullptr;
    }
    harness(const harness&) = delete;
    harness& operator=(const harness&) = delete;

    void run() {
        while (in_.remaining_bytes() > 0) {
            step();
            expect_none(graph_test::check_store(*graph_));
            if (tainted_) {
                (void)graph_graph_validate(graph_);  // may fail; must stay within the tables
            } else {
                expect_none(graph_test::check_valid_store(*graph_));
            }
        }
    }

    // ---- recycle callbacks --------------------------------------------

    void on_recycle(uint64_t fn_index, uint64_t user, const graph_graph_recycle_info_t& info) {
        expect(info.graph == graph_, "recycle record names another graph");
        ++calls_[{fn_index, user}];
        if (fn_index != 0) return;
        // The record and the graph's logs are the same lists.
        expect(info.removed_node_count == graph_->removed_nodes.count &&
                   info.removed_edge_count == graph_->removed_edges.count &&
                   info.touched_node_count == graph_->touched_nodes.count &&
                   info.added_node_count == graph_->added_nodes.count &&
                   info.changed_edge_count == graph_->changed_edges.count,
               "recycle record counts differ from the logs");
        logged_removed_nodes_.assign(info.removed_nodes, info.removed_nodes + info.removed_node_count);
        logged_removed_edges_.assign(info.removed_edges, info.removed_edges + info.removed_edge_count);
        logged_touched_nodes_.assign(info.touched_nodes, info.touched_nodes + info.touched_node_count);
        for (uint64_t i = 0; i < info.added_node_count; ++i) {
            expect(info.added_nodes[i] != 0 && info.added_nodes[i] < graph_->nodes.count, "bad added_nodes entry");
        }
        for (uint64_t i = 0; i < info.changed_edge_count; ++i) {
            expect(info.changed_edges[i] != 0 && info.changed_edges[i] < graph_->edges.count,
                   "bad changed_edges entry");
        }
    }

    // Every change a callback tries is refused: nothing may move under the
    // recycle that is walking the logs and the registry.
    void meddle_from_callback() {
        uint8_t before[sizeof(graph_graph_t)];
        std::memcpy(before, graph_, sizeof before);
        const graph_graph_node_t node{};
        const graph_graph_edge_t edge{0, 0, 0, 1, 1, 0, 1};
        const uint32_t one = 1;
        uint32_t out = 0;
        graph_graph_add_nodes(graph_, &node, 1, &out, 4);
        graph_graph_add_edges(graph_, &edge, 1, &out, 4);
        graph_graph_add_graph(graph_, &node, 1, nullptr, 0, &edge, 1, nullptr, 0);
        graph_graph_remove_nodes(graph_, &one, 1, 4, true);
        graph_graph_remove_edges(graph_, &one, 1, 4, true);
        graph_graph_update_node_data(graph_, &one, &one, 1);
        graph_graph_update_edge_data(graph_, &one, &one, 1);
        graph_graph_add_recycle_callbacks(graph_, kCallbacks, 1);
        graph_graph_remove_recycle_callbacks(graph_, kCallbacks, 6);
        graph_graph_recycle_node_edge_ids(graph_);
        graph_graph_destroy(graph_);
        expect(std::memcmp(before, graph_, sizeof before) == 0, "a call from a recycle callback changed the graph");
        expect(out == 0, "a refused insertion wrote an identifier");
    }

  private:
    // ---- setup ---------------------------------------------------------

    void create() {
        const graph_graph_create_args_t args{in_.ConsumeIntegralInRange<uint64_t>(0, 40),
                                             in_.ConsumeIntegralInRange<uint64_t>(0, 40)};
        graph_ = graph_graph_create(&args);
        const graph_graph_query_create_args_t query_args{graph_};
        query_ = graph_graph_query_create(&query_args);
        tainted_ = false;
        registered_.clear();
        calls_.clear();
        logged_removed_nodes_.clear();
        logged_removed_edges_.clear();
        logged_touched_nodes_.clear();
    }

    void destroy() {
        // An index must not outlive its graph.
        graph_graph_landmarks_destroy(landmarks_);
        landmarks_ = nullptr;
        graph_graph_shortcuts_destroy(shortcuts_);
        shortcuts_ = nullptr;
        graph_graph_query_destroy(query_);
        graph_graph_destroy(graph_);
    }

    // ---- picking identifiers -------------------------------------------

    bool node_live(uint32_t id) const { return graph::node_is_live(*graph_, id); }
    bool edge_live(uint32_t id) const { return graph::edge_is_live(*graph_, id); }

    template <class Record>
    static uint32_t pick_live(chooser& c, const graph::growable_array<Record>& table) {
        // A random slot, then the next live one after it (wrapping).
        const uint32_t count = table.count;
        const uint32_t start = c.range<uint32_t>(1, count);
        for (uint32_t k = 0; k + 1 < count; ++k) {
            const uint32_t id = 1 + (start - 1 + k) % (count - 1);
            if (table[id].id == id) return id;
        }
        return 0;
    }

    template <class Record>
    static uint32_t pick_empty(chooser& c, const graph::growable_array<Record>& table) {
        const uint32_t count = table.count;
        const uint32_t start = c.range<uint32_t>(1, count);
        for (uint32_t k = 0; k + 1 < count; ++k) {
            const uint32_t id = 1 + (start - 1 + k) % (count - 1);
            if (table[id].id == 0) return id;
        }
        return count;
    }

    // Mostly live identifiers; sometimes 0, an empty slot, the one just
    // beyond the table or a far one.
    template <class Record>
    static uint32_t pick_id(chooser& c, const graph::growable_array<Record>& table, bool bad_ones) {
        const uint8_t mode = bad_ones ? c.range<uint8_t>(0, 15) : 15;
        switch (mode) {
            case 0:
                return 0;
            case 1:
                return pick_empty(c, table);
            case 2:
                return table.count + c.range<uint32_t>(0, 3);
            case 3:
                return UINT32_MAX - c.range<uint32_t>(0, 1);
            default:
                return pick_live(c, table);
        }
    }
    uint32_t pick_node(chooser& c, bool bad_ones) { return pick_id(c, graph_->nodes, bad_ones); }
    uint32_t pick_node(bool bad_ones) { return pick_node(input_, bad_ones); }
    uint32_t pick_edge(bool bad_ones) { return pick_id(input_, graph_->edges, bad_ones); }

    int64_t pick_cost() { return pick_cost(input_); }
    static int64_t pick_cost(chooser& c) {
        switch (c.range<uint8_t>(0, 15)) {
            case 0:
                return -c.range<int64_t>(1, 5);
            case 1:
                return INT64_MAX;
            case 2:
                return INT64_MIN;
            case 3:
                return GRAPH_GRAPH_QUERY_NO_LIMIT;
            case 4:
                return c.any<int64_t>();
            default:
                return c.range<int64_t>(0, 100);
        }
    }

    graph_graph_node_t make_node() {
        graph_graph_node_t node{};
        node.kind = in_.ConsumeIntegral<uint8_t>();
        node.data = in_.ConsumeBool() ? in_.ConsumeIntegralInRange<uint32_t>(0, 0xFFFFFF) : 0;
        node.id = in_.ConsumeIntegral<uint32_t>();  // ignored by the store
        return node;
    }

    graph_graph_edge_t make_edge(uint32_t from, uint32_t to) {
        graph_graph_edge_t edge{};
        edge.type = in_.ConsumeIntegralInRange<uint8_t>(0, 3);
        edge.data = in_.ConsumeBool() ? in_.ConsumeIntegralInRange<uint32_t>(0, 0x7FFFFF) : 0;
        edge.directed = in_.ConsumeBool() ? 1 : 0;
        edge.from = from;
        edge.to = to;
        edge.id = in_.ConsumeIntegral<uint32_t>();  // ignored by the store
        edge.cost = pick_cost();
        return edge;
    }

    uint64_t pick_out_stride() { return pick_out_stride(input_); }
    static uint64_t pick_out_stride(chooser& c) {
        static const uint64_t kStrides[] = {4, 8, 12};
        return kStrides[c.range<size_t>(0, 2)];
    }

    bool room_for(uint64_t nodes, uint64_t edges) const {
        return graph_->nodes.count + nodes <= kMaxNodeSlots && graph_->edges.count + edges <= kMaxEdgeSlots;
    }

    // ---- checks shared by the insertions -------------------------------

    // The last `count` identifiers of the log are what the call issued;
    // none of them may have been in use before it.
    void check_issued(const graph::growable_array<uint32_t>& log, uint64_t count, const std::vector<bool>& was_live,
                      const std::vector<uint32_t>& pending, strided_ids* out) {
        expect(log.count >= count, "insertion logged too few identifiers", log.count, count);
        std::vector<uint32_t> issued(log.data + (log.count - count), log.data + log.count);
        for (uint64_t i = 0; i < count; ++i) {
            const uint32_t id = issued[i];
            expect(id != 0, "identifier 0 issued");
            expect(id >= was_live.size() || !was_live[id], "identifier issued while in use", id);
            expect(std::find(pending.begin(), pending.end(), id) == pending.end(), "removed identifier reissued early",
                   id);
            if (out != nullptr) expect(out->at(i) == id, "out_ids differ from the log", out->at(i), id);
        }
        std::sort(issued.begin(), issued.end());
        expect(std::adjacent_find(issued.begin(), issued.end()) == issued.end(), "identifier issued twice in a batch");
        if (out != nullptr) expect(out->gaps_untouched(count), "out_ids stride gap written");
    }

    template <class Record>
    static std::vector<bool> live_map(const graph::growable_array<Record>& table) {
        std::vector<bool> live(table.count);
        for (uint32_t i = 1; i < table.count; ++i) live[i] = table[i].id == i;
        return live;
    }

    static std::vector<uint32_t> log_of(const graph::growable_array<uint32_t>& log) {
        return std::vector<uint32_t>(log.data, log.data + log.count);
    }

    // An edge stored with an endpoint that is not a live node leaves a graph
    // that need not validate any more.
    void note_endpoints(uint64_t count) {
        const graph::growable_array<uint32_t>& log = graph_->added_edges;
        for (uint64_t i = log.count - count; i < log.count; ++i) {
            const graph_graph_edge_t& edge = graph_->edges[log[i]];
            if (!node_live(edge.from) || !node_live(edge.to)) tainted_ = true;
        }
    }

    // ---- steps ---------------------------------------------------------

    void step() {
        switch (in_.ConsumeIntegralInRange<uint8_t>(0, 16)) {
            case 0:
                add_nodes();
                break;
            case 1:
            case 2:
                add_edges();
                break;
            case 3:
                remove_nodes();
                break;
            case 4:
                remove_edges();
                break;
            case 5:
                update_nodes();
                break;
            case 6:
                update_edges();
                break;
            case 7:
                change_callbacks();
                break;
            case 8:
                recycle();
                break;
            case 9:
                merge();
                break;
            case 10:
            case 11:
                run_query();
                break;
            case 12:
                refresh();
                break;
            case 13:
                bulk();
                break;
            case 14:
                copy_own_records();
                break;
            case 15: {
                // A query created now starts empty and is sized by its first
                // run or refresh.
                graph_graph_query_destroy(query_);
                const graph_graph_query_create_args_t args{graph_};
                query_ = graph_graph_query_create(&args);
                break;
            }
            default: {
                // Route runs, index builds, tables, batches and change
                // sequences share the last opcode, so that the operations
                // before them keep their codes and inputs that use only
                // those still decode as they did.
                const uint8_t what = in_.ConsumeIntegralInRange<uint8_t>(0, 7);
                if (what == 0) {
                    destroy();
                    create();
                } else if (what <= 3) {
                    run_route();
                } else if (what == 4) {
                    if (input_.flip()) {
                        build_landmarks();
                    } else {
                        build_shortcuts(input_);
                    }
                } else if (what == 5) {
                    run_table(input_);
                } else if (what == 6) {
                    run_batch(input_);
                } else {
                    change_sequence();
                }
                break;
            }
        }
    }

    void add_nodes() {
        const uint64_t count = in_.ConsumeIntegralInRange<uint64_t>(0, 8);
        if (!room_for(count, 0)) return;
        std::vector<graph_graph_node_t> records;
        for (uint64_t i = 0; i < count; ++i) records.push_back(make_node());
        const std::vector<bool> was_live = live_map(graph_->nodes);
        const std::vector<uint32_t> pending = log_of(graph_->removed_nodes);
        const uint32_t logged = graph_->added_nodes.count;
        const bool with_out = in_.ConsumeBool();
        strided_ids out(count, pick_out_stride());
        graph_graph_add_nodes(graph_, records.data(), count, with_out ? out.data() : nullptr, out.stride);
        expect(graph_->added_nodes.count == logged + count, "add_nodes logged a wrong count");
        check_issued(graph_->added_nodes, count, was_live, pending, with_out ? &out : nullptr);
        if (!with_out) expect(out.gaps_untouched(0) && out.bytes[0] == kStrideFill, "null out_ids written");
        for (uint64_t i = 0; i < count; ++i) {
            const uint32_t id = graph_->added_nodes[logged + i];
            const graph_graph_node_t& stored = graph_->nodes[id];
            expect(stored.kind == records[i].kind && stored.data == records[i].data, "node stored wrongly", id);
        }
    }

    void add_edges() {
        const uint64_t count = in_.ConsumeIntegralInRange<uint64_t>(0, 8);
        if (!room_for(0, count)) return;
        const bool bad_ones = in_.ConsumeIntegralInRange<uint8_t>(0, 7) == 0;
        std::vector<graph_graph_edge_t> records;
        for (uint64_t i = 0; i < count; ++i) {
            const uint32_t from = pick_node(bad_ones);
            const uint32_t to = in_.ConsumeIntegralInRange<uint8_t>(0, 7) == 0 ? from : pick_node(bad_ones);
            records.push_back(make_edge(from, to));
        }
        insert_edges(records);
    }

    void insert_edges(const std::vector<graph_graph_edge_t>& records) { insert_edges(input_, records); }
    void insert_edges(chooser& c, const std::vector<graph_graph_edge_t>& records) {
        const uint64_t count = records.size();
        const std::vector<bool> was_live = live_map(graph_->edges);
        const std::vector<uint32_t> pending = log_of(graph_->removed_edges);
        const uint32_t logged = graph_->added_edges.count;
        const bool with_out = c.flip();
        strided_ids out(count, pick_out_stride(c));
        graph_graph_add_edges(graph_, records.data(), count, with_out ? out.data() : nullptr, out.stride);
        expect(graph_->added_edges.count == logged + count, "add_edges logged a wrong count");
        check_issued(graph_->added_edges, count, was_live, pending, with_out ? &out : nullptr);
        for (uint64_t i = 0; i < count; ++i) {
            const uint32_t id = graph_->added_edges[logged + i];
            graph_graph_edge_t expected = records[i];
            expected.id = id;
            expect(std::memcmp(&graph_->edges[id], &expected, sizeof expected) == 0, "edge stored wrongly", id);
        }
        note_endpoints(count);
    }

    // Removal batches: identifiers with a stride of 0 to 12 bytes, the gaps
    // holding live identifiers that must not be read.
    strided_ids removal_batch(bool nodes, uint64_t& count) {
        static const uint64_t kStrides[] = {0, 4, 8, 12};
        count = in_.ConsumeIntegralInRange<uint64_t>(0, 6);
        const uint64_t stride = kStrides[in_.ConsumeIntegralInRange<size_t>(0, 3)];
        strided_ids batch(count == 0 ? 1 : count + 1, stride == 0 ? 4 : stride);
        const uint32_t decoy = nodes ? pick_node(false) : pick_edge(false);
        for (uint64_t i = 0; i < batch.bytes.size() / 4; ++i) std::memcpy(batch.bytes.data() + 4 * i, &decoy, 4);
        for (uint64_t i = 0; i < count; ++i) {
            const bool repeat = i != 0 && in_.ConsumeIntegralInRange<uint8_t>(0, 7) == 0;
            batch.set(i, repeat ? batch.at(i - 1) : nodes ? pick_node(true) : pick_edge(true));
        }
        batch.stride = stride;
        return batch;
    }

    void remove_nodes() {
        uint64_t count = 0;
        strided_ids batch = removal_batch(true, count);
        const bool remove_isolated = in_.ConsumeBool();
        const std::vector<bool> nodes_before = live_map(graph_->nodes);
        const std::vector<bool> edges_before = live_map(graph_->edges);
        const std::vector<graph_graph_edge_t> edge_records(graph_->edges.data,
                                                           graph_->edges.data + graph_->edges.count);
        graph_graph_remove_nodes(graph_, batch.data(), count, batch.stride, remove_isolated);
        if (tainted_) return;
        std::vector<bool> listed(nodes_before.size());
        for (uint64_t i = 0; i < count; ++i) {
            const uint32_t id = batch.at(i);
            if (id < listed.size()) listed[id] = true;
        }
        for (uint32_t n = 1; n < nodes_before.size(); ++n) {
            if (listed[n]) expect(!node_live(n), "listed node still live", n);
            if (!remove_isolated && nodes_before[n] && !listed[n]) expect(node_live(n), "unlisted node removed", n);
            if (nodes_before[n] && !node_live(n) && !listed[n]) {
                expect(graph_->adjacency[n].count == 0, "isolated node removed while it has edges", n);
            }
        }
        for (uint32_t e = 1; e < edges_before.size(); ++e) {
            if (!edges_before[e]) continue;
            const bool touches = listed[edge_records[e].from] || listed[edge_records[e].to];
            expect(edge_live(e) != touches, "edge survival does not follow its endpoints", e, touches);
        }
    }

    void remove_edges() {
        uint64_t count = 0;
        strided_ids batch = removal_batch(false, count);
        const bool remove_isolated = in_.ConsumeBool();
        const std::vector<bool> nodes_before = live_map(graph_->nodes);
        const std::vector<bool> edges_before = live_map(graph_->edges);
        graph_graph_remove_edges(graph_, batch.data(), count, batch.stride, remove_isolated);
        if (tainted_) return;
        std::vector<bool> listed(edges_before.size());
        for (uint64_t i = 0; i < count; ++i) {
            const uint32_t id = batch.at(i);
            if (id < listed.size()) listed[id] = true;
        }
        for (uint32_t e = 1; e < edges_before.size(); ++e) {
            expect(edge_live(e) == (edges_before[e] && !listed[e]), "edge removal does not follow the batch", e);
        }
        for (uint32_t n = 1; n < nodes_before.size(); ++n) {
            if (!nodes_before[n] || node_live(n)) continue;
            expect(remove_isolated && graph_->adjacency[n].count == 0, "node removed by an edge removal", n);
        }
    }

    template <class Record>
    void update(graph::growable_array<Record>& table, const graph::growable_array<uint32_t>& log, uint32_t mask,
                bool nodes) {
        const uint64_t count = in_.ConsumeIntegralInRange<uint64_t>(0, 6);
        std::vector<uint32_t> ids;
        std::vector<uint32_t> values;
        for (uint64_t i = 0; i < count; ++i) {
            const bool repeat = i != 0 && in_.ConsumeIntegralInRange<uint8_t>(0, 5) == 0;
            ids.push_back(repeat ? ids.back() : nodes ? pick_node(true) : pick_edge(true));
            values.push_back(in_.ConsumeBool() ? in_.ConsumeIntegral<uint32_t>() : in_.ConsumeIntegralInRange(0, 3));
        }
        // What the batch must leave: the last value per live identifier, and
        // one log entry per value that differed from the one then stored.
        std::map<uint32_t, uint32_t> expected;
        uint64_t changes = 0;
        for (uint64_t i = 0; i < count; ++i) {
            const uint32_t id = ids[i];
            if (id == 0 || id >= table.count || table[id].id != id) continue;
            const auto known = expected.find(id);
            const uint32_t stored = known != expected.end() ? known->second : table[id].data;
            if (stored != (values[i] & mask)) ++changes;
            expected[id] = values[i] & mask;
        }
        const uint32_t logged = log.count;
        std::vector<Record> before(table.data, table.data + table.count);
        if (nodes) {
            graph_graph_update_node_data(graph_, ids.data(), values.data(), count);
        } else {
            graph_graph_update_edge_data(graph_, ids.data(), values.data(), count);
        }
        expect(log.count == logged + changes, "data update logged a wrong count", log.count - logged, changes);
        for (uint32_t id = 1; id < table.count; ++id) {
            Record want = before[id];
            const auto known = expected.find(id);
            if (known != expected.end()) want.data = known->second;
            expect(std::memcmp(&want, &table[id], sizeof want) == 0, "data update changed a record wrongly", id);
        }
    }
    void update_nodes() { update(graph_->nodes, graph_->changed_nodes, 0xFFFFFF, true); }
    void update_edges() { update(graph_->edges, graph_->changed_edges, 0x7FFFFF, false); }

    void change_callbacks() {
        const bool adding = in_.ConsumeBool();
        const uint64_t count = in_.ConsumeIntegralInRange<uint64_t>(0, 3);
        std::vector<graph_graph_recycle_callback_t> entries;
        for (uint64_t i = 0; i < count; ++i) {
            graph_graph_recycle_callback_t entry = kCallbacks[in_.ConsumeIntegralInRange<size_t>(0, 5)];
            // A user value that matches no registration removes nothing.
            if (!adding && in_.ConsumeIntegralInRange<uint8_t>(0, 7) == 0) entry.user = 99;
            entries.push_back(entry);
        }
        if (adding) {
            graph_graph_add_recycle_callbacks(graph_, entries.data(), count);
            registered_.insert(registered_.end(), entries.begin(), entries.end());
        } else {
            graph_graph_remove_recycle_callbacks(graph_, entries.data(), count);
            for (const graph_graph_recycle_callback_t& entry : entries) {
                std::erase_if(registered_, [&](const graph_graph_recycle_callback_t& r) {
                    return r.fn == entry.fn && r.user == entry.user;
                });
            }
        }
        expect(graph_->recycle_callbacks.count == registered_.size(), "registry holds a wrong number of callbacks",
               graph_->recycle_callbacks.count, registered_.size());
    }

    static uint64_t fn_index(graph_graph_recycle_fn fn) { return fn == record_logs ? 0 : fn == meddle ? 1 : 2; }

    void recycle() {
        const bool any_change = graph_->added_nodes.count + graph_->added_edges.count + graph_->removed_nodes.count +
                                    graph_->removed_edges.count + graph_->changed_nodes.count +
                                    graph_->changed_edges.count + graph_->touched_nodes.count !=
                                0;
        calls_.clear();
        graph_graph_recycle_node_edge_ids(graph_);
        std::map<std::pair<uint64_t, uint64_t>, uint64_t> expected;
        if (any_change) {
            for (const graph_graph_recycle_callback_t& entry : registered_)
                ++expected[{fn_index(entry.fn), entry.user}];
        }
        expect(calls_ == expected, "callbacks called a wrong number of times", calls_.size(), expected.size());
        for (const graph::growable_array<uint32_t>* log :
             {&graph_->added_nodes, &graph_->added_edges, &graph_->removed_nodes, &graph_->removed_edges,
              &graph_->changed_nodes, &graph_->changed_edges, &graph_->touched_nodes}) {
            expect(log->count == 0, "a log survived the recycle");
            expect(log->capacity <= 1024 || log == &graph_->touched_nodes, "a log kept storage above 1024 entries");
        }
    }

    // Nodes with source identifiers from a small range, so that edges name
    // them, name none of them (then an identifier of this graph), or name
    // one of two records with the same source identifier.
    void merge() {
        const uint64_t node_count = in_.ConsumeIntegralInRange<uint64_t>(0, 6);
        const bool big = in_.ConsumeIntegralInRange<uint8_t>(0, 31) == 0;
        const uint64_t edge_count =
            big ? in_.ConsumeIntegralInRange<uint64_t>(1020, 1030) : in_.ConsumeIntegralInRange<uint64_t>(0, 8);
        if (!room_for(node_count, edge_count)) return;
        std::vector<graph_graph_node_t> nodes;
        for (uint64_t i = 0; i < node_count; ++i) {
            nodes.push_back(make_node());
            nodes.back().id = in_.ConsumeIntegralInRange<uint32_t>(0, 9);
        }
        std::vector<graph_graph_edge_t> edges;
        uint64_t seed = in_.ConsumeIntegral<uint64_t>();
        for (uint64_t i = 0; i < edge_count; ++i) {
            if (i >= 8) {
                // The tail of a big merge: cheap edges among the new nodes.
                graph_graph_edge_t edge{};
                edge.from = static_cast<uint32_t>(splitmix(seed) % 10);
                edge.to = static_cast<uint32_t>(splitmix(seed) % 10);
                edge.cost = static_cast<int64_t>(splitmix(seed) % 50);
                edges.push_back(edge);
                continue;
            }
            const uint32_t from = in_.ConsumeBool() ? in_.ConsumeIntegralInRange<uint32_t>(0, 9) : pick_node(true);
            const uint32_t to = in_.ConsumeBool() ? in_.ConsumeIntegralInRange<uint32_t>(0, 9) : pick_node(true);
            edges.push_back(make_edge(from, to));
        }
        merge_records(nodes.data(), node_count, edges.data(), edge_count);
    }

    // Merges the given records, which may lie in the graph's own tables,
    // and checks the outcome against copies taken before the call.
    void merge_records(const graph_graph_node_t* node_input, uint64_t node_count, const graph_graph_edge_t* edge_input,
                       uint64_t edge_count) {
        const std::vector<graph_graph_node_t> nodes(node_input, node_input + node_count);
        const std::vector<graph_graph_edge_t> edges(edge_input, edge_input + edge_count);
        const bool with_out = in_.ConsumeBool();
        strided_ids node_out(node_count, pick_out_stride());
        strided_ids edge_out(edge_count, pick_out_stride());
        const std::vector<bool> nodes_live = live_map(graph_->nodes);
        const std::vector<bool> edges_live = live_map(graph_->edges);
        const std::vector<uint32_t> nodes_pending = log_of(graph_->removed_nodes);
        const std::vector<uint32_t> edges_pending = log_of(graph_->removed_edges);
        const uint32_t nodes_logged = graph_->added_nodes.count;
        const uint32_t edges_logged = graph_->added_edges.count;
        graph_graph_add_graph(graph_, node_input, node_count, with_out ? node_out.data() : nullptr, node_out.stride,
                              edge_input, edge_count, with_out ? edge_out.data() : nullptr, edge_out.stride);
        expect(graph_->added_nodes.count == nodes_logged + node_count, "merge logged a wrong node count");
        expect(graph_->added_edges.count == edges_logged + edge_count, "merge logged a wrong edge count");
        check_issued(graph_->added_nodes, node_count, nodes_live, nodes_pending, with_out ? &node_out : nullptr);
        check_issued(graph_->added_edges, edge_count, edges_live, edges_pending, with_out ? &edge_out : nullptr);
        // Each endpoint goes to the node made from the first record that
        // carries its value; other values stay as identifiers of this graph.
        const uint32_t* new_ids = graph_->added_nodes.data + nodes_logged;
        const auto mapped = [&](uint32_t value) {
            for (uint64_t j = 0; j < node_count; ++j) {
                if (nodes[j].id == value) return new_ids[j];
            }
            return value;
        };
        for (uint64_t i = 0; i < edge_count; ++i) {
            const graph_graph_edge_t& stored = graph_->edges[graph_->added_edges[edges_logged + i]];
            expect(stored.from == mapped(edges[i].from) && stored.to == mapped(edges[i].to), "merge mapped wrongly", i);
            expect(stored.cost == edges[i].cost && stored.type == edges[i].type && stored.data == edges[i].data &&
                       stored.directed == edges[i].directed,
                   "merge changed an edge's fields", i);
        }
        note_endpoints(edge_count);
    }

    // Many nodes and edges from a seed, to grow the tables, move the pool
    // and lengthen lists past several block sizes.
    void bulk() {
        uint64_t seed = in_.ConsumeIntegral<uint64_t>();
        const uint64_t node_count = in_.ConsumeIntegralInRange<uint64_t>(0, 200);
        const uint64_t edge_count = in_.ConsumeIntegralInRange<uint64_t>(0, 400);
        if (!room_for(node_count, edge_count)) return;
        std::vector<graph_graph_node_t> nodes(node_count);
        graph_graph_add_nodes(graph_, nodes.data(), node_count, nullptr, 0);
        std::vector<uint32_t> live;
        for (uint32_t id = 1; id < graph_->nodes.count; ++id) {
            if (node_live(id)) live.push_back(id);
        }
        if (live.empty()) return;
        // A few hubs collect most edges, so their lists grow long.
        std::vector<graph_graph_edge_t> edges(edge_count);
        for (graph_graph_edge_t& edge : edges) {
            const uint64_t r = splitmix(seed);
            edge.from = live[(r & 3) == 0 ? r % live.size() : (r >> 8) % std::min<size_t>(live.size(), 4)];
            edge.to = live[(r >> 20) % live.size()];
            edge.directed = (r >> 40) & 1;
            edge.cost = static_cast<int64_t>((r >> 41) % 1000);
        }
        graph_graph_add_edges(graph_, edges.data(), edge_count, nullptr, 0);
    }

    // Records read from the graph's own tables, which the insertion may move
    // while it reads them.
    void copy_own_records() {
        const uint32_t first = in_.ConsumeIntegralInRange<uint32_t>(0, graph_->nodes.count - 1);
        const uint32_t count = in_.ConsumeIntegralInRange<uint32_t>(0, graph_->nodes.count - first);
        const uint8_t mode = in_.ConsumeIntegralInRange<uint8_t>(0, 2);
        if (mode == 2) {
            // A merge of a slice of the graph into itself: node records carry
            // their own identifiers, so the edges among them are duplicated.
            const uint32_t edge_first = in_.ConsumeIntegralInRange<uint32_t>(0, graph_->edges.count - 1);
            const uint32_t edge_count = in_.ConsumeIntegralInRange<uint32_t>(0, graph_->edges.count - edge_first);
            if (!room_for(count, edge_count)) return;
            merge_records(graph_->nodes.data + first, count, graph_->edges.data + edge_first, edge_count);
            return;
        }
        if (mode == 0) {
            if (!room_for(count, 0)) return;
            const std::vector<graph_graph_node_t> copy(graph_->nodes.data + first, graph_->nodes.data + first + count);
            const uint32_t logged = graph_->added_nodes.count;
            graph_graph_add_nodes(graph_, graph_->nodes.data + first, count, nullptr, 0);
            for (uint32_t i = 0; i < count; ++i) {
                const graph_graph_node_t& stored = graph_->nodes[graph_->added_nodes[logged + i]];
                expect(stored.kind == copy[i].kind && stored.data == copy[i].data, "own node record copied wrongly", i);
            }
            return;
        }
        const uint32_t edge_first = in_.ConsumeIntegralInRange<uint32_t>(0, graph_->edges.count - 1);
        const uint32_t edge_count = in_.ConsumeIntegralInRange<uint32_t>(0, graph_->edges.count - edge_first);
        if (!room_for(0, edge_count)) return;
        const std::vector<graph_graph_edge_t> copy(graph_->edges.data + edge_first,
                                                   graph_->edges.data + edge_first + edge_count);
        const uint32_t logged = graph_->added_edges.count;
        graph_graph_add_edges(graph_, graph_->edges.data + edge_first, edge_count, nullptr, 0);
        for (uint32_t i = 0; i < edge_count; ++i) {
            const graph_graph_edge_t& stored = graph_->edges[graph_->added_edges[logged + i]];
            expect(stored.from == copy[i].from && stored.to == copy[i].to && stored.cost == copy[i].cost,
                   "own edge record copied wrongly", i);
        }
        note_endpoints(edge_count);
    }

    // ---- queries -------------------------------------------------------

    struct hook_context {
        harness* self;
        const graph_graph_query_args_t* args;
        uint64_t calls;
    };

    uint64_t hook_random() { return splitmix(hook_state_); }

    int64_t hook_cost() {
        const uint64_t r = hook_random();
        switch (r % 8) {
            case 0:
                return -1;
            case 1:
                return INT64_MAX;
            case 2:
                return static_cast<int64_t>(r);
            default:
                return static_cast<int64_t>((r >> 8) % 100);
        }
    }

    static bool edge_hook(void* user, const graph_graph_edge_t* edge, int64_t* step,
                          const graph_graph_query_args_t* args) {
        auto* context = static_cast<hook_context*>(user);
        harness& self = *context->self;
        expect(args == context->args, "edge hook got another run record");
        const graph_graph_t& graph = *self.graph_;
        expect(edge > graph.edges.data && edge < graph.edges.data + graph.edges.count,
               "edge hook record outside table");
        if (!self.tainted_) expect(edge->id != 0 && edge->data != 0, "edge hook asked about a dead or plain edge");
        ++context->calls;
        const uint64_t r = self.hook_random();
        if (r & 1) *step = self.hook_cost();
        return (r & 2) != 0;
    }

    static bool node_hook(void* user, const graph_graph_node_t* node, const graph_graph_edge_t* edge, int64_t* extra,
                          const graph_graph_query_args_t* args) {
        auto* context = static_cast<hook_context*>(user);
        harness& self = *context->self;
        expect(args == context->args, "node hook got another run record");
        const graph_graph_t& graph = *self.graph_;
        expect(node >= graph.nodes.data && node < graph.nodes.data + graph.nodes.count, "node hook record outside");
        expect(*extra == 0, "node hook cell not cleared");
        expect(edge == nullptr || (edge > graph.edges.data && edge < graph.edges.data + graph.edges.count),
               "node hook edge outside table");
        ++context->calls;
        const uint64_t r = self.hook_random();
        if (r & 1) *extra = self.hook_cost();
        return (r & 2) != 0;
    }

    void run_query() {
        const uint64_t start_count = in_.ConsumeIntegralInRange<uint64_t>(0, 4);
        std::vector<uint32_t> starts;
        std::vector<int64_t> start_costs;
        for (uint64_t i = 0; i < start_count; ++i) {
            starts.push_back(pick_node(true));
            start_costs.push_back(in_.ConsumeIntegralInRange<uint8_t>(0, 3) == 0 ? pick_cost()
                                                                                 : in_.ConsumeIntegralInRange(0, 20));
        }
        std::vector<int64_t> scale;
        if (in_.ConsumeIntegralInRange<uint8_t>(0, 3) == 0) {
            static const int64_t kFactors[] = {65536, 32768, 0, -65536, 131072, 1, INT64_MAX};
            for (int type = 0; type < 256; ++type) scale.push_back(kFactors[(type * 7 + hook_random()) % 7]);
        }
        graph_graph_query_args_t args{};
        hook_context edge_context{this, &args, 0};
        hook_context node_context{this, &args, 0};
        args.start_nodes = starts.data();
        args.start_count = start_count;
        args.start_costs = in_.ConsumeBool() ? start_costs.data() : nullptr;
        args.max_cost = in_.ConsumeBool() ? pick_cost() : 0;
        args.type_cost_scale = scale.empty() ? nullptr : scale.data();
        if (in_.ConsumeIntegralInRange<uint8_t>(0, 3) == 0) {
            args.edge_fn = edge_hook;
            args.edge_user = &edge_context;
        }
        if (in_.ConsumeIntegralInRange<uint8_t>(0, 3) == 0) {
            args.node_fn = node_hook;
            args.node_user = &node_context;
        }
        args.reverse = in_.ConsumeBool() ? 1 : 0;
        graph_graph_query_node_t* result = nullptr;
        graph_graph_query_run(query_, &args, in_.ConsumeBool() ? &result : nullptr);
        graph_graph_query_node_t* table = nullptr;
        graph_graph_query_get_result(query_, &table);
        expect(result == nullptr || result == table, "run and get_result disagree");
        expect(query_->ahead.records.count == graph_->nodes.count, "result table not sized to the graph");
        expect(query_->ahead.frontier.count == 1, "frontier not drained");
        // A continue on a drained frontier changes nothing.
        graph_graph_query_continue_query(query_, &args);
        if (!tainted_) check_result(args, starts);
    }

    // Every reached record names a start node and an edge from a record
    // reached one hop earlier from the same start; with plain non-negative
    // costs no edge offers a cheaper path than the one found.
    void check_result(const graph_graph_query_args_t& args, const std::vector<uint32_t>& starts) {
        const graph_graph_query_node_t* results = query_->ahead.records.data;
        const uint32_t count = query_->ahead.records.count;
        expect(results[0].origin == 0, "record 0 reached");
        const int64_t limit = args.max_cost > 0 ? args.max_cost : GRAPH_GRAPH_QUERY_NO_LIMIT;
        for (uint32_t n = 1; n < count; ++n) {
            const graph_graph_query_node_t& record = results[n];
            if (record.origin == 0) continue;
            expect(std::find(starts.begin(), starts.end(), record.origin) != starts.end(), "origin is no start", n);
            if (record.via_edge == 0) {
                // A start node that names an empty slot is seeded as given.
                expect(record.origin == n && record.hops == 0, "start record inconsistent", n);
                continue;
            }
            expect(node_live(n), "dead node reached over an edge", n);
            expect(edge_live(record.via_edge), "reached over a dead edge", n, record.via_edge);
            const graph_graph_edge_t& edge = graph_->edges[record.via_edge];
            expect(edge.from == n || edge.to == n, "via_edge does not touch its node", n, record.via_edge);
            const uint32_t previous = edge.from == n ? edge.to : edge.from;
            const graph_graph_query_node_t& before = results[previous];
            expect(before.origin == record.origin, "path changes origin", n, previous);
            expect(static_cast<uint16_t>(before.hops + 1) == record.hops, "hops do not count", n, record.hops);
            expect(record.cost <= limit, "record beyond the limit", n);
        }
        if (args.type_cost_scale != nullptr || args.edge_fn != nullptr || args.node_fn != nullptr) return;
        constexpr int64_t kPlain = int64_t{1} << 40;
        for (uint32_t e = 1; e < graph_->edges.count; ++e) {
            const graph_graph_edge_t& edge = graph_->edges[e];
            if (edge.id != 0 && (edge.cost < 0 || edge.cost >= kPlain)) return;
        }
        for (uint64_t i = 0; i < args.start_count; ++i) {
            const int64_t cost = args.start_costs != nullptr ? args.start_costs[i] : 0;
            if (cost < 0 || cost >= kPlain) return;
            const uint32_t n = starts[i];
            if (!node_live(n) || cost > limit) continue;
            expect(results[n].origin != 0 && results[n].cost <= cost, "start node not seeded at its cost", n);
        }
        for (uint32_t e = 1; e < graph_->edges.count; ++e) {
            const graph_graph_edge_t& edge = graph_->edges[e];
            if (edge.id == 0) continue;
            for (int direction = 0; direction < 2; ++direction) {
                const uint32_t u = direction == 0 ? edge.from : edge.to;
                const uint32_t v = direction == 0 ? edge.to : edge.from;
                if (edge.directed && (direction == 0) == (args.reverse != 0)) continue;
                if (results[u].origin == 0 || results[u].cost + edge.cost > limit) continue;
                expect(results[v].origin != 0 && results[v].cost <= results[u].cost + edge.cost,
                       "an edge offers a cheaper path than the one found", e, v);
            }
        }
    }

    // ---- routes and landmark indexes ------------------------------------

    // Route hooks answer by the record and a salt alone, so that the route
    // and the full run it is compared with see the same costs: they bar,
    // lower, raise or keep a step, and bar or charge a node. A negative step
    // comes only with true (a bar), so steps go below zero only through
    // stored costs and scales.
    static int64_t saturating_add(int64_t a, int64_t b) { return a > INT64_MAX - b ? INT64_MAX : a + b; }

    static bool route_edge_hook(void* user, const graph_graph_edge_t* edge, int64_t* step,
                                const graph_graph_query_args_t*) {
        uint64_t state = *static_cast<const uint64_t*>(user) ^ (uint64_t{edge->id} << 24) ^ edge->data;
        const uint64_t r = splitmix(state);
        switch (r % 6) {
            case 0:
                *step = -1;
                return true;
            case 1:
                if (*step > 0) *step /= 2;
                return true;
            case 2:
                if (*step >= 0) *step = saturating_add(*step, static_cast<int64_t>((r >> 8) % 50));
                return true;
            case 3:
                return false;
            default:
                return true;
        }
    }

    // The same hook less its halving: it only raises steps or bars edges,
    // which is what GRAPH_GRAPH_ROUTE_HOOKS_NEVER_LOWER promises.
    static bool route_raising_hook(void* user, const graph_graph_edge_t* edge, int64_t* step,
                                   const graph_graph_query_args_t* args) {
        const int64_t given = *step;
        const bool answer = route_edge_hook(user, edge, step, args);
        if (*step >= 0 && *step < given) *step = given;
        return answer;
    }

    static bool route_node_hook(void* user, const graph_graph_node_t* node, const graph_graph_edge_t* edge,
                                int64_t* extra, const graph_graph_query_args_t*) {
        uint64_t state = *static_cast<const uint64_t*>(user) ^ (uint64_t{node->id} << 24) ^ node->data ^
                         (edge != nullptr ? uint64_t{edge->id} << 48 : 0);
        const uint64_t r = splitmix(state);
        switch (r % 5) {
            case 0:
                *extra = -1;
                return true;
            case 1:
                *extra = static_cast<int64_t>((r >> 8) % 30);
                return true;
            case 2:
                *extra = 1000;
                return false;
            default:
                return true;
        }
    }

    static int64_t zero_potential(void*, uint32_t) { return 0; }

    struct build_progress {
        uint64_t calls = 0;
        uint64_t cancel_at = 0;  // 0: never
        uint64_t last_done = 0;
    };

    static bool on_progress(void* user, uint64_t done, uint64_t total) {
        auto* progress = static_cast<build_progress*>(user);
        expect(done <= total, "progress beyond its total", done, total);
        expect(progress->calls == 0 || done > progress->last_done, "progress went back", done, progress->last_done);
        expect(progress->cancel_at == 0 || progress->calls < progress->cancel_at, "progress called after cancel");
        progress->last_done = done;
        return ++progress->calls != progress->cancel_at;
    }

    // ---- what a run makes of a step, from the header's rules ------------

    static int64_t clamped_sum(int64_t a, int64_t b) {
        int64_t sum;
        if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? INT64_MAX : INT64_MIN;
        return sum;
    }

    // cost * factor / 65536 toward zero, exact beyond 64 bits, then clamped.
    static int64_t scaled(int64_t cost, int64_t factor) {
        __extension__ using wide = __int128;
        const wide quotient = static_cast<wide>(cost) * factor / 65536;
        if (quotient > INT64_MAX) return INT64_MAX;
        if (quotient < INT64_MIN) return INT64_MIN;
        return static_cast<int64_t>(quotient);
    }

    // Whether a run can take edge `e` out of `from`, at what step cost and to
    // which node: scale (a factor of 0 or below: never), edge hook (true
    // with a negative cell bars), direction.
    bool take_edge(const graph_graph_query_args_t& run, uint32_t e, uint32_t from, int64_t& step, uint32_t& to) const {
        if (e == 0 || e >= graph_->edges.count || !edge_live(e)) return false;
        const graph_graph_edge_t& edge = graph_->edges[e];
        step = edge.cost;
        if (run.type_cost_scale != nullptr) {
            const int64_t factor = run.type_cost_scale[edge.type];
            if (factor <= 0) return false;
            step = scaled(step, factor);
        }
        if (run.edge_fn != nullptr && edge.data != 0) {
            int64_t cell = step;
            if (run.edge_fn(run.edge_user, &edge, &cell, &run) && cell < 0) return false;
            step = cell;
        }
        if (edge.directed == 0) {
            if (edge.from != from && edge.to != from) return false;
            to = edge.from == from ? edge.to : edge.from;
        } else {
            if ((run.reverse != 0 ? edge.to : edge.from) != from) return false;
            to = run.reverse != 0 ? edge.from : edge.to;
        }
        return to != 0 && to < graph_->nodes.count;
    }

    // Entering `node` over `edge` (null: as a start): false when the node
    // hook bars it, else `cost` plus any extra the hook asks for.
    bool enter_node(const graph_graph_query_args_t& run, uint32_t node, const graph_graph_edge_t* edge,
                    int64_t& cost) const {
        const graph_graph_node_t& record = graph_->nodes[node];
        if (run.node_fn == nullptr || record.data == 0) return true;
        int64_t extra = 0;
        if (!run.node_fn(run.node_user, &record, edge, &extra, &run)) return true;
        if (extra < 0) return false;
        cost = clamped_sum(cost, extra);
        return true;
    }

    // True when some live edge steps below zero under `scale`.
    bool negative_step(const int64_t* scale) const {
        for (uint32_t e = 1; e < graph_->edges.count; ++e) {
            if (!edge_live(e)) continue;
            const graph_graph_edge_t& edge = graph_->edges[e];
            const int64_t factor = scale != nullptr ? scale[edge.type] : 65536;
            if (factor > 0 && scaled(edge.cost, factor) < 0) return true;
        }
        return false;
    }

    // The cost from every node to the nearest target under the run's scale
    // and hooks (the route hooks answer by their arguments alone), by a
    // search from the targets against the run's direction; INT64_MAX where
    // no target can be reached. Empty when some step is negative: no bound
    // is promised then.
    std::vector<int64_t> costs_to_targets(const graph_graph_query_args_t& run,
                                          const std::vector<uint32_t>& targets) const {
        if (negative_step(run.type_cost_scale)) return {};
        const uint32_t slots = graph_->nodes.count;
        std::vector<int64_t> cost(slots, INT64_MAX);
        using entry = std::pair<int64_t, uint32_t>;
        std::priority_queue<entry, std::vector<entry>, std::greater<>> frontier;
        for (const uint32_t t : targets) {
            if (t == 0 || t >= slots || cost[t] == 0) continue;
            cost[t] = 0;
            frontier.push({0, t});
        }
        while (!frontier.empty()) {
            const auto [at, u] = frontier.top();
            frontier.pop();
            if (at != cost[u]) continue;
            const graph_graph_adjacency_t& list = graph_->adjacency[u];
            for (uint32_t k = 0; k < list.count; ++k) {
                const uint32_t e = list.edges[k];
                const graph_graph_edge_t& edge = graph_->edges[e];
                const uint32_t w = edge.from == u ? edge.to : edge.from;
                int64_t step = 0;
                uint32_t to = 0;
                if (w == u || w == 0 || w >= slots || !take_edge(run, e, w, step, to) || to != u) continue;
                if (!enter_node(run, u, &edge, step)) continue;
                if (step < 0) return {};
                const int64_t through = clamped_sum(at, step);
                if (through < cost[w]) {
                    cost[w] = through;
                    frontier.push({through, w});
                }
            }
        }
        return cost;
    }

    // A bound a caller could give: from the costs to the targets, whole,
    // three quarters, half with some nodes far below zero, or a little less;
    // INT64_MAX (or now and then 0) where no target can be reached, and
    // mostly 0 at the targets. Every kind is a lower bound, and only the first two are
    // consistent, which the search must not rely on. Empty when no such
    // costs exist.
    std::vector<int64_t> caller_bounds(const graph_graph_query_args_t& run, const std::vector<uint32_t>& targets,
                                       uint64_t kind) {
        std::vector<int64_t> bounds = costs_to_targets(run, targets);
        for (uint32_t n = 1; n < bounds.size(); ++n) {
            const uint64_t r = hook_random();
            int64_t& b = bounds[n];
            if (b == INT64_MAX) {
                if (r % 4 == 0) b = 0;
                continue;
            }
            switch (kind % 4) {
                case 0:
                    break;
                case 1:
                    b -= b / 4;
                    break;
                case 2:
                    if (r % 5 == 0) {
                        b = (r >> 8) % 3 == 0 ? INT64_MIN : -static_cast<int64_t>((r >> 16) % (uint64_t{1} << 40));
                    } else {
                        b /= 2;
                    }
                    break;
                default:
                    b -= std::min<int64_t>(b, static_cast<int64_t>((r >> 8) % 10));
                    break;
            }
        }
        // A target's bound is taken as 0 whatever the function would say,
        // so the table holds anything there now and then, negative included.
        for (const uint32_t t : targets) {
            if (t == 0 || t >= bounds.size()) continue;
            const uint64_t r = hook_random();
            bounds[t] = r % 3 != 0 ? 0 : r % 2 == 0 ? -static_cast<int64_t>((r >> 8) % 1000) : INT64_MIN;
        }
        return bounds;
    }

    // The caller's bound read from a table; the header promises at most one
    // call per node and run.
    struct potential_table {
        std::vector<int64_t> bounds;
        std::vector<uint8_t> calls;
    };

    static int64_t table_potential(void* user, uint32_t node) {
        auto* table = static_cast<potential_table*>(user);
        expect(node != 0 && node < table->bounds.size(), "potential asked about a node outside the table", node);
        expect(table->calls[node]++ == 0, "potential asked twice about one node in a run", node);
        return table->bounds[node];
    }

    // ---- scales for runs with an index -----------------------------------

    std::vector<int64_t> drawn_scale(int spread) {
        static const int64_t kFactors[] = {65536, 32768, 0, -65536, 131072, 1, INT64_MAX};
        std::vector<int64_t> scale;
        for (int type = 0; type < 256; ++type) scale.push_back(kFactors[(type * spread + hook_random()) % 7]);
        return scale;
    }

    // Factors at or above the index's for every type it followed, and none
    // for a type it did not, so that the index stays usable; now and then
    // one type a little below, which the run must notice.
    std::vector<int64_t> kept_scale() {
        std::vector<int64_t> scale(256);
        for (int type = 0; type < 256; ++type) {
            const int64_t built = index_factors_[type];
            const uint64_t r = hook_random();
            if (built <= 0) {
                scale[type] = (r & 1) != 0 ? built : 0;
                continue;
            }
            switch (r % 5) {
                case 0:
                    scale[type] = built;
                    break;
                case 1:
                    scale[type] = clamped_sum(built, 1);
                    break;
                case 2:
                    scale[type] = clamped_sum(built, built);
                    break;
                case 3:
                    scale[type] = INT64_MAX;
                    break;
                default:
                    scale[type] = clamped_sum(built, static_cast<int64_t>((r >> 8) % 65536));
                    break;
            }
        }
        const uint64_t r = hook_random();
        if (r % 16 == 0) {
            const uint32_t type = (r >> 8) % 4;  // the types edges are given
            scale[type] = index_factors_[type] > 1 ? index_factors_[type] - 1 : 65536;
        }
        return scale;
    }

    // The index may bound a run under `scale` while every type the run
    // follows was followed at the build with a factor no higher.
    bool scale_keeps_index(const int64_t* scale) const {
        for (int type = 0; type < 256; ++type) {
            const int64_t factor = scale != nullptr ? scale[type] : 65536;
            if (factor <= 0) continue;
            if (index_factors_[type] <= 0 || factor < index_factors_[type]) return false;
        }
        return true;
    }

    // A current index with landmarks, under a scale that keeps it.
    bool index_usable(const graph_graph_landmarks_t* index, const int64_t* scale) const {
        if (index == nullptr) return false;
        graph_graph_landmarks_info_t info{};
        info.size = sizeof info;
        graph_graph_landmarks_get_info(index, &info);
        return info.landmark_count != 0 && index_shortening_ == graph_graph_get_shortening_count(graph_) &&
               scale_keeps_index(scale);
    }

    // ---- index builds and route runs --------------------------------------

    void build_landmarks() { build_landmarks(input_); }
    void build_landmarks(chooser& c) {
        graph_graph_landmarks_destroy(landmarks_);
        landmarks_ = nullptr;
        std::vector<int64_t> scale;
        if (c.range<uint8_t>(0, 3) == 0) scale = drawn_scale(3);
        build_progress progress;
        graph_graph_landmarks_args_t args{};
        args.size = c.range<uint8_t>(0, 15) == 0 ? c.range<uint32_t>(0, 47) : sizeof args;
        args.landmark_count = c.range<uint32_t>(0, 6);
        args.graph = graph_;
        args.type_cost_scale = scale.empty() ? nullptr : scale.data();
        args.thread_count = c.range<uint32_t>(1, 2);
        args.seed = c.any<uint32_t>();
        if (c.flip()) {
            progress.cancel_at = c.range<uint64_t>(0, 4);
            args.progress_fn = on_progress;
            args.progress_user = &progress;
        }
        int status = 1;
        landmarks_ = graph_graph_landmarks_create(&args, &status);
        expect((landmarks_ != nullptr) == (status == GRAPH_GRAPH_OK), "index and status disagree", status);
        if (args.size < sizeof args) {
            expect(status == GRAPH_GRAPH_ERROR_ARGUMENT, "short build record not refused", status);
            return;
        }
        if (status == GRAPH_GRAPH_ERROR_CANCELLED) {
            expect(progress.cancel_at != 0 && progress.calls == progress.cancel_at, "cancelled on its own");
            return;
        }
        expect(status == GRAPH_GRAPH_OK, "build failed", static_cast<unsigned long long>(status));
        for (int type = 0; type < 256; ++type) index_factors_[type] = scale.empty() ? 65536 : scale[type];
        index_scaled_ = !scale.empty();
        index_shortening_ = graph_graph_get_shortening_count(graph_);
        graph_graph_landmarks_info_t info{};
        info.size = sizeof info;
        graph_graph_landmarks_get_info(landmarks_, &info);
        expect(info.node_slots == graph_->nodes.count, "index covers another node count", info.node_slots);
        expect(info.directions == 1 || info.directions == 2, "index directions", info.directions);
        // An index without landmarks (a negative step at the build) serves no
        // run, and may say so through `current` as well.
        expect(info.current == 1 || info.landmark_count == 0, "index not current after its build");
        expect(info.landmark_count <= (args.landmark_count == 0 ? 32u : args.landmark_count), "too many landmarks",
               info.landmark_count);
    }

    // Brings the index up to date, now and then through a record too short
    // to read. After OK it is current whatever changed, says CURRENT exactly
    // when no edge came since, and routes use it as after a build.
    void update_landmarks(chooser& c) {
        if (landmarks_ == nullptr) return;
        graph_graph_index_update_args_t args{};
        args.size = c.range<uint8_t>(0, 15) == 0 ? c.range<uint32_t>(0, 31) : sizeof args;
        args.thread_count = c.range<uint32_t>(1, 2);
        args.graph = graph_;
        graph_graph_index_update_report_t report{};
        report.size = sizeof report;
        const uint64_t shortening = graph_graph_get_shortening_count(graph_);
        const int status = graph_graph_landmarks_update(landmarks_, &args, &report);
        if (args.size < GRAPH_GRAPH_INDEX_UPDATE_ARGS_FIRST_SIZE) {
            expect(status == GRAPH_GRAPH_ERROR_ARGUMENT, "short update record not refused", status);
            return;
        }
        expect(status == GRAPH_GRAPH_OK, "update failed", static_cast<unsigned long long>(status));
        expect(report.outcome <= GRAPH_GRAPH_UPDATE_REBUILT, "update outcome", report.outcome);
        expect((report.outcome == GRAPH_GRAPH_UPDATE_CURRENT) == (index_shortening_ == shortening),
               "update outcome against the edges added", report.outcome);
        expect(report.shortcuts_added == 0 && report.reserved == 0, "update report fields");
        index_shortening_ = shortening;
        graph_graph_landmarks_info_t info{};
        info.size = sizeof info;
        graph_graph_landmarks_get_info(landmarks_, &info);
        expect(info.current == 1 || info.landmark_count == 0, "index not current after its update");
        expect(report.outcome == GRAPH_GRAPH_UPDATE_CURRENT || info.node_slots == graph_->nodes.count,
               "updated index covers another node count", info.node_slots);
    }

    // A shortcut index: mostly over the graph as it is, under a drawn
    // profile or none, with the nested-dissection order or a host's (now and
    // then a broken one); sometimes a second customization of the last.
    void build_shortcuts(chooser& c) {
        if (shortcuts_ != nullptr && c.range<uint8_t>(0, 2) == 0) {
            update_shortcuts(c);
            return;
        }
        std::vector<int64_t> profile;
        if (c.range<uint8_t>(0, 3) == 0) profile = drawn_scale(3);
        if (shortcuts_ != nullptr && c.range<uint8_t>(0, 2) == 0) {
            graph_graph_shortcuts_customize_args_t args{};
            args.size = c.range<uint8_t>(0, 15) == 0 ? c.range<uint32_t>(0, 31) : sizeof args;
            args.thread_count = c.range<uint32_t>(0, 3);
            args.type_cost_scale = profile.empty() ? nullptr : profile.data();
            int status = 1;
            graph_graph_shortcuts_t* second = graph_graph_shortcuts_customize(shortcuts_, &args, &status);
            expect((second != nullptr) == (status == GRAPH_GRAPH_OK), "customized index and status disagree", status);
            if (args.size < sizeof args) {
                expect(status == GRAPH_GRAPH_ERROR_ARGUMENT, "short customize record not refused", status);
                return;
            }
            graph_graph_shortcuts_info_t info{};
            info.size = sizeof info;
            graph_graph_shortcuts_get_info(shortcuts_, &info);
            if (info.current == 0) {
                expect(status == GRAPH_GRAPH_ERROR_STALE, "customized a stale layout", status);
                return;
            }
            expect(status == GRAPH_GRAPH_OK, "customize failed", status);
            graph_graph_shortcuts_destroy(shortcuts_);
            shortcuts_ = second;
            shortcuts_profile_ = profile;
            return;
        }
        graph_graph_shortcuts_destroy(shortcuts_);
        shortcuts_ = nullptr;
        std::vector<uint32_t> order;
        for (uint32_t n = 1; n < graph_->nodes.count; ++n) {
            if (node_live(n)) order.push_back(n);
        }
        for (size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[c.range<size_t>(0, i - 1)]);
        const uint8_t order_kind = c.range<uint8_t>(0, 5);  // 0, 1: the host's; 1 then broken
        bool broken = false;
        if (order_kind == 1) {
            broken = true;
            if (!order.empty() && c.flip()) {
                order.pop_back();
            } else {
                order.push_back(order.empty() || c.flip() ? graph_->nodes.count + 3 : order.front());
            }
        }
        build_progress progress;
        graph_graph_shortcuts_args_t args{};
        args.size = c.range<uint8_t>(0, 15) == 0 ? c.range<uint32_t>(0, 71) : sizeof args;
        args.thread_count = c.range<uint32_t>(0, 3);
        args.graph = graph_;
        args.type_cost_scale = profile.empty() ? nullptr : profile.data();
        if (order_kind <= 1) {
            args.order = order.data();
            args.order_count = order.size();
        }
        if (c.range<uint8_t>(0, 3) == 0) {
            progress.cancel_at = c.range<uint64_t>(0, 3);
            args.progress_fn = on_progress;
            args.progress_user = &progress;
        }
        pool_log pool;
        if (c.flip()) {
            args.parallel_fn = pick_pool(c);
            args.parallel_user = &pool;
        }
        int status = 1;
        shortcuts_ = graph_graph_shortcuts_create(&args, &status);
        expect((shortcuts_ != nullptr) == (status == GRAPH_GRAPH_OK), "shortcut index and status disagree", status);
        if (args.size < sizeof args) {
            expect(status == GRAPH_GRAPH_ERROR_ARGUMENT, "short shortcuts record not refused", status);
            return;
        }
        if (broken) {
            expect(status == GRAPH_GRAPH_ERROR_ORDER, "broken order not refused", status);
            return;
        }
        if (status == GRAPH_GRAPH_ERROR_CANCELLED) {
            expect(progress.cancel_at != 0 && progress.calls == progress.cancel_at, "cancelled on its own");
            return;
        }
        expect(status == GRAPH_GRAPH_OK, "shortcut build failed", static_cast<unsigned long long>(status));
        shortcuts_profile_ = profile;
        const graph_graph_shortcuts_info_t info = check_shortcuts_info("shortcut index not current after its build");
        uint32_t live = 0;
        for (uint32_t n = 1; n < graph_->nodes.count; ++n) live += node_live(n) ? 1 : 0;
        expect(info.node_count == live, "shortcut index ranks another node count", info.node_count, live);
    }

    // Brings the shortcut index up to date with the graph, through a record
    // that is now and then too short.
    void update_shortcuts(chooser& c) {
        graph_graph_index_update_args_t args{};
        args.size = c.range<uint8_t>(0, 15) == 0 ? c.range<uint32_t>(0, 31) : sizeof args;
        args.thread_count = c.range<uint32_t>(0, 3);
        args.graph = graph_;
        pool_log pool;
        if (c.flip()) {
            args.parallel_fn = pick_pool(c);
            args.parallel_user = &pool;
        }
        graph_graph_index_update_report_t report{};
        report.size = sizeof report;
        const int status = graph_graph_shortcuts_update(shortcuts_, &args, &report);
        if (args.size < GRAPH_GRAPH_INDEX_UPDATE_ARGS_FIRST_SIZE) {
            expect(status == GRAPH_GRAPH_ERROR_ARGUMENT, "short update record not refused", status);
            return;
        }
        expect(status == GRAPH_GRAPH_OK, "shortcut update failed", status);
        expect(report.outcome <= GRAPH_GRAPH_UPDATE_REBUILT, "update outcome", report.outcome);
        check_shortcuts_info("shortcut index not current after an update");
    }

    // What get_info says of the index just built or updated: current, and a
    // step below 0 told exactly where a run could meet one.
    graph_graph_shortcuts_info_t check_shortcuts_info(const char* not_current) {
        const std::vector<int64_t>& profile = shortcuts_profile_;
        graph_graph_shortcuts_info_t info{};
        info.size = sizeof info;
        graph_graph_shortcuts_get_info(shortcuts_, &info);
        expect(info.current == 1, not_current);
        // A run meets an edge only through a live node's list; in a graph
        // that no longer validates, an edge may stand in none.
        bool met_negative = false;
        for (uint32_t n = 1; n < graph_->nodes.count; ++n) {
            if (!node_live(n)) continue;
            const graph_graph_adjacency_t& list = graph_->adjacency[n];
            for (uint32_t i = 0; i < list.count; ++i) {
                const uint32_t e = list.edges[i];
                if (!edge_live(e)) continue;
                const graph_graph_edge_t& edge = graph_->edges[e];
                const int64_t factor = profile.empty() ? 65536 : profile[edge.type];
                met_negative |= factor > 0 && scaled(edge.cost, factor) < 0;
            }
        }
        expect(info.negative_step == (met_negative ? 1u : 0u), "negative step not told", info.negative_step);
        return info;
    }

    // Whether the shortcut index may serve `run`, by the header's rules.
    bool shortcuts_serve(const graph_graph_shortcuts_t* index, const graph_graph_query_args_t& run,
                         uint32_t flags) const {
        if (index == nullptr || (flags & GRAPH_GRAPH_ROUTE_STEPS_MAY_FALL) != 0) return false;
        graph_graph_shortcuts_info_t info{};
        info.size = sizeof info;
        graph_graph_shortcuts_get_info(index, &info);
        if (info.current == 0 || info.negative_step != 0) return false;
        if (run.edge_fn != nullptr || run.node_fn != nullptr || run.max_cost > GRAPH_GRAPH_QUERY_NO_LIMIT) return false;
        for (int type = 0; type < 256; ++type) {
            const int64_t want = shortcuts_profile_.empty() ? 65536 : shortcuts_profile_[type];
            const int64_t have = run.type_cost_scale != nullptr ? run.type_cost_scale[type] : 65536;
            if (want != have && !(want <= 0 && have <= 0)) return false;
        }
        if (run.start_costs != nullptr) {
            for (uint64_t i = 0; i < run.start_count; ++i) {
                if (run.start_costs[i] > (int64_t{1} << 60) || run.start_costs[i] < -(int64_t{1} << 60)) return false;
            }
        }
        return true;
    }

    void run_route() { run_route(input_); }
    void run_route(chooser& c) {
        // Most runs want an index to use, stale or not.
        if (landmarks_ == nullptr && c.flip()) build_landmarks(c);
        const uint64_t start_count = c.range<uint64_t>(0, 3);
        std::vector<uint32_t> starts;
        std::vector<int64_t> start_costs;
        for (uint64_t i = 0; i < start_count; ++i) {
            starts.push_back(pick_node(c, true));
            start_costs.push_back(c.range<uint8_t>(0, 3) == 0 ? pick_cost(c) : c.range(0, 20));
        }
        std::vector<int64_t> scale;
        const bool drawn = c.range<uint8_t>(0, 3) == 0;
        if (drawn) scale = drawn_scale(5);
        // A scale drawn at random almost never keeps an index usable, and an
        // index built under a scale is of no use to a run without one: most
        // such runs take factors at or above the index's instead, so that
        // landmark searches run under scales too.
        if ((drawn || index_scaled_) && landmarks_ != nullptr && hook_random() % 4 != 0) scale = kept_scale();
        uint64_t salt = c.any<uint64_t>();
        graph_graph_query_args_t run{};
        run.start_nodes = starts.data();
        run.start_count = start_count;
        run.start_costs = c.flip() ? start_costs.data() : nullptr;
        run.max_cost = c.flip() ? pick_cost(c) : 0;
        run.type_cost_scale = scale.empty() ? nullptr : scale.data();
        if (c.range<uint8_t>(0, 2) == 0) {
            run.edge_fn = route_edge_hook;
            run.edge_user = &salt;
        }
        if (c.range<uint8_t>(0, 3) == 0) {
            run.node_fn = route_node_hook;
            run.node_user = &salt;
        }
        run.reverse = c.flip() ? 1 : 0;

        std::vector<uint32_t> targets;
        for (uint64_t i = c.range<uint64_t>(1, 4); i > 0; --i) {
            const bool repeat = !targets.empty() && c.range<uint8_t>(0, 7) == 0;
            targets.push_back(repeat ? targets.back() : pick_node(c, c.range<uint8_t>(0, 3) == 0));
        }
        graph_graph_route_args_t route{};
        route.size = c.range<uint8_t>(0, 31) == 0 ? c.range<uint32_t>(0, 63) : sizeof route;
        route.method = c.range<uint32_t>(0, 5);
        route.flags = c.flip() && c.flip() ? GRAPH_GRAPH_ROUTE_STEPS_MAY_FALL : 0;
        if (c.flip()) {
            route.flags |= GRAPH_GRAPH_ROUTE_HOOKS_NEVER_LOWER;
            if (run.edge_fn != nullptr) run.edge_fn = route_raising_hook;
        }
        route.run = &run;
        route.target_nodes = c.range<uint8_t>(0, 31) == 0 ? nullptr : targets.data();
        route.target_count = targets.size();
        route.landmarks = c.flip() ? landmarks_ : nullptr;
        route.potential_fn = c.flip() ? zero_potential : nullptr;
        route.shortcuts = c.flip() ? shortcuts_ : nullptr;
        if (c.flip()) {
            // Shaped to be taken, so that the goal-directed searches run
            // often and not only their refusals.
            if (route.method == GRAPH_GRAPH_ROUTE_LANDMARKS || route.method == GRAPH_GRAPH_ROUTE_BIDIRECTIONAL) {
                route.landmarks = landmarks_;
            }
            if (route.method == GRAPH_GRAPH_ROUTE_POTENTIAL) route.potential_fn = zero_potential;
            if (route.method == GRAPH_GRAPH_ROUTE_SHORTCUTS) route.shortcuts = shortcuts_;
            if (route.method == GRAPH_GRAPH_ROUTE_BIDIRECTIONAL) {
                targets.resize(1);
                route.target_count = 1;
                run.edge_fn = nullptr;
                run.node_fn = nullptr;
                run.start_count = std::min<uint64_t>(run.start_count, 1);
            }
        }

        // Most runs that take a bound of the caller's get one worth having:
        // from the costs to the targets (see caller_bounds).
        potential_table bounds;
        if (route.potential_fn != nullptr && !tainted_ && hook_random() % 4 != 0) {
            bounds.bounds = caller_bounds(run, targets, hook_random());
            if (!bounds.bounds.empty()) {
                bounds.calls.assign(bounds.bounds.size(), 0);
                route.potential_fn = table_potential;
                route.potential_user = &bounds;
            }
        }

        // What the call must answer, from the header's rules. A call wrong
        // in two ways may name either.
        const bool argument_error = route.size < sizeof route || route.target_nodes == nullptr;
        bool node_error = false;
        for (const uint32_t t : targets) node_error |= t == 0 || t >= graph_->nodes.count;
        const bool hooked = run.edge_fn != nullptr || run.node_fn != nullptr;
        const bool bounded =
            route.method == GRAPH_GRAPH_ROUTE_LANDMARKS || route.method == GRAPH_GRAPH_ROUTE_BIDIRECTIONAL;
        const bool method_error =
            route.method > GRAPH_GRAPH_ROUTE_SHORTCUTS || (bounded && route.landmarks == nullptr) ||
            (route.method == GRAPH_GRAPH_ROUTE_SHORTCUTS && route.shortcuts == nullptr) ||
            (route.method == GRAPH_GRAPH_ROUTE_POTENTIAL && route.potential_fn == nullptr) ||
            (route.method == GRAPH_GRAPH_ROUTE_LANDMARKS && targets.size() > 8) ||
            (route.method == GRAPH_GRAPH_ROUTE_LANDMARKS && run.edge_fn != nullptr &&
             (route.flags & GRAPH_GRAPH_ROUTE_HOOKS_NEVER_LOWER) == 0) ||
            (route.method == GRAPH_GRAPH_ROUTE_BIDIRECTIONAL && (hooked || targets.size() != 1 || run.start_count > 1));
        // Where the header leaves the answer open: one target named twice
        // for BIDIRECTIONAL, and an index without landmarks (a negative
        // step at its build), which no run uses.
        bool method_open = route.method == GRAPH_GRAPH_ROUTE_BIDIRECTIONAL && !hooked &&
                           std::all_of(targets.begin(), targets.end(), [&](uint32_t t) { return t == targets[0]; });
        // BIDIRECTIONAL with no start at all is not named either way.
        method_open |= route.method == GRAPH_GRAPH_ROUTE_BIDIRECTIONAL && run.start_count == 0;
        if (bounded && route.landmarks != nullptr) {
            graph_graph_landmarks_info_t info{};
            info.size = sizeof info;
            graph_graph_landmarks_get_info(route.landmarks, &info);
            method_open |= info.landmark_count == 0;
        }

        const std::vector<graph_graph_query_node_t> before(query_->ahead.records.data,
                                                           query_->ahead.records.data + query_->ahead.records.count);
        graph_graph_route_report_t report{};
        report.size = sizeof report;
        graph_graph_query_node_t* result = nullptr;
        const int status = graph_graph_query_run_route(query_, &route, &report, c.flip() ? &result : nullptr);
        if (argument_error) {
            expect(status == GRAPH_GRAPH_ERROR_ARGUMENT, "bad route record not refused", static_cast<uint64_t>(status));
        } else if (node_error || method_error) {
            expect((node_error && status == GRAPH_GRAPH_ERROR_NODE) ||
                       (method_error && status == GRAPH_GRAPH_ERROR_METHOD),
                   "bad route not refused as such", static_cast<uint64_t>(status));
        } else if (method_open) {
            expect(status == GRAPH_GRAPH_OK || status == GRAPH_GRAPH_ERROR_METHOD, "route refused oddly",
                   static_cast<uint64_t>(status));
        } else {
            expect(status == GRAPH_GRAPH_OK, "route refused", static_cast<uint64_t>(status));
        }
        if (status != GRAPH_GRAPH_OK) {
            expect(query_->ahead.records.count == before.size() &&
                       (before.empty() ||
                        std::memcmp(query_->ahead.records.data, before.data(), before.size() * sizeof before[0]) == 0),
                   "refused route changed the table");
            return;
        }
        graph_graph_query_node_t* table = nullptr;
        graph_graph_query_get_result(query_, &table);
        expect(result == nullptr || result == table, "route and get_result disagree");
        expect(query_->ahead.records.count == graph_->nodes.count, "route table not sized to the graph");
        expect(query_->ahead.frontier.count == 1, "route left its frontier");
        expect(report.method >= GRAPH_GRAPH_ROUTE_DIJKSTRA && report.method <= GRAPH_GRAPH_ROUTE_SHORTCUTS,
               "reported method", report.method);
        const bool shortcuts_due =
            shortcuts_serve(route.shortcuts, run, route.flags) && !targets.empty() &&
            (route.method == GRAPH_GRAPH_ROUTE_AUTO || route.method == GRAPH_GRAPH_ROUTE_SHORTCUTS);
        expect(shortcuts_due == (report.method == GRAPH_GRAPH_ROUTE_SHORTCUTS), "shortcut index used against the rules",
               report.method, shortcuts_due);
        expect(report.fallback <= GRAPH_GRAPH_FALLBACK_HOOKS, "reported fallback", report.fallback);
        if (route.method != GRAPH_GRAPH_ROUTE_AUTO && report.fallback == GRAPH_GRAPH_FALLBACK_NONE) {
            expect(report.method == route.method, "ran another method than asked", report.method, route.method);
        }
        if (tainted_) return;

        // The full run of the same record decides every target's cost; a
        // zero potential bounds nothing once a stored cost is negative, and
        // then a POTENTIAL run may err by the header's own terms.
        bool negative = false;
        for (uint32_t e = 1; e < graph_->edges.count; ++e) negative |= edge_live(e) && graph_->edges[e].cost < 0;
        if (report.method == GRAPH_GRAPH_ROUTE_POTENTIAL && negative) return;
        const graph_graph_query_create_args_t full_args{graph_};
        graph_graph_query_t* full_query = graph_graph_query_create(&full_args);
        graph_graph_query_node_t* full = nullptr;
        graph_graph_query_run(full_query, &run, &full);
        for (const uint32_t t : targets) {
            const graph_graph_query_node_t& want = full[t];
            const graph_graph_query_node_t& got = table[t];
            expect((want.origin == 0) == (got.origin == 0), "route and full run differ on reaching a target", t,
                   report.method);
            if (want.origin == 0) continue;
            expect(want.cost == got.cost, "route cost differs from the full run's", t, report.method);
            if (report.method == GRAPH_GRAPH_ROUTE_SHORTCUTS) {
                // The unpacked route: live edges back to the origin.
                uint32_t at = t;
                uint32_t steps = 0;
                for (; table[at].via_edge != 0 && steps <= graph_->nodes.count; ++steps) {
                    const uint32_t e = table[at].via_edge;
                    expect(edge_live(e), "shortcut route over an edge that is not live", e);
                    const graph_graph_edge_t& edge = graph_->edges[e];
                    expect(edge.from == at || edge.to == at, "shortcut route edge misses its node", e, at);
                    at = edge.from == at ? edge.to : edge.from;
                }
                expect(at == got.origin && got.hops == static_cast<uint16_t>(steps), "shortcut route walk", t, steps);
            }
            if (report.method == GRAPH_GRAPH_ROUTE_DIJKSTRA) {
                expect(want.via_edge == got.via_edge && want.origin == got.origin && want.hops == got.hops,
                       "DIJKSTRA target record differs from the full run's", t);
            }
        }
        graph_graph_query_destroy(full_query);
    }

    // ---- tables and batches ---------------------------------------------

    // The index a table or batch is given: mostly the harness's, built
    // afresh now and then when it is missing or stale (builds are the
    // dearest calls here); sometimes none.
    const graph_graph_landmarks_t* index_for_work(chooser& c) {
        const bool stale = landmarks_ == nullptr || index_shortening_ != graph_graph_get_shortening_count(graph_);
        if (stale && c.range<uint8_t>(0, 3) == 0) build_landmarks(c);
        return c.range<uint8_t>(0, 3) != 0 ? landmarks_ : nullptr;
    }

    // Lent pools: a thread per worker, or every worker on the calling
    // thread, in order or the last first.
    struct pool_log {
        uint32_t calls = 0;
        uint32_t workers = 0;
    };

    template <int kMode>
    static void lent_pool(void* user, uint32_t workers, graph_graph_work_fn work, void* work_user) {
        auto* log = static_cast<pool_log*>(user);
        ++log->calls;
        log->workers = workers;
        if constexpr (kMode == 0) {
            std::vector<std::thread> threads;
            for (uint32_t w = 0; w < workers; ++w) threads.emplace_back(work, work_user, w);
            for (std::thread& thread : threads) thread.join();
        } else if constexpr (kMode == 1) {
            for (uint32_t w = 0; w < workers; ++w) work(work_user, w);
        } else {
            for (uint32_t w = workers; w-- > 0;) work(work_user, w);
        }
    }

    static graph_graph_parallel_fn pick_pool(chooser& c) {
        static const graph_graph_parallel_fn kPools[] = {nullptr, lent_pool<0>, lent_pool<1>, lent_pool<2>};
        return kPools[c.range<size_t>(0, 3)];
    }

    // Progress of a table or batch: one report at a time, counts that never
    // go down, within one total; false from report `cancel_at` on.
    struct work_progress {
        std::atomic<bool> inside{false};
        uint64_t cancel_at = 0;  // 0: never
        uint64_t calls = 0;
        uint64_t total = 0;
        uint64_t last_done = 0;
        uint64_t done_at_cancel = 0;
        bool cancelled = false;
    };

    static bool on_work_progress(void* user, uint64_t done, uint64_t total) {
        auto* progress = static_cast<work_progress*>(user);
        expect(!progress->inside.exchange(true), "progress reported by two workers at once");
        expect(progress->calls == 0 || total == progress->total, "progress against another total", total);
        expect(done >= 1 && done <= total, "progress outside its total", done, total);
        expect(done >= progress->last_done, "progress went down", done, progress->last_done);
        progress->total = total;
        progress->last_done = done;
        ++progress->calls;
        if (!progress->cancelled && progress->cancel_at != 0 && progress->calls >= progress->cancel_at) {
            progress->cancelled = true;
            progress->done_at_cancel = done;
        }
        const bool go_on = !progress->cancelled;
        progress->inside.store(false);
        return go_on;
    }

    void draw_progress(chooser& c, work_progress& progress, graph_graph_progress_fn& fn, void*& user) {
        if (!c.flip()) return;
        progress.cancel_at = c.range<uint64_t>(0, 4);
        fn = on_work_progress;
        user = &progress;
    }

    // Reports and totals after a table or batch of `items` work items whose
    // progress went to `progress` (when it was given).
    static void expect_progress(const work_progress& progress, bool given, uint64_t items) {
        if (!given || items == 0) {
            expect(progress.calls == 0, "progress reported without work", progress.calls);
            return;
        }
        expect(progress.calls >= 1 && progress.total == items, "progress total", progress.total, items);
        if (!progress.cancelled) {
            expect(progress.last_done == items, "the last report is not the whole", progress.last_done, items);
            expect(progress.calls <= items, "more reports than items", progress.calls, items);
        }
    }

    // Workers for `items` items when `threads` were asked for.
    static bool workers_fit(uint32_t workers, uint32_t threads, uint64_t items) {
        if (items == 0) return workers == 1;
        if (threads == 0) return workers >= 1 && workers <= std::min<uint64_t>(items, 256);
        return workers == std::min<uint64_t>(threads, items);
    }

    // The run record a table or batch shares: limit, scale, hooks and
    // direction. Its fields point into it: it stays where it was made.
    struct shared_run {
        graph_graph_query_args_t run{};
        std::vector<int64_t> scale;
        uint64_t salt = 0;
        uint32_t flags = 0;  // GRAPH_GRAPH_ROUTE_HOOKS_NEVER_LOWER with an honest edge hook
    };

    void draw_run(chooser& c, shared_run& shared, const graph_graph_landmarks_t* index) {
        shared.salt = c.any<uint64_t>();
        switch (c.range<uint8_t>(0, 3)) {
            case 0:
                break;
            case 1:
                shared.scale = drawn_scale(11);
                break;
            default:
                if (index != nullptr) shared.scale = kept_scale();
                break;
        }
        graph_graph_query_args_t& run = shared.run;
        run.max_cost = c.range<uint8_t>(0, 3) == 0 ? pick_cost(c) : 0;
        run.type_cost_scale = shared.scale.empty() ? nullptr : shared.scale.data();
        if (c.range<uint8_t>(0, 3) == 0) {
            run.edge_fn = route_edge_hook;
            run.edge_user = &shared.salt;
            if (c.flip()) {
                run.edge_fn = route_raising_hook;
                shared.flags = GRAPH_GRAPH_ROUTE_HOOKS_NEVER_LOWER;
            }
        }
        if (c.range<uint8_t>(0, 4) == 0) {
            run.node_fn = route_node_hook;
            run.node_user = &shared.salt;
        }
        run.reverse = c.flip() ? 1 : 0;
    }

    // A full run from one start alone: what every pair with that source
    // must answer. The table is the reference query's, valid until its next
    // run.
    const graph_graph_query_node_t* full_run_from(graph_graph_query_t* reference, const graph_graph_query_args_t& run,
                                                  const uint32_t& source, const int64_t* start_cost) {
        graph_graph_query_args_t single = run;
        single.start_nodes = &source;
        single.start_count = 1;
        single.start_costs = start_cost;
        graph_graph_query_node_t* table = nullptr;
        graph_graph_query_run(reference, &single, &table);
        return table;
    }

    static int64_t expected_cost(const graph_graph_query_node_t& record) {
        return record.origin != 0 ? record.cost : GRAPH_GRAPH_TABLE_UNREACHED;
    }

    // A table over sources and targets shaped for each method, checked cell
    // by cell against a full run from each source; cancelled, against the
    // rows it says are complete, the rest untouched.
    void run_table(chooser& c) {
        const graph_graph_landmarks_t* index = index_for_work(c);
        const bool bad_ones = c.range<uint8_t>(0, 7) == 0;
        // Shapes for each method: fewer targets than half the sources
        // (searched from the targets), one or two targets and not too many
        // sources (landmarks), or any.
        const uint8_t shape = c.range<uint8_t>(0, 2);
        std::vector<uint32_t> sources(c.range<uint32_t>(shape == 0 ? 1 : 0, shape == 1 ? 4 : 7));
        for (size_t i = 0; i < sources.size(); ++i) {
            sources[i] = i != 0 && c.range<uint8_t>(0, 7) == 0 ? sources[i - 1] : pick_node(c, bad_ones);
        }
        std::vector<uint32_t> targets;
        if (shape == 0) {
            targets.resize(c.range<uint32_t>(0, static_cast<uint32_t>(sources.size() - 1) / 2));
        } else if (shape == 1) {
            targets.resize(c.range<uint32_t>(static_cast<uint32_t>(sources.size() + 1) / 2, 2));
        } else {
            targets.resize(c.range<uint32_t>(0, 6));
        }
        for (size_t j = 0; j < targets.size(); ++j) {
            targets[j] = j != 0 && c.range<uint8_t>(0, 7) == 0 ? targets[j - 1] : pick_node(c, bad_ones);
        }
        std::vector<int64_t> start_costs;
        const uint8_t start_kind = c.range<uint8_t>(0, 3);  // 0: none given
        for (size_t i = 0; i < sources.size(); ++i) {
            start_costs.push_back(start_kind == 1 ? c.range<int64_t>(-20, 20) : pick_cost(c));
        }
        shared_run shared;
        draw_run(c, shared, index);
        graph_graph_query_args_t& run = shared.run;
        run.start_nodes = c.range<uint8_t>(0, 31) == 0 ? nullptr : sources.data();
        run.start_count = sources.size();
        run.start_costs = start_kind == 0 ? nullptr : start_costs.data();

        constexpr int64_t kCostFill = -0x5A5A5A5A5A5A5A5A;
        constexpr uint16_t kHopFill = 0xBEEF;
        const uint64_t cells = sources.size() * targets.size();
        std::vector<int64_t> costs(cells + 1, kCostFill);
        std::vector<uint16_t> hops(cells + 1, kHopFill);
        graph_graph_table_args_t args{};
        args.size = c.range<uint8_t>(0, 31) == 0 ? c.range<uint32_t>(0, 95) : sizeof args;
        args.thread_count = c.range<uint32_t>(0, 3);
        args.graph = graph_;
        args.run = &run;
        args.target_nodes = c.range<uint8_t>(0, 31) == 0 ? nullptr : targets.data();
        args.target_count = targets.size();
        args.landmarks = index;
        args.shortcuts = c.flip() ? shortcuts_ : nullptr;
        args.costs = c.range<uint8_t>(0, 31) == 0 ? nullptr : costs.data();
        args.hops = c.flip() ? hops.data() : nullptr;
        args.flags = shared.flags;
        work_progress progress;
        draw_progress(c, progress, args.progress_fn, args.progress_user);
        pool_log pool;
        args.parallel_fn = pick_pool(c);
        args.parallel_user = &pool;
        graph_graph_table_report_t report;
        std::memset(&report, 0xA5, sizeof report);
        report.size = c.range<uint8_t>(0, 15) == 0 ? c.range<uint32_t>(0, sizeof report) : sizeof report;
        const bool with_report = c.range<uint8_t>(0, 7) != 0;

        // What the call must answer. A call wrong in two ways may name either.
        const bool argument_error = args.size < sizeof args || (with_report && report.size < 8) ||
                                    (!sources.empty() && run.start_nodes == nullptr) ||
                                    (!targets.empty() && args.target_nodes == nullptr) ||
                                    (cells != 0 && args.costs == nullptr);
        bool node_error = false;
        for (const uint32_t n : sources) node_error |= n == 0 || n >= graph_->nodes.count;
        for (const uint32_t n : targets) node_error |= n == 0 || n >= graph_->nodes.count;
        const bool hooked = run.edge_fn != nullptr || run.node_fn != nullptr;
        uint32_t method = GRAPH_GRAPH_TABLE_FROM_SOURCES;
        if (shortcuts_serve(args.shortcuts, run, shared.flags)) {
            method = GRAPH_GRAPH_TABLE_SHORTCUTS;
        } else if (!hooked && targets.size() * 2 < sources.size() && !negative_step(run.type_cost_scale)) {
            method = GRAPH_GRAPH_TABLE_FROM_TARGETS;
        } else if ((run.edge_fn == nullptr || shared.flags != 0) && targets.size() <= 2 &&
                   index_usable(index, run.type_cost_scale)) {
            method = GRAPH_GRAPH_TABLE_LANDMARKS;
        }
        const uint64_t rows = cells == 0                                 ? 0
                              : method == GRAPH_GRAPH_TABLE_FROM_TARGETS ? targets.size()
                                                                         : sources.size();

        const int status = graph_graph_table_run(&args, with_report ? &report : nullptr);
        expect(costs[cells] == kCostFill && hops[cells] == kHopFill, "table written past its end");
        if (args.hops == nullptr) {
            expect(std::all_of(hops.begin(), hops.end(), [](uint16_t h) { return h == kHopFill; }),
                   "hops written without a hop table");
        }
        const auto untouched_row = [&](uint64_t row) {
            for (uint64_t j = 0; j < targets.size(); ++j) {
                const uint64_t cell = row * targets.size() + j;
                if (costs[cell] != kCostFill || hops[cell] != kHopFill) return false;
            }
            return true;
        };
        if (argument_error || node_error) {
            expect((argument_error && status == GRAPH_GRAPH_ERROR_ARGUMENT) ||
                       (node_error && status == GRAPH_GRAPH_ERROR_NODE),
                   "bad table not refused as such", static_cast<uint64_t>(status));
            for (uint64_t i = 0; i < sources.size(); ++i) expect(untouched_row(i), "refused table written", i);
            const auto* bytes = reinterpret_cast<const uint8_t*>(&report);
            for (size_t b = sizeof report.size; b < sizeof report; ++b) {
                expect(bytes[b] == 0xA5, "refused table wrote its report", b);
            }
            expect(progress.calls == 0 && pool.calls == 0, "refused table ran");
            return;
        }
        expect(status == (progress.cancelled ? GRAPH_GRAPH_ERROR_CANCELLED : GRAPH_GRAPH_OK), "table status",
               static_cast<uint64_t>(status), progress.cancelled);
        expect_progress(progress, args.progress_fn != nullptr, rows);

        graph_graph_table_report_t full{};
        full.size = sizeof full;
        if (with_report) {
            // Filled up to its size, and not a byte beyond.
            const auto* bytes = reinterpret_cast<const uint8_t*>(&report);
            for (uint32_t b = report.size; b < sizeof report; ++b) {
                expect(bytes[b] == 0xA5, "table report written beyond its size", b);
            }
            std::memcpy(&full, &report, report.size);
        }
        uint64_t rows_done = sources.size();
        if (with_report && report.size >= sizeof report) {
            expect(full.method == method, "table method", full.method, method);
            expect(workers_fit(full.workers, args.thread_count, rows), "table workers", full.workers, rows);
            if (args.parallel_fn != nullptr && rows != 0) {
                expect(pool.calls == 1 && pool.workers == full.workers, "lent pool asked wrongly", pool.calls);
            }
            rows_done = full.rows_done;
            if (!progress.cancelled) {
                expect(rows_done == sources.size(), "uncancelled table incomplete", rows_done);
            } else if (method == GRAPH_GRAPH_TABLE_FROM_TARGETS) {
                expect(rows_done == 0, "a cancelled table of columns has a complete row", rows_done);
            } else {
                // Rows held when the cancel came are finished too; one
                // worker stops at once.
                expect(rows_done >= progress.done_at_cancel && rows_done <= sources.size(), "cancelled rows_done",
                       rows_done, progress.done_at_cancel);
                if (full.workers == 1) {
                    expect(rows_done == progress.done_at_cancel, "one worker went on after a cancel", rows_done);
                }
            }
        } else if (progress.cancelled) {
            return;  // nothing says which rows are complete
        }
        if (tainted_) return;

        const graph_graph_query_create_args_t reference_args{graph_};
        graph_graph_query_t* reference = graph_graph_query_create(&reference_args);
        for (uint64_t i = 0; i < sources.size(); ++i) {
            if (i >= rows_done) {
                if (method != GRAPH_GRAPH_TABLE_FROM_TARGETS) expect(untouched_row(i), "row never done written", i);
                continue;
            }
            const graph_graph_query_node_t* full_table =
                full_run_from(reference, run, sources[i], run.start_costs != nullptr ? &start_costs[i] : nullptr);
            for (uint64_t j = 0; j < targets.size(); ++j) {
                const uint64_t cell = i * targets.size() + j;
                const graph_graph_query_node_t& want = full_table[targets[j]];
                expect(costs[cell] == expected_cost(want), "table cost differs from the full run's", i, j);
                if (args.hops == nullptr) continue;
                if (want.origin == 0) {
                    expect(hops[cell] == 0, "an unreached pair has hops", i, j);
                } else if (method == GRAPH_GRAPH_TABLE_FROM_SOURCES) {
                    expect(hops[cell] == want.hops, "table hops differ from the full run's", i, j);
                }
            }
        }
        graph_graph_query_destroy(reference);
    }

    // A batch of pairs, each checked against a full run from its source:
    // the same cost, and a path of live edges the run may take from the
    // source to the target whose steps add up to it.
    void run_batch(chooser& c) {
        const graph_graph_landmarks_t* index = index_for_work(c);
        const bool bad_ones = c.range<uint8_t>(0, 7) == 0;
        std::vector<uint32_t> pairs;
        for (uint32_t i = c.range<uint32_t>(0, 8); i > 0; --i) {
            const uint32_t source = pick_node(c, bad_ones);
            const uint32_t target = c.range<uint8_t>(0, 7) == 0 ? source : pick_node(c, bad_ones);
            pairs.insert(pairs.end(), {source, target});
        }
        shared_run shared;
        draw_run(c, shared, index);
        // A batch ignores the run's starts: a count with no list is read by
        // nothing.
        shared.run.start_count = c.range<uint64_t>(0, 3);

        graph_graph_batch_args_t args{};
        args.size = c.range<uint8_t>(0, 31) == 0 ? c.range<uint32_t>(0, 79) : sizeof args;
        args.thread_count = c.range<uint32_t>(0, 3);
        args.graph = graph_;
        args.run = &shared.run;
        args.pairs = c.range<uint8_t>(0, 31) == 0 ? nullptr : pairs.data();
        args.pair_count = pairs.size() / 2;
        args.landmarks = index;
        args.shortcuts = c.flip() ? shortcuts_ : nullptr;
        args.flags = shared.flags;
        work_progress progress;
        draw_progress(c, progress, args.progress_fn, args.progress_user);
        pool_log pool;
        args.parallel_fn = pick_pool(c);
        args.parallel_user = &pool;
        int status = 1;
        const bool with_status = c.range<uint8_t>(0, 15) != 0;

        const bool argument_error = args.size < sizeof args || (args.pair_count != 0 && args.pairs == nullptr);
        bool node_error = false;
        for (const uint32_t n : pairs) node_error |= n == 0 || n >= graph_->nodes.count;

        graph_graph_batch_t* batch = graph_graph_batch_run(&args, with_status ? &status : nullptr);
        if (argument_error || node_error) {
            expect(batch == nullptr, "bad batch made");
            expect(!with_status || (argument_error && status == GRAPH_GRAPH_ERROR_ARGUMENT) ||
                       (node_error && status == GRAPH_GRAPH_ERROR_NODE),
                   "bad batch not refused as such", static_cast<uint64_t>(status));
            expect(progress.calls == 0 && pool.calls == 0, "refused batch ran");
            return;
        }
        expect(batch != nullptr, "batch not made", static_cast<uint64_t>(status));
        expect(!with_status || status == (progress.cancelled ? GRAPH_GRAPH_ERROR_CANCELLED : GRAPH_GRAPH_OK),
               "batch status", static_cast<uint64_t>(status), progress.cancelled);
        expect_progress(progress, args.progress_fn != nullptr, args.pair_count);

        // A short result record is filled up to its size and no further.
        graph_graph_batch_result_t part;
        std::memset(&part, 0xA5, sizeof part);
        part.size = c.range<uint8_t>(0, 7) == 0 ? c.range<uint32_t>(8, sizeof part) : sizeof part;
        graph_graph_batch_get_result(batch, &part);
        const auto* bytes = reinterpret_cast<const uint8_t*>(&part);
        for (uint32_t b = part.size; b < sizeof part; ++b) {
            expect(bytes[b] == 0xA5, "batch result written beyond its size", b);
        }
        graph_graph_batch_result_t result{};
        result.size = sizeof result;
        graph_graph_batch_get_result(batch, &result);
        expect(workers_fit(result.workers, args.thread_count, args.pair_count), "batch workers", result.workers);
        if (args.parallel_fn != nullptr && args.pair_count != 0) {
            expect(pool.calls == 1 && pool.workers == result.workers, "lent pool asked wrongly", pool.calls);
        }
        const uint64_t done = result.pairs_done;
        if (!progress.cancelled) {
            expect(done == args.pair_count, "uncancelled batch incomplete", done, args.pair_count);
        } else {
            expect(done >= progress.done_at_cancel && done <= args.pair_count, "cancelled pairs_done", done,
                   progress.done_at_cancel);
            if (result.workers == 1) expect(done == progress.done_at_cancel, "one worker went on after a cancel", done);
        }
        expect(result.path_offsets[0] == 0 && result.path_edge_count == result.path_offsets[done],
               "batch path offsets do not span the edges", result.path_edge_count);
        for (uint64_t i = 0; i < done; ++i) {
            expect(result.path_offsets[i] <= result.path_offsets[i + 1], "batch path offsets run backwards", i);
        }

        if (!tainted_) {
            const graph_graph_query_create_args_t reference_args{graph_};
            graph_graph_query_t* reference = graph_graph_query_create(&reference_args);
            for (uint64_t i = 0; i < done; ++i) {
                const uint32_t source = pairs[2 * i];
                const uint32_t target = pairs[2 * i + 1];
                const graph_graph_query_node_t* full_table = full_run_from(reference, shared.run, source, nullptr);
                const int64_t want = expected_cost(full_table[target]);
                expect(result.costs[i] == want, "batch cost differs from the full run's", i, report_cost(want));
                const uint64_t length = result.path_offsets[i + 1] - result.path_offsets[i];
                if (want == GRAPH_GRAPH_TABLE_UNREACHED || source == target) {
                    expect(length == 0, "a pair not reached, or from a node to itself, has a path", i, length);
                    continue;
                }
                expect_walk(shared.run, source, target, want, result.path_edges + result.path_offsets[i], length);
            }
            graph_graph_query_destroy(reference);
        }
        graph_graph_batch_destroy(batch);
    }

    static unsigned long long report_cost(int64_t cost) { return static_cast<unsigned long long>(cost); }

    // Walks `length` edges from `source` as the run may go: the path must
    // end at `target`, its steps and the start's own entry adding up to
    // `cost`.
    void expect_walk(const graph_graph_query_args_t& run, uint32_t source, uint32_t target, int64_t cost,
                     const uint32_t* path, uint64_t length) const {
        int64_t sum = 0;
        expect(enter_node(run, source, nullptr, sum), "a routed pair starts at a node its hook bars", source);
        uint32_t at = source;
        for (uint64_t i = 0; i < length; ++i) {
            int64_t step = 0;
            uint32_t to = 0;
            expect(take_edge(run, path[i], at, step, to), "a batch path takes an edge the run cannot", path[i], at);
            sum = clamped_sum(sum, step);
            expect(enter_node(run, to, &graph_->edges[path[i]], sum), "a batch path enters a node its hook bars", to);
            at = to;
        }
        expect(at == target, "a batch path ends elsewhere", at, target);
        expect(sum == cost, "a batch path's steps do not add up to its cost", report_cost(sum), report_cost(cost));
    }

    // ---- long change sequences ------------------------------------------

    // A long run of changes drawn from a seed, with tables, batches and
    // routes among them, so that a short input reaches graphs that many
    // calls have shaped: holes and reissued identifiers, data words that
    // switch hooks on and off, indexes gone stale and rebuilt. Now and then
    // costs between 2^32 and 2^60 mix with small ones, which puts sums near
    // the limit and the index's 32-bit cells to work.
    void change_sequence() {
        chooser c(in_.ConsumeIntegral<uint64_t>());
        const uint32_t changes = in_.ConsumeIntegralInRange<uint32_t>(1, 48);
        const bool large = in_.ConsumeIntegralInRange<uint8_t>(0, 2) == 0;
        const uint8_t query_odds = in_.ConsumeIntegralInRange<uint8_t>(1, 8);
        for (uint32_t i = 0; i < changes; ++i) {
            switch (c.range<uint8_t>(0, 9)) {
                case 0:
                case 1:
                case 2:
                    sequence_add_edges(c, large);
                    break;
                case 3: {
                    const uint64_t count = c.range<uint64_t>(1, 16);
                    if (!room_for(count, 0)) break;
                    std::vector<graph_graph_node_t> nodes(count);
                    for (graph_graph_node_t& node : nodes) {
                        node.data = c.range<uint8_t>(0, 2) == 0 ? c.range<uint32_t>(1, 0xFFFFFF) : 0;
                    }
                    graph_graph_add_nodes(graph_, nodes.data(), count, nullptr, 0);
                    break;
                }
                case 4:
                case 5: {
                    const bool nodes = c.range<uint8_t>(0, 2) == 0;
                    std::vector<uint32_t> ids(c.range<size_t>(1, nodes ? 2 : 6));
                    for (uint32_t& id : ids) id = nodes ? pick_node(c, false) : pick_id(c, graph_->edges, false);
                    if (nodes) {
                        graph_graph_remove_nodes(graph_, ids.data(), ids.size(), sizeof(uint32_t), c.flip());
                    } else {
                        graph_graph_remove_edges(graph_, ids.data(), ids.size(), sizeof(uint32_t), c.flip());
                    }
                    for (const uint32_t id : ids) {
                        expect(id == 0 || !(nodes ? node_live(id) : edge_live(id)), "removed identifier live", id);
                    }
                    break;
                }
                case 6: {
                    const bool nodes = c.flip();
                    std::vector<uint32_t> ids(c.range<size_t>(1, 6));
                    std::vector<uint32_t> values(ids.size());
                    for (size_t k = 0; k < ids.size(); ++k) {
                        ids[k] = nodes ? pick_node(c, false) : pick_id(c, graph_->edges, false);
                        values[k] = c.flip() ? 0 : c.range<uint32_t>(1, 0x7FFFFF);
                    }
                    if (nodes) {
                        graph_graph_update_node_data(graph_, ids.data(), values.data(), ids.size());
                    } else {
                        graph_graph_update_edge_data(graph_, ids.data(), values.data(), ids.size());
                    }
                    break;
                }
                case 7:
                    recycle();
                    break;
                case 8:
                    build_landmarks(c);
                    break;
                case 9:
                    update_landmarks(c);
                    break;
                default:
                    break;
            }
            expect_none(graph_test::check_store(*graph_));
            if (!tainted_) expect_none(graph_test::check_valid_store(*graph_));
            if (c.range<uint8_t>(0, query_odds) != 0) continue;
            switch (c.range<uint8_t>(0, 2)) {
                case 0:
                    run_table(c);
                    break;
                case 1:
                    run_batch(c);
                    break;
                default:
                    run_route(c);
                    break;
            }
        }
    }

    // Edges among live nodes, loops and parallel ones included.
    void sequence_add_edges(chooser& c, bool large) {
        std::vector<uint32_t> live;
        for (uint32_t id = 1; id < graph_->nodes.count; ++id) {
            if (node_live(id)) live.push_back(id);
        }
        const uint64_t count = c.range<uint64_t>(1, 24);
        if (live.empty() || !room_for(0, count)) return;
        std::vector<graph_graph_edge_t> records(count);
        for (graph_graph_edge_t& edge : records) {
            edge.from = live[c.range<size_t>(0, live.size() - 1)];
            edge.to = c.range<uint8_t>(0, 15) == 0 ? edge.from : live[c.range<size_t>(0, live.size() - 1)];
            edge.type = c.range<uint8_t>(0, 3);
            edge.data = c.range<uint8_t>(0, 2) == 0 ? c.range<uint32_t>(1, 0x7FFFFF) : 0;
            edge.directed = c.range<uint8_t>(0, 2) == 0 ? 1 : 0;
            edge.cost = large && c.range<uint8_t>(0, 3) == 0 ? c.range<int64_t>(int64_t{1} << 32, int64_t{1} << 60)
                                                             : c.range<int64_t>(0, 100);
        }
        insert_edges(c, records);
    }

    void refresh() {
        std::vector<uint32_t> reset = logged_removed_nodes_;
        std::vector<uint32_t> removed = logged_removed_edges_;
        std::vector<uint32_t> check = logged_touched_nodes_;
        if (in_.ConsumeIntegralInRange<uint8_t>(0, 3) == 0) {
            // Lists made up on the spot, stale and out-of-range ones included.
            for (std::vector<uint32_t>* list : {&reset, &check}) {
                list->clear();
                for (uint64_t i = in_.ConsumeIntegralInRange<uint64_t>(0, 4); i > 0; --i)
                    list->push_back(pick_node(true));
            }
            removed.clear();
            for (uint64_t i = in_.ConsumeIntegralInRange<uint64_t>(0, 12); i > 0; --i)
                removed.push_back(pick_edge(true));
        }
        graph_graph_query_refresh(query_, reset.data(), reset.size(), removed.data(), removed.size(), check.data(),
                                  check.size());
        const graph_graph_query_node_t* results = query_->ahead.records.data;
        const uint32_t count = query_->ahead.records.count;
        expect(count >= graph_->nodes.count, "refresh left the table smaller than the graph");
        for (const uint32_t n : reset) {
            if (n < count) expect(results[n].origin == 0 && results[n].cost == 0, "reset record not cleared", n);
        }
        for (const uint32_t n : check) {
            if (n >= count || results[n].via_edge == 0) continue;
            expect(std::find(removed.begin(), removed.end(), results[n].via_edge) == removed.end(),
                   "record over a removed edge kept", n);
        }
        logged_removed_nodes_.clear();
        logged_removed_edges_.clear();
        logged_touched_nodes_.clear();
    }

    FuzzedDataProvider& in_;
    chooser input_;
    graph_graph_t* graph_ = nullptr;
    graph_graph_landmarks_t* landmarks_ = nullptr;
    graph_graph_shortcuts_t* shortcuts_ = nullptr;
    std::vector<int64_t> shortcuts_profile_;  // of shortcuts_; empty: stored costs
    // What landmarks_ was built under: the factor per type (65536 without a
    // scale table), whether a table was given, and the graph's shortening
    // count then.
    int64_t index_factors_[256] = {};
    bool index_scaled_ = false;
    uint64_t index_shortening_ = 0;
    graph_graph_query_t* query_ = nullptr;
    // Set once an edge was stored with an endpoint that was not a live node:
    // from then on the graph may fail validation and results may be odd.
    bool tainted_ = false;
    uint64_t hook_state_ = 0;
    std::vector<graph_graph_recycle_callback_t> registered_;
    std::map<std::pair<uint64_t, uint64_t>, uint64_t> calls_;
    std::vector<uint32_t> logged_removed_nodes_;
    std::vector<uint32_t> logged_removed_edges_;
    std::vector<uint32_t> logged_touched_nodes_;
};

void record_logs(uint64_t user, const graph_graph_recycle_info_t* info) { current->on_recycle(0, user, *info); }
void meddle(uint64_t user, const graph_graph_recycle_info_t* info) {
    current->meddle_from_callback();
    current->on_recycle(1, user, *info);
}
void count_call(uint64_t user, const graph_graph_recycle_info_t* info) { current->on_recycle(2, user, *info); }

}  // namespace
}  // namespace graph_abi_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    graph_abi_fuzz::harness harness(input);
    harness.run();
    return 0;
}
