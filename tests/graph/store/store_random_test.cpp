// Long random sequences of every store operation, checked after each step
// against a plain model (tables, list order, identifier reuse, the seven
// logs) and the store's invariants (free lists, the pool's block layout).
// The seed and step are printed on failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>

#include "tests/graph/support/store_invariants.h"
#include "tests/graph/support/store_test_support.h"

namespace {

using V = std::vector<uint32_t>;

// Mirrors one node slot: liveness, both fields, the list in the store's order, and the capacity of
// its list block.
struct ModelNode {
    bool live = false;
    uint32_t kind = 0, data = 0;
    V list;
    uint32_t capacity = 0;  // 0: no block
};
// Holds the full record the store should hold, compared byte for byte in check. A dead slot is all
// zeros.
struct ModelEdge {
    bool live = false;
    graph_graph_edge_t record{};
};

// Identifier allocation as the store documents it: free identifiers first,
// the one released last first, then new ones from the slot count.
struct ModelIds {
    // The back of the stack is issued next, so the identifier released last is reused first.
    V free_stack;  // back is issued next
    // Slot 0 is reserved, so fresh identifiers start at 1.
    uint32_t slots = 1;
    uint64_t live = 0;
    uint32_t issue() {
        ++live;
        if (!free_stack.empty()) {
            const uint32_t id = free_stack.back();
            free_stack.pop_back();
            return id;
        }
        return slots++;
    }
};

// The operations written the plain way: scans instead of marks and tables.
struct Model {
    // Entry 0 mirrors the store's reserved slot 0 and is never live.
    std::vector<ModelNode> nodes{1};
    std::vector<ModelEdge> edges{1};
    ModelIds node_ids, edge_ids;
    // The seven logs are kept in the order the store must log. Recycle empties them all.
    V added_nodes, added_edges, removed_nodes, removed_edges, changed_nodes, changed_edges, touched;

    bool node_live(uint32_t n) const { return n < nodes.size() && nodes[n].live; }
    bool edge_live(uint32_t e) const { return e < edges.size() && edges[e].live; }

