// Soak run: millions of random calls on one long-lived graph, with a recycle
// and a query run at fixed intervals, as a host would drive it for hours.
// Prints the rate and the resident memory (VmRSS) every million calls, so a
// table, log or pool that keeps growing shows as a rising column, and checks
// the store's invariants at each of those rows; a broken one ends the run.
//
//   soak [operations] [seed]      defaults: 10000000 and 1
//
// The graph hovers around kTargetNodes live nodes: additions are larger
// below the target and removals above it (edges likewise, aiming at two per
// node; node removals take edges along, so fewer stay live). The live size
// stays level, so any growth in memory is the library's.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "graph/graph.h"
#include "graph/store/graph_object.h"
#include "tests/graph/support/splitmix.h"
#include "tests/graph/support/store_invariants.h"

namespace {

constexpr uint32_t kTargetNodes = 50000;
constexpr uint64_t kRecycleEvery = 20000;
constexpr uint64_t kQueryEvery = 50000;
constexpr uint64_t kReportEvery = 1000000;

using graph_test::splitmix;

// Resident memory of this process in KiB, from /proc/self/status.
long resident_kib() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "VmRSS:", 6) == 0) kib = std::strtol(line + 6, nullptr, 10);
    }
    std::fclose(status);
    return kib;
}

struct tables {
    graph_graph_node_t* nodes;
    uint64_t node_count;
    graph_graph_edge_t* edges;
    uint64_t edge_count;
    graph_graph_adjacency_t* adjacency;
};

class soak {
  public:
    explicit soak(uint64_t seed) : random_(seed) {
        const graph_graph_create_args_t args{0, 0};
        graph_ = graph_graph_create(&args);
        const graph_graph_query_create_args_t query_args{graph_};
        query_ = graph_graph_query_create(&query_args);
        const graph_graph_recycle_callback_t callback{count_recycle, reinterpret_cast<uint64_t>(this)};
        graph_graph_add_recycle_callbacks(graph_, &callback, 1);
    }
    ~soak() {
        graph_graph_query_destroy(query_);
        graph_graph_destroy(graph_);
    }
    soak(const soak&) = delete;
    soak& operator=(const soak&) = delete;

    // One call on the graph, chosen at random; every kRecycleEvery-th is a
    // recycle and every kQueryEvery-th a query run with a refresh first.
    void operate(uint64_t i) {
        if (i % kRecycleEvery == kRecycleEvery - 1) {
            graph_graph_recycle_node_edge_ids(graph_);
            return;
        }
        if (i % kQueryEvery == kQueryEvery - 1) {
            run_query();
            return;
        }
        refresh_tables();
        const uint64_t r = splitmix(random_);
        // Batches are larger on the side that is short of its target, so
        // the live counts settle at kTargetNodes nodes and twice as many edges.
        const bool more_nodes = live_nodes() < kTargetNodes;
        const bool more_edges = live_edges() < 2 * live_nodes();
        switch (r % 16) {
            case 0:
            case 1:
            case 2:
                add_nodes(1 + (r >> 8) % (more_nodes ? 6 : 2));
                break;
            case 3:
            case 4:
            case 5:
            case 6:
                add_edges(1 + (r >> 8) % (more_edges ? 4 : 1));
                break;
            case 7:
            case 8:
                remove_nodes(1 + (r >> 8) % (more_nodes ? 1 : 4), (r >> 16) & 1);
                break;
            case 9:
            case 10:
            case 11:
                remove_edges(1 + (r >> 8) % (more_edges ? 1 : 4), (r >> 16) % 8 == 0);
                break;
            case 12:
            case 13:
                update_nodes(r);
                break;
            default:
                update_edges(r);
                break;
        }
    }

    uint64_t recycles() const { return recycles_; }
    uint64_t queries() const { return queries_; }
    uint64_t reached() const { return reached_; }
    // Issued identifiers less those removed and waiting for the recycle.
    uint64_t live_nodes() const { return graph_->node_ids.live_count - graph_->removed_nodes.count; }
    uint64_t live_edges() const { return graph_->edge_ids.live_count - graph_->removed_edges.count; }
    const graph_graph_t& graph() const { return *graph_; }

