// Spreading independent work items over workers: threads of the system
// library, or a pool the host lends.
#pragma once

#include <atomic>
#include <cstdint>

#include "graph/graph.h"

namespace graph {

// Workers for `items` items when the caller asked for `requested` (0: one
// per processor): never more than there are items, at least one.
uint32_t worker_count(uint32_t requested, uint64_t items);

// Calls work(work_user, w) for every w in [0, workers) and returns when all
// have returned: through parallel_fn when given, else worker 0 on the
// calling thread and each other on a thread of its own (a thread that cannot
// be started leaves its worker to the calling thread, after worker 0). Each
// call runs with graph_graph_worker_index() answering w.
void run_workers(uint32_t workers, graph_graph_parallel_fn parallel_fn, void* parallel_user, graph_graph_work_fn work,
                 void* work_user);

// Hands out items in order and serialises the progress calls; cancelled
// once progress_fn returns false.
struct item_dealer {
    std::atomic<uint64_t> next{0};
    std::atomic<uint64_t> done{0};
    std::atomic<bool> cancelled{false};
    std::atomic<bool> reporting{false};
    std::atomic<uint64_t> reported{0};
    uint64_t items = 0;
    graph_graph_progress_fn progress_fn = nullptr;
    void* progress_user = nullptr;

    // The next item, or `items` when none is left or the work was cancelled.
    uint64_t take() {
        if (cancelled.load(std::memory_order_relaxed)) return items;
        const uint64_t item = next.fetch_add(1, std::memory_order_relaxed);
        return item < items ? item : items;
    }
    // Counts a finished item and tells progress_fn, one worker at a time.
    void finished();
    // After every worker returned: tells progress_fn the final count when a
    // skipped report left it unsaid. Its answer counts as any other's.
    void report_last();
    // Items from the first that are complete once every worker has returned.
    uint64_t complete() const {
        const uint64_t taken = next.load();
        return taken < items ? taken : items;
    }
};

}  // namespace graph