    void append(uint32_t v, uint32_t e) {
        ModelNode& node = nodes[v];
        // When the list outgrows its block, capacity becomes the next multiple of 4. For example,
        // a fifth entry in a block of 4 gives (5 + 3) / 4 × 4 = 8. Capacity never shrinks here;
        // only drop_node with release_block resets it.
        if (node.list.size() + 1 > node.capacity)
            node.capacity = static_cast<uint32_t>((node.list.size() + 1 + 3) / 4 * 4);
        node.list.push_back(e);
    }
    // Swaps each matching entry with the last one and pops it, which reproduces the store's list
    // order. Every occurrence is removed, so both entries of a self-loop go.
    static void take(V& list, uint32_t e) {
        for (size_t i = 0; i < list.size();) {
            if (list[i] == e) {
                list[i] = list.back();
                list.pop_back();
            } else {
                ++i;
            }
        }
    }
    // Logs a node once, at its first touch, keeping first-touch order.
    void touch(uint32_t v) {
        if (std::find(touched.begin(), touched.end(), v) == touched.end()) touched.push_back(v);
    }
    V add_nodes(const std::vector<graph_graph_node_t>& records) {
        V ids;
        for (const graph_graph_node_t& r : records) {
            const uint32_t id = node_ids.issue();
            if (id >= nodes.size()) nodes.resize(id + 1);
            nodes[id].live = true;
            nodes[id].kind = r.kind;
            nodes[id].data = r.data;
            ids.push_back(id);
            added_nodes.push_back(id);
        }
        return ids;
    }
    // Issued identifiers replace whatever id the caller's record carried. All records are stored
    // first, then both endpoint lists are appended in edge order. A self-loop is appended to its
    // node's list twice.
    void add_edges(const std::vector<graph_graph_edge_t>& records) {
        V ids;
        for (const graph_graph_edge_t& r : records) {
            const uint32_t id = edge_ids.issue();
            if (id >= edges.size()) edges.resize(id + 1);
            edges[id].live = true;
            edges[id].record = r;
            edges[id].record.id = id;
            ids.push_back(id);
            added_edges.push_back(id);
        }
        for (const uint32_t id : ids) {
            append(edges[id].record.from, id);
            append(edges[id].record.to, id);
        }
    }
    // release_block chooses whether the list block goes with the node. Isolation during edge
    // removal keeps it, while node removal frees it.
    void drop_node(uint32_t n, bool release_block) {
        nodes[n].live = false;
        nodes[n].kind = nodes[n].data = 0;
        if (release_block) nodes[n].capacity = 0;
        removed_nodes.push_back(n);
    }
    // Entries that are dead, out of range or repeated are skipped, because the node is no longer
    // live by the time it comes up again.
    void remove_nodes(const V& batch, bool isolated) {
        for (const uint32_t n : batch) {
            if (!node_live(n)) continue;
            // The loop walks a snapshot because take changes the far node's list, and far is n
            // itself for a self-loop. The second entry of a self-loop then finds the edge already
            // dead.
            const V snapshot = nodes[n].list;
            for (const uint32_t e : snapshot) {
                if (!edge_live(e)) continue;
                const graph_graph_edge_t r = edges[e].record;
                const uint32_t far = n == r.from ? r.to : r.from;
                take(nodes[far].list, e);
                touch(r.from);
                touch(r.to);
                edges[e] = ModelEdge{};
                removed_edges.push_back(e);
                // A neighbour left with no edges is dropped only with isolated set and only if it
                // is not in the batch. A batch member is removed and logged in its own turn.
                const bool in_batch = std::find(batch.begin(), batch.end(), far) != batch.end();
                if (isolated && !in_batch && node_live(far) && nodes[far].list.empty()) drop_node(far, true);
            }
            nodes[n].list.clear();
            drop_node(n, true);
        }
    }
    void remove_edges(const V& batch, bool isolated) {
        for (const uint32_t e : batch) {
            if (!edge_live(e)) continue;
            const graph_graph_edge_t r = edges[e].record;
            // A self-loop visits its node once, since take already removes both of its entries
            // there.
            for (const uint32_t v : (r.from == r.to ? V{r.from} : V{r.from, r.to})) {
                take(nodes[v].list, e);
                if (isolated && nodes[v].list.empty() && node_live(v)) drop_node(v, false);
            }
            touch(r.from);
            touch(r.to);
            edges[e] = ModelEdge{};
            removed_edges.push_back(e);
        }
    }
    // Node data keeps only its low 24 bits, so 0x12345678 is stored as 0x345678. Dead identifiers
    // and writes of the same value are not logged as changes.
    void update_nodes(const V& ids, const V& values) {
        for (size_t i = 0; i < ids.size(); ++i) {
            if (!node_live(ids[i]) || nodes[ids[i]].data == (values[i] & 0xFFFFFF)) continue;
            nodes[ids[i]].data = values[i] & 0xFFFFFF;
            changed_nodes.push_back(ids[i]);
        }
    }
    // Edge data keeps its low 23 bits, under the same rules as node data.
    void update_edges(const V& ids, const V& values) {
        for (size_t i = 0; i < ids.size(); ++i) {
            if (!edge_live(ids[i]) || edges[ids[i]].record.data == (values[i] & 0x7FFFFF)) continue;
            edges[ids[i]].record.data = values[i] & 0x7FFFFF;
            changed_edges.push_back(ids[i]);
        }
    }
    void merge(const std::vector<graph_graph_node_t>& records, std::vector<graph_graph_edge_t> edge_records) {
        const V ids = add_nodes(records);
        for (graph_graph_edge_t& edge : edge_records) {
            // The original endpoint values are kept for matching, so a value already mapped is
            // never matched again against a later record.
            const uint32_t from = edge.from, to = edge.to;
            bool from_done = false, to_done = false;
            for (size_t j = 0; j < records.size() && !(from_done && to_done); ++j) {
                if (!from_done && records[j].id == from) edge.from = ids[j], from_done = true;
                if (!to_done && records[j].id == to) edge.to = ids[j], to_done = true;
            }
        }
        add_edges(edge_records);
    }
    // Removed identifiers are pushed in log order, so the last one removed is issued first. Live
    // counts drop by the log sizes, and every log is cleared.
    void recycle() {
        for (const uint32_t n : removed_nodes) node_ids.free_stack.push_back(n);
        for (const uint32_t e : removed_edges) edge_ids.free_stack.push_back(e);
        node_ids.live -= removed_nodes.size();
        edge_ids.live -= removed_edges.size();
        for (V* log :
             {&added_nodes, &added_edges, &removed_nodes, &removed_edges, &changed_nodes, &changed_edges, &touched}) {
            log->clear();
        }
    }
    V live_nodes() const {
        V ids;
        for (uint32_t n = 1; n < nodes.size(); ++n) {
            if (nodes[n].live) ids.push_back(n);
        }
        return ids;
    }
    V live_edges() const {
        V ids;
        for (uint32_t e = 1; e < edges.size(); ++e) {
            if (edges[e].live) ids.push_back(e);
        }
        return ids;
    }
};

V contents(const graph::growable_array<uint32_t>& log) { return graph_test::contents(log); }

// Every invariant the store keeps, and equality with the model.
void check(const graph_graph_t* g, const Model& m) {
    // The structural invariants are checked first (free lists, pool layout), then validity, then
    // equality with the model.
    const graph_test::store_fault fault = graph_test::check_store(*g);
    ASSERT_FALSE(fault) << fault.text();
    const graph_test::store_fault valid_fault = graph_test::check_valid_store(*g);
    ASSERT_FALSE(valid_fault) << valid_fault.text();
    ASSERT_EQ(g->nodes.count, m.nodes.size());
    // Adjacency and both identifier slot arrays run parallel to their tables, one entry per slot.
    ASSERT_EQ(g->adjacency.count, g->nodes.count);
    ASSERT_EQ(g->node_ids.slots.count, g->nodes.count);
    ASSERT_EQ(g->edges.count, m.edges.size());
    ASSERT_EQ(g->edge_ids.slots.count, g->edges.count);
    ASSERT_EQ(g->node_ids.live_count, m.node_ids.live);
    ASSERT_EQ(g->edge_ids.live_count, m.edge_ids.live);

    for (uint32_t n = 0; n < g->nodes.count; ++n) {
        const graph_graph_node_t& r = g->nodes[n];
        const ModelNode& model = m.nodes[n];
        // A dead slot's id is 0, while a live slot's id equals its index.
        ASSERT_EQ(r.id, model.live ? n : 0) << "node " << n;
        ASSERT_EQ(r.kind, model.kind) << "node " << n;
        ASSERT_EQ(r.data, model.data) << "node " << n;
        ASSERT_EQ(graph_test::list_of(g, n), model.list) << "node " << n;
        ASSERT_EQ(g->adjacency[n].capacity, model.capacity) << "node " << n;
        // A node has a list block exactly when the model gives it a nonzero capacity.
        ASSERT_EQ(g->adjacency[n].edges == nullptr, model.capacity == 0) << "node " << n;
    }
    for (uint32_t e = 0; e < g->edges.count; ++e) {
        const graph_graph_edge_t& r = g->edges[e];
        ASSERT_EQ(std::memcmp(&r, &m.edges[e].record, sizeof r), 0) << "edge " << e;
    }
    // The free list runs in the model's order (its shape is the checker's).
    for (const auto* pair : {&g->node_ids, &g->edge_ids}) {
        const ModelIds& ids = pair == &g->node_ids ? m.node_ids : m.edge_ids;
        V free_list;
        // The walk follows slots from the head. The bound on its length stops a cyclic list from
        // looping forever, and the comparison then fails.
        for (uint32_t id = pair->free_head; id != 0 && free_list.size() <= pair->slots.count; id = pair->slots[id]) {
            free_list.push_back(id);
        }
        // The store's head corresponds to the back of the model's stack, hence the reversal.
        ASSERT_EQ(free_list, V(ids.free_stack.rbegin(), ids.free_stack.rend()));
    }
    ASSERT_EQ(contents(g->added_nodes), m.added_nodes);
    ASSERT_EQ(contents(g->added_edges), m.added_edges);
    ASSERT_EQ(contents(g->removed_nodes), m.removed_nodes);
    ASSERT_EQ(contents(g->removed_edges), m.removed_edges);
    ASSERT_EQ(contents(g->changed_nodes), m.changed_nodes);
    ASSERT_EQ(contents(g->changed_edges), m.changed_edges);
    ASSERT_EQ(contents(g->touched_nodes), m.touched);
}

// The recycle record must show the model's logs exactly.
struct RecycleWatch {
    // calls counts invocations across the run, and matched stays false once any call disagrees
    // with the model.
    const Model* model = nullptr;
    int calls = 0;
    bool matched = true;
};
// user carries the RecycleWatch pointer that callbacks() registers. The store calls this before
// Runner::recycle updates the model, so the model's logs still hold the step's entries.
void watch_recycle(uint64_t user, const graph_graph_recycle_info_t* info) {
    auto* watch = reinterpret_cast<RecycleWatch*>(user);
    ++watch->calls;
    const Model& m = *watch->model;
    auto same = [](const uint32_t* ids, uint64_t count, const V& expect) {
        // A zero count skips std::equal, so an empty log may arrive as a null pointer.
        return count == expect.size() && (count == 0 || std::equal(ids, ids + count, expect.begin()));
    };
    watch->matched = watch->matched && same(info->added_nodes, info->added_node_count, m.added_nodes) &&
                     same(info->added_edges, info->added_edge_count, m.added_edges) &&
                     same(info->removed_nodes, info->removed_node_count, m.removed_nodes) &&
                     same(info->removed_edges, info->removed_edge_count, m.removed_edges) &&
                     same(info->changed_nodes, info->changed_node_count, m.changed_nodes) &&
                     same(info->changed_edges, info->changed_edge_count, m.changed_edges) &&
                     same(info->touched_nodes, info->touched_node_count, m.touched);
}

class Runner {
  public:
    // random_ is declared before graph_, so it is seeded before its draws pick the hints of 0, 16
    // or 32.
    explicit Runner(uint32_t seed)
        : random_(seed), graph_(graph_test::make_graph(random_() % 3 * 16, random_() % 3 * 16)) {
        watch_.model = &model_;
    }