    void refresh_tables() {
        graph_graph_get_graph_data(graph_, &tables_.nodes, &tables_.node_count, &tables_.edges, &tables_.edge_count,
                                   &tables_.adjacency);
    }

    // The first broken invariant of the store, public or private.
    graph_test::store_fault fault() const {
        if (graph_test::store_fault f = graph_test::check_store(*graph_)) return f;
        return graph_test::check_valid_store(*graph_);
    }

  private:
    static void count_recycle(uint64_t user, const graph_graph_recycle_info_t* info) {
        auto* self = reinterpret_cast<soak*>(user);
        ++self->recycles_;
        // Hand the removals to the query as a host would before its next run.
        graph_graph_query_refresh(self->query_, info->removed_nodes, info->removed_node_count, info->removed_edges,
                                  info->removed_edge_count, info->touched_nodes, info->touched_node_count);
    }

    // A random live node or edge: a few tries at random slots, else none.
    uint32_t live_node() {
        for (int attempt = 0; attempt < 8 && tables_.node_count > 1; ++attempt) {
            const auto id = static_cast<uint32_t>(1 + splitmix(random_) % (tables_.node_count - 1));
            if (tables_.nodes[id].id == id) return id;
        }
        return 0;
    }
    uint32_t live_edge() {
        for (int attempt = 0; attempt < 8 && tables_.edge_count > 1; ++attempt) {
            const auto id = static_cast<uint32_t>(1 + splitmix(random_) % (tables_.edge_count - 1));
            if (tables_.edges[id].id == id) return id;
        }
        return 0;
    }

    void add_nodes(uint64_t count) {
        graph_graph_node_t nodes[8] = {};
        for (uint64_t i = 0; i < count; ++i) nodes[i].kind = static_cast<uint8_t>(i);
        graph_graph_add_nodes(graph_, nodes, count, nullptr, 0);
    }

    void add_edges(uint64_t count) {
        graph_graph_edge_t edges[4] = {};
        uint64_t made = 0;
        for (uint64_t i = 0; i < count; ++i) {
            const uint32_t from = live_node();
            const uint32_t to = live_node();
            if (from == 0 || to == 0) continue;
            const uint64_t r = splitmix(random_);
            edges[made].from = from;
            edges[made].to = to;
            edges[made].directed = r & 1;
            edges[made].type = static_cast<uint8_t>((r >> 1) & 3);
            edges[made].cost = static_cast<int64_t>(1 + (r >> 8) % 1000);
            ++made;
        }
        graph_graph_add_edges(graph_, edges, made, nullptr, 0);
    }

    // Up to `count` distinct live identifiers drawn at random.
    template <class Pick>
    uint64_t draw(uint64_t count, uint32_t* ids, Pick pick) {
        uint64_t named = 0;
        for (uint64_t i = 0; i < count; ++i) {
            const uint32_t id = pick();
            bool repeated = id == 0;
            for (uint64_t j = 0; j < named; ++j) repeated = repeated || ids[j] == id;
            if (!repeated) ids[named++] = id;
        }
        return named;
    }

    void remove_nodes(uint64_t count, bool remove_isolated) {
        uint32_t ids[4];
        const uint64_t named = draw(count, ids, [this] { return live_node(); });
        graph_graph_remove_nodes(graph_, ids, named, sizeof(uint32_t), remove_isolated);
    }

    void remove_edges(uint64_t count, bool remove_isolated) {
        uint32_t ids[4];
        const uint64_t named = draw(count, ids, [this] { return live_edge(); });
        graph_graph_remove_edges(graph_, ids, named, sizeof(uint32_t), remove_isolated);
    }

    void update_nodes(uint64_t r) {
        const uint32_t id = live_node();
        if (id == 0) return;
        const auto value = static_cast<uint32_t>(r >> 20);
        graph_graph_update_node_data(graph_, &id, &value, 1);
    }

    void update_edges(uint64_t r) {
        const uint32_t id = live_edge();
        if (id == 0) return;
        const auto value = static_cast<uint32_t>(r >> 20);
        graph_graph_update_edge_data(graph_, &id, &value, 1);
    }

