// Drives one graph and one query through the exported functions with calls
// decoded from the input: batches of adds, removals (both remove_isolated
// values, strides 0 to 12), data updates, callback registration, recycles,
// merges, runs with random start nodes, costs, limits, scales and hooks,
// and refreshes. Identifiers are often stale, repeated, 0 or beyond the
// tables, and edge endpoints may name empty slots or lie outside the node
// table.
//
// After every call the store's private invariants must hold (see
// tests/graph/store_invariants.h), and, until an edge with an endpoint that is not a
// live node has been added, graph_graph_validate must pass and the results
// of each call must match what the caller asked for.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "graph/graph.h"
#include "graph/query_object.h"
#include "tests/graph/splitmix.h"
#include "tests/graph/store_invariants.h"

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
    explicit harness(FuzzedDataProvider& input) : in_(input) {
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
        graph_graph_query_destroy(query_);
        graph_graph_destroy(graph_);
    }

    // ---- picking identifiers -------------------------------------------

    bool node_live(uint32_t id) const { return graph::node_is_live(*graph_, id); }
    bool edge_live(uint32_t id) const { return graph::edge_is_live(*graph_, id); }

    template <class Record>
    uint32_t pick_live(const graph::growable_array<Record>& table) {
        // A random slot, then the next live one after it (wrapping).
        const uint32_t count = table.count;
        const uint32_t start = in_.ConsumeIntegralInRange<uint32_t>(1, count);
        for (uint32_t k = 0; k + 1 < count; ++k) {
            const uint32_t id = 1 + (start - 1 + k) % (count - 1);
            if (table[id].id == id) return id;
        }
        return 0;
    }

    template <class Record>
    uint32_t pick_empty(const graph::growable_array<Record>& table) {
        const uint32_t count = table.count;
        const uint32_t start = in_.ConsumeIntegralInRange<uint32_t>(1, count);
        for (uint32_t k = 0; k + 1 < count; ++k) {
            const uint32_t id = 1 + (start - 1 + k) % (count - 1);
            if (table[id].id == 0) return id;
        }
        return count;
    }

    // Mostly live identifiers; sometimes 0, an empty slot, the one just
    // beyond the table or a far one.
    template <class Record>
    uint32_t pick_id(const graph::growable_array<Record>& table, bool bad_ones) {
        const uint8_t mode = bad_ones ? in_.ConsumeIntegralInRange<uint8_t>(0, 15) : 15;
        switch (mode) {
            case 0:
                return 0;
            case 1:
                return pick_empty(table);
            case 2:
                return table.count + in_.ConsumeIntegralInRange<uint32_t>(0, 3);
            case 3:
                return UINT32_MAX - in_.ConsumeIntegralInRange<uint32_t>(0, 1);
            default:
                return pick_live(table);
        }
    }
    uint32_t pick_node(bool bad_ones) { return pick_id(graph_->nodes, bad_ones); }
    uint32_t pick_edge(bool bad_ones) { return pick_id(graph_->edges, bad_ones); }

    int64_t pick_cost() {
        switch (in_.ConsumeIntegralInRange<uint8_t>(0, 15)) {
            case 0:
                return -in_.ConsumeIntegralInRange<int64_t>(1, 5);
            case 1:
                return INT64_MAX;
            case 2:
                return INT64_MIN;
            case 3:
                return GRAPH_GRAPH_QUERY_NO_LIMIT;
            case 4:
                return in_.ConsumeIntegral<int64_t>();
            default:
                return in_.ConsumeIntegralInRange<int64_t>(0, 100);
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

    uint64_t pick_out_stride() {
        static const uint64_t kStrides[] = {4, 8, 12};
        return kStrides[in_.ConsumeIntegralInRange<size_t>(0, 2)];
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
                // Route runs and index builds share the last opcode, so that
                // inputs written before them still decode as they did.
                const uint8_t what = in_.ConsumeIntegralInRange<uint8_t>(0, 7);
                if (what == 0) {
                    destroy();
                    create();
                } else if (what <= 3) {
                    run_route();
                } else if (what == 4) {
                    build_landmarks();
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

    void insert_edges(const std::vector<graph_graph_edge_t>& records) {
        const uint64_t count = records.size();
        const std::vector<bool> was_live = live_map(graph_->edges);
        const std::vector<uint32_t> pending = log_of(graph_->removed_edges);
        const uint32_t logged = graph_->added_edges.count;
        const bool with_out = in_.ConsumeBool();
        strided_ids out(count, pick_out_stride());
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
        expect(query_->results.count == graph_->nodes.count, "result table not sized to the graph");
        expect(query_->frontier.count == 1, "frontier not drained");
        // A continue on a drained frontier changes nothing.
        graph_graph_query_continue_query(query_, &args);
        if (!tainted_) check_result(args, starts);
    }

    // Every reached record names a start node and an edge from a record
    // reached one hop earlier from the same start; with plain non-negative
    // costs no edge offers a cheaper path than the one found.
    void check_result(const graph_graph_query_args_t& args, const std::vector<uint32_t>& starts) {
        const graph_graph_query_node_t* results = query_->results.data;
        const uint32_t count = query_->results.count;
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

    void build_landmarks() {
        graph_graph_landmarks_destroy(landmarks_);
        landmarks_ = nullptr;
        std::vector<int64_t> scale;
        if (in_.ConsumeIntegralInRange<uint8_t>(0, 3) == 0) {
            static const int64_t kFactors[] = {65536, 32768, 0, -65536, 131072, 1, INT64_MAX};
            for (int type = 0; type < 256; ++type) scale.push_back(kFactors[(type * 3 + hook_random()) % 7]);
        }
        build_progress progress;
        graph_graph_landmarks_args_t args{};
        args.size =
            in_.ConsumeIntegralInRange<uint8_t>(0, 15) == 0 ? in_.ConsumeIntegralInRange<uint32_t>(0, 47) : sizeof args;
        args.landmark_count = in_.ConsumeIntegralInRange<uint32_t>(0, 6);
        args.graph = graph_;
        args.type_cost_scale = scale.empty() ? nullptr : scale.data();
        args.thread_count = in_.ConsumeIntegralInRange<uint32_t>(1, 2);
        args.seed = in_.ConsumeIntegral<uint32_t>();
        if (in_.ConsumeBool()) {
            progress.cancel_at = in_.ConsumeIntegralInRange<uint64_t>(0, 4);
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

    void run_route() {
        // Most runs want an index to use, stale or not.
        if (landmarks_ == nullptr && in_.ConsumeBool()) build_landmarks();
        const uint64_t start_count = in_.ConsumeIntegralInRange<uint64_t>(0, 3);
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
            for (int type = 0; type < 256; ++type) scale.push_back(kFactors[(type * 5 + hook_random()) % 7]);
        }
        uint64_t salt = in_.ConsumeIntegral<uint64_t>();
        graph_graph_query_args_t run{};
        run.start_nodes = starts.data();
        run.start_count = start_count;
        run.start_costs = in_.ConsumeBool() ? start_costs.data() : nullptr;
        run.max_cost = in_.ConsumeBool() ? pick_cost() : 0;
        run.type_cost_scale = scale.empty() ? nullptr : scale.data();
        if (in_.ConsumeIntegralInRange<uint8_t>(0, 2) == 0) {
            run.edge_fn = route_edge_hook;
            run.edge_user = &salt;
        }
        if (in_.ConsumeIntegralInRange<uint8_t>(0, 3) == 0) {
            run.node_fn = route_node_hook;
            run.node_user = &salt;
        }
        run.reverse = in_.ConsumeBool() ? 1 : 0;

        std::vector<uint32_t> targets;
        for (uint64_t i = in_.ConsumeIntegralInRange<uint64_t>(1, 4); i > 0; --i) {
            const bool repeat = !targets.empty() && in_.ConsumeIntegralInRange<uint8_t>(0, 7) == 0;
            targets.push_back(repeat ? targets.back() : pick_node(in_.ConsumeIntegralInRange<uint8_t>(0, 3) == 0));
        }
        graph_graph_route_args_t route{};
        route.size = in_.ConsumeIntegralInRange<uint8_t>(0, 31) == 0 ? in_.ConsumeIntegralInRange<uint32_t>(0, 63)
                                                                     : sizeof route;
        route.method = in_.ConsumeIntegralInRange<uint32_t>(0, 5);
        route.flags = in_.ConsumeBool() && in_.ConsumeBool() ? GRAPH_GRAPH_ROUTE_STEPS_MAY_FALL : 0;
        if (in_.ConsumeBool()) {
            route.flags |= GRAPH_GRAPH_ROUTE_HOOKS_NEVER_LOWER;
            if (run.edge_fn != nullptr) run.edge_fn = route_raising_hook;
        }
        route.run = &run;
        route.target_nodes = in_.ConsumeIntegralInRange<uint8_t>(0, 31) == 0 ? nullptr : targets.data();
        route.target_count = targets.size();
        route.landmarks = in_.ConsumeBool() ? landmarks_ : nullptr;
        route.potential_fn = in_.ConsumeBool() ? zero_potential : nullptr;
        if (in_.ConsumeBool()) {
            // Shaped to be taken, so that the goal-directed searches run
            // often and not only their refusals.
            if (route.method == GRAPH_GRAPH_ROUTE_LANDMARKS || route.method == GRAPH_GRAPH_ROUTE_BIDIRECTIONAL) {
                route.landmarks = landmarks_;
            }
            if (route.method == GRAPH_GRAPH_ROUTE_POTENTIAL) route.potential_fn = zero_potential;
            if (route.method == GRAPH_GRAPH_ROUTE_BIDIRECTIONAL) {
                targets.resize(1);
                route.target_count = 1;
                run.edge_fn = nullptr;
                run.node_fn = nullptr;
                run.start_count = std::min<uint64_t>(run.start_count, 1);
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
            route.method > GRAPH_GRAPH_ROUTE_BIDIRECTIONAL || (bounded && route.landmarks == nullptr) ||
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

        const std::vector<graph_graph_query_node_t> before(query_->results.data,
                                                           query_->results.data + query_->results.count);
        graph_graph_route_report_t report{};
        report.size = sizeof report;
        graph_graph_query_node_t* result = nullptr;
        const int status = graph_graph_query_run_route(query_, &route, &report, in_.ConsumeBool() ? &result : nullptr);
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
            expect(query_->results.count == before.size() &&
                       (before.empty() ||
                        std::memcmp(query_->results.data, before.data(), before.size() * sizeof before[0]) == 0),
                   "refused route changed the table");
            return;
        }
        graph_graph_query_node_t* table = nullptr;
        graph_graph_query_get_result(query_, &table);
        expect(result == nullptr || result == table, "route and get_result disagree");
        expect(query_->results.count == graph_->nodes.count, "route table not sized to the graph");
        expect(query_->frontier.count == 1, "route left its frontier");
        expect(report.method >= GRAPH_GRAPH_ROUTE_DIJKSTRA && report.method <= GRAPH_GRAPH_ROUTE_BIDIRECTIONAL,
               "reported method", report.method);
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
            if (report.method == GRAPH_GRAPH_ROUTE_DIJKSTRA) {
                expect(want.via_edge == got.via_edge && want.origin == got.origin && want.hops == got.hops,
                       "DIJKSTRA target record differs from the full run's", t);
            }
        }
        graph_graph_query_destroy(full_query);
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
        const graph_graph_query_node_t* results = query_->results.data;
        const uint32_t count = query_->results.count;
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
    graph_graph_t* graph_ = nullptr;
    graph_graph_landmarks_t* landmarks_ = nullptr;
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