    void step() {
        // Out of twelve draws: adding nodes 2, adding edges 3, removing nodes 1, removing edges 2,
        // and 1 each for update, merge, recycle and callback changes.
        switch (pick(12)) {
            case 0:
            case 1:
                add_nodes();
                break;
            case 2:
            case 3:
            case 4:
                add_edges();
                break;
            case 5:
                remove_nodes();
                break;
            case 6:
            case 7:
                remove_edges();
                break;
            case 8:
                update();
                break;
            case 9:
                merge();
                break;
            case 10:
                recycle();
                break;
            default:
                callbacks();
                break;
        }
    }
    const graph_graph_t* graph() const { return graph_.get(); }
    const Model& model() const { return model_; }

  private:
    uint32_t pick(uint32_t n) { return static_cast<uint32_t>(random_() % n); }

    // Kind stays below 256 and data below 2^24, so both fit their fields without truncation.
    graph_graph_node_t random_node(uint32_t id = 0) { return graph_test::node_record(pick(256), pick(1u << 24), id); }

    // Requires at least one live node, since pick(0) would divide by zero. Each caller checks this
    // first.
    uint32_t some_live_node() {
        const V live = model_.live_nodes();
        return live[pick(static_cast<uint32_t>(live.size()))];
    }

    // Live identifiers mixed with slips: 0, beyond the table, removed or
    // free slots, and repeats.
    V batch_of(const V& live, uint32_t table) {
        V batch;
        const uint32_t size = pick(8);
        for (uint32_t i = 0; i < size; ++i) {
            const uint32_t roll = pick(10);
            if (roll < 6 && !live.empty()) {
                batch.push_back(live[pick(static_cast<uint32_t>(live.size()))]);
            } else if (roll == 6) {
                batch.push_back(0);
            } else if (roll == 7) {
                batch.push_back(table + pick(3));
            } else if (roll == 8 && !batch.empty()) {
                batch.push_back(batch[pick(static_cast<uint32_t>(batch.size()))]);
            } else {
                batch.push_back(pick(table));
            }
        }
        return batch;
    }

