// Spreading independent work items over workers.
#include "graph/common/parallel_work.h"

#include "zorv_sys.h"

namespace graph {
namespace {

// Which worker runs on this thread, for hooks that keep state per worker.
thread_local uint32_t current_worker = UINT32_MAX;

constexpr uint32_t kWorkerLimit = GRAPH_GRAPH_WORKER_LIMIT;

struct worker_launch {
    graph_graph_work_fn work;
    void* work_user;
    uint32_t worker;
};

void run_as_worker(graph_graph_work_fn work, void* work_user, uint32_t worker) {
    const uint32_t outer = current_worker;
    current_worker = worker;
    work(work_user, worker);
    current_worker = outer;
}

void* worker_thread(void* argument, void*) {
    const auto* launch = static_cast<const worker_launch*>(argument);
    run_as_worker(launch->work, launch->work_user, launch->worker);
    return nullptr;
}

// Lent pools call this for each worker; it marks the thread as that worker.
struct lent_work {
    graph_graph_work_fn work;
    void* work_user;
};

void lent_worker(void* user, uint32_t worker) {
    const auto* lent = static_cast<const lent_work*>(user);
    run_as_worker(lent->work, lent->work_user, worker);
}

}  // namespace

uint32_t worker_count(uint32_t requested, uint64_t items) {
    uint32_t workers = requested != 0 ? requested : thread_util_hardware_concurrency();
    if (workers == 0) workers = 1;
    if (workers > kWorkerLimit) workers = kWorkerLimit;
    if (workers > items) workers = items == 0 ? 1 : static_cast<uint32_t>(items);
    return workers;
}

void run_workers(uint32_t workers, graph_graph_parallel_fn parallel_fn, void* parallel_user, graph_graph_work_fn work,
                 void* work_user) {
    if (parallel_fn != nullptr) {
        lent_work lent{work, work_user};
        parallel_fn(parallel_user, workers, &lent_worker, &lent);
        return;
    }
    // Sized to the call: a build may run more searches at once than a
    // table has workers.
    auto* launches = static_cast<worker_launch*>(sys_malloc(uint64_t{workers} * sizeof(worker_launch)));
    auto* threads = static_cast<thread_thread_t**>(sys_malloc(uint64_t{workers} * sizeof(thread_thread_t*)));
    for (uint32_t w = 1; w < workers; ++w) {
        launches[w] = {work, work_user, w};
        threads[w] = thread_thread_create(&worker_thread, &launches[w], nullptr, UINT64_MAX);
    }
    run_as_worker(work, work_user, 0);
    for (uint32_t w = 1; w < workers; ++w) {
        if (threads[w] == nullptr) {
            run_as_worker(work, work_user, w);
        } else {
            thread_thread_join(threads[w]);
            thread_thread_destroy(threads[w]);
        }
    }
    sys_free(threads);
    sys_free(launches);
}

void item_dealer::finished() {
    done.fetch_add(1, std::memory_order_acq_rel);
    if (progress_fn == nullptr) return;
    // One report at a time; a worker that finds another reporting skips its
    // own, as a later report carries a count at least as high. The count is
    // read once the flag is held, so that reports never go down.
    bool expected = false;
    if (!reporting.compare_exchange_strong(expected, true, std::memory_order_acquire)) return;
    const uint64_t count = done.load(std::memory_order_acquire);
    if (count > reported.load(std::memory_order_relaxed)) {
        if (!progress_fn(progress_user, count, items)) cancelled.store(true, std::memory_order_relaxed);
        reported.store(count, std::memory_order_relaxed);
    }
    reporting.store(false, std::memory_order_release);
}

void item_dealer::report_last() {
    const uint64_t count = done.load();
    if (progress_fn == nullptr || cancelled.load() || reported.load() >= count) return;
    // Every item is done by now, yet a false still cancels: a caller that
    // asked to stop is told the call stopped, rows_done saying what is whole.
    if (!progress_fn(progress_user, count, items)) cancelled.store(true);
    reported.store(count);
}

}  // namespace graph

extern "C" GRAPH_API uint32_t graph_graph_worker_index(void) { return graph::current_worker; }