    void run_query() {
        refresh_tables();
        uint32_t starts[2] = {live_node(), live_node()};
        graph_graph_query_args_t args{};
        args.start_nodes = starts;
        args.start_count = starts[1] != 0 ? 2 : starts[0] != 0 ? 1 : 0;
        if (starts[0] == 0) args.start_nodes = starts + 1;
        args.max_cost = static_cast<int64_t>(splitmix(random_) % 20000);  // 0: no limit
        graph_graph_query_node_t* result = nullptr;
        graph_graph_query_run(query_, &args, &result);
        ++queries_;
        refresh_tables();
        for (uint64_t n = 1; n < tables_.node_count; ++n) reached_ += result[n].origin != 0;
    }

    graph_graph_t* graph_ = nullptr;
    graph_graph_query_t* query_ = nullptr;
    tables tables_{};
    uint64_t random_;
    uint64_t recycles_ = 0;
    uint64_t queries_ = 0;
    uint64_t reached_ = 0;
};

}  // namespace

namespace {

// Bytes the graph holds in its logs (capacity, not count: what stays
// allocated), the part that a missing give-back would let grow.
uint64_t log_bytes(const graph_graph_t& graph) {
    uint64_t total = 0;
    for (const graph::growable_array<uint32_t>* log :
         {&graph.added_nodes, &graph.added_edges, &graph.removed_nodes, &graph.removed_edges, &graph.changed_nodes,
          &graph.changed_edges, &graph.touched_nodes}) {
        total += uint64_t{log->capacity} * sizeof(uint32_t);
    }
    return total;
}

void print_row(const soak& run, uint64_t done, double seconds, double rate) {
    const graph_graph_t& graph = run.graph();
    std::printf("%10" PRIu64 " %8.2f %10.0f %8ld %7" PRIu64 " %7" PRIu64 " %7u %7u %9" PRIu64 " %8" PRIu64 "\n", done,
                seconds, rate, resident_kib(), run.live_nodes(), run.live_edges(), graph.nodes.count, graph.edges.count,
                uint64_t{graph.adjacency_pool.bytes.count} / 1024, log_bytes(graph) / 1024);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const uint64_t operations = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000000;
    const uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    std::printf("soak: %" PRIu64 " operations, seed %" PRIu64 ", target %u live nodes, recycle every %" PRIu64
                ", query every %" PRIu64 "\n",
                operations, seed, kTargetNodes, kRecycleEvery, kQueryEvery);
    std::printf("%10s %8s %10s %8s %7s %7s %7s %7s %9s %8s\n", "ops", "seconds", "ops/s", "rss_kib", "nodes", "edges",
                "n_slots", "e_slots", "pool_kib", "logs_kib");
    soak run(seed);
    run.refresh_tables();
    print_row(run, 0, 0, 0);
    const auto start = std::chrono::steady_clock::now();
    auto lap = start;
    for (uint64_t i = 0; i < operations; ++i) {
        run.operate(i);
        if ((i + 1) % kReportEvery != 0 && i + 1 != operations) continue;
        const auto now = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(now - start).count();
        const double lap_seconds = std::chrono::duration<double>(now - lap).count();
        const uint64_t lap_ops = (i + 1) % kReportEvery == 0 ? kReportEvery : (i + 1) % kReportEvery;
        lap = now;
        print_row(run, i + 1, seconds, static_cast<double>(lap_ops) / lap_seconds);
        if (const graph_test::store_fault fault = run.fault()) {
            std::printf("after %" PRIu64 " operations: %s\n", i + 1, fault.text().c_str());
            return 1;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("done: %" PRIu64 " operations in %.2f s, %.0f ops/s; %" PRIu64 " recycles, %" PRIu64
                " queries reaching %.0f nodes each on average; every invariant held\n",
                operations, seconds, static_cast<double>(operations) / seconds, run.recycles(), run.queries(),
                run.queries() != 0 ? static_cast<double>(run.reached()) / static_cast<double>(run.queries()) : 0.0);
    return 0;
}