    void add_nodes() {
        // Zero to five records with source ids from 0 to 99. A plain add must ignore those ids and
        // issue the same identifiers the model issues.
        std::vector<graph_graph_node_t> records(pick(6));
        for (auto& r : records) r = random_node(pick(100));
        V out(records.size());
        graph_graph_add_nodes(graph_.get(), records.data(), records.size(), out.data(), sizeof(uint32_t));
        ASSERT_EQ(out, model_.add_nodes(records));
    }

    std::vector<graph_graph_edge_t> random_edges(uint32_t count, const std::function<uint32_t()>& endpoint) {
        std::vector<graph_graph_edge_t> records;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t from = endpoint();
            // One edge in eight is a self-loop. Costs range from -500 to 499.
            const uint32_t to = pick(8) == 0 ? from : endpoint();
            graph_graph_edge_t r =
                graph_test::edge_record(from, to, int64_t(pick(1000)) - 500, pick(256), pick(1u << 23), pick(2) == 1);
            // A random id in the record checks that the store overwrites it, since check compares
            // whole records.
            r.id = pick(50);
            records.push_back(r);
        }
        return records;
    }

    void add_edges() {
        if (model_.live_nodes().empty()) return;
        const auto records = random_edges(pick(8), [this] { return some_live_node(); });
        graph_graph_add_edges(graph_.get(), records.data(), records.size(), nullptr, 0);
        model_.add_edges(records);
    }

    // Writes the batch with a stride of 4 or 8 bytes, junk between.
    void remove(bool nodes) {
        // With stride 8, three identifiers take 3 × 8 / 4 + 1 = 7 words. The identifiers sit at
        // words 0, 2 and 4, and words 1, 3, 5 and 6 hold junk that the store must skip.
        const V batch = nodes ? batch_of(model_.live_nodes(), static_cast<uint32_t>(model_.nodes.size()))
                              : batch_of(model_.live_edges(), static_cast<uint32_t>(model_.edges.size()));
        const uint64_t stride = pick(2) == 0 ? 4 : 8;
        V spaced(batch.size() * stride / 4 + 1, 0);
        for (size_t i = 0; i < spaced.size(); ++i) spaced[i] = pick(4);  // junk the stride must skip
        for (size_t i = 0; i < batch.size(); ++i) spaced[i * stride / 4] = batch[i];
        const bool isolated = pick(2) == 1;
        if (nodes) {
            graph_graph_remove_nodes(graph_.get(), spaced.data(), batch.size(), stride, isolated);
            model_.remove_nodes(batch, isolated);
        } else {
            graph_graph_remove_edges(graph_.get(), spaced.data(), batch.size(), stride, isolated);
            model_.remove_edges(batch, isolated);
        }
    }
    void remove_nodes() { remove(true); }
    void remove_edges() { remove(false); }

    void update() {
        const bool nodes = pick(2) == 0;
        const V ids = nodes ? batch_of(model_.live_nodes(), static_cast<uint32_t>(model_.nodes.size()))
                            : batch_of(model_.live_edges(), static_cast<uint32_t>(model_.edges.size()));
        V values;
        // One value in three is 0. The others use all 32 bits, so the masking of node and edge
        // data is exercised.
        for (size_t i = 0; i < ids.size(); ++i) values.push_back(pick(3) == 0 ? 0 : static_cast<uint32_t>(random_()));
        if (nodes) {
            graph_graph_update_node_data(graph_.get(), ids.data(), values.data(), ids.size());
            model_.update_nodes(ids, values);
        } else {
            graph_graph_update_edge_data(graph_.get(), ids.data(), values.data(), ids.size());
            model_.update_edges(ids, values);
        }
    }

    void merge() {
        // Source ids from a small range, so duplicates and clashes with
        // this graph's own identifiers happen.
        std::vector<graph_graph_node_t> records(pick(6));
        // Source ids from 1 to 30 overlap each other and the graph's own low identifiers.
        for (auto& r : records) r = random_node(1 + pick(30));
        const bool has_live = !model_.live_nodes().empty();
        if (records.empty() && !has_live) return;
        // Endpoints: source ids of records, or live nodes that no record names.
        auto endpoint = [&]() -> uint32_t {
            for (;;) {
                // When records exist, two picks in three take a record's source id. So the loop
                // ends, even when every live node is named by some record.
                if (!records.empty() && (pick(3) != 0 || !has_live)) return records[pick(uint32_t(records.size()))].id;
                const uint32_t n = some_live_node();
                const bool named =
                    std::any_of(records.begin(), records.end(), [n](const auto& r) { return r.id == n; });
                if (!named) return n;
                if (records.empty()) return n;
            }
        };
        const auto edges = random_edges(pick(8), endpoint);
        graph_graph_add_graph(graph_.get(), records.data(), records.size(), nullptr, 0, edges.data(), edges.size(),
                              nullptr, 0);
        model_.merge(records, edges);
    }

    void recycle() {
        const bool any = !(model_.added_nodes.empty() && model_.added_edges.empty() && model_.removed_nodes.empty() &&
                           model_.removed_edges.empty() && model_.changed_nodes.empty() &&
                           model_.changed_edges.empty() && model_.touched.empty());
        // Callbacks run only when some log is non-empty, once per registration. The same entry
        // added twice therefore runs twice.
        const int before = watch_.calls;
        graph_graph_recycle_node_edge_ids(graph_.get());
        ASSERT_EQ(watch_.calls - before, any ? registered_ : 0);
        // The watch must be checked before model_.recycle clears the logs it was compared against.
        ASSERT_TRUE(watch_.matched);
        model_.recycle();
    }

    void callbacks() {
        const graph_graph_recycle_callback_t entry{watch_recycle, reinterpret_cast<uint64_t>(&watch_)};
        if (pick(2) == 0) {
            graph_graph_add_recycle_callbacks(graph_.get(), &entry, 1);
            ++registered_;
        } else {
            graph_graph_remove_recycle_callbacks(graph_.get(), &entry, 1);
            // A single removal is expected to drop every registration of this entry, so the count
            // falls back to 0.
            registered_ = 0;
        }
    }

    std::mt19937 random_;
    Model model_;
    graph_test::graph_ptr graph_;
    RecycleWatch watch_;
    int registered_ = 0;
};

// 24 seeds of 1500 steps each. Failures inside helpers only leave the helper, so HasFatalFailure
// stops the test at the first mismatch, and the trace shows its seed and step.
TEST(StoreRandom, LongSequencesKeepEveryInvariant) {
    constexpr uint32_t kSeeds = 24;
    constexpr int kSteps = 1500;
    for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
        Runner runner(seed);
        for (int step = 0; step < kSteps; ++step) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " step " << step);
            runner.step();
            if (HasFatalFailure()) return;
            check(runner.graph(), runner.model());
            if (HasFatalFailure()) return;
        }
    }
}

}  // namespace
