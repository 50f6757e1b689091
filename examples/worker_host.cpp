// worker_host: a sample host that runs the reactor's worker pool.
//
// It builds the engine core (command options, reactor) into itself, creates
// the shared context, loads the graph plug-in and the task library through
// its reactor's library list (which starts the plug-in and parses the command
// line), sizes the pool with reactor_worker_count (so "--threads N" decides),
// spawns the workers, waits until every one of them has subscribed and
// arrived at the start gate, opens the gate, and from the gate's entry sends
// each worker one event. It prints how many workers answered. Then it lends
// the pool to the plug-in: a distance table whose rows the workers search,
// checked against the same table searched on one thread.
//
//   worker_host --threads 3    ->  "3 of 3 workers answered"
//                                  "distance table 900 x 900 on 3 pool workers: same as on one thread"
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/base/shared_context.h"
#include "core/command_option/command_option.h"
#include "core/reactor/reactor.h"
#include "graph/graph.h"

namespace {

using namespace reactor;

constexpr uint16_t kPing = reactor_event_type("PING");
constexpr uint16_t kPong = reactor_event_type("PONG");
constexpr uint16_t kStop = reactor_event_type("STOP");
constexpr uint16_t kWork = reactor_event_type("WORK");
constexpr uint16_t kDone = reactor_event_type("DONE");

// One call the plug-in asked the pool to make: work(work_user, worker).
struct lent_call {
    graph_graph_work_fn work;
    void* work_user;
    uint32_t worker;
};

// How long the host waits for answers. Every worker subscribed before the
// gate opened, so answers come at once; the limit only keeps a lost event
// from hanging the host.
constexpr auto kAnswerLimit = std::chrono::seconds(10);

struct worker_state {
    reactor_t* reactor = nullptr;
    reactor_queue_t* host_queue = nullptr;
    reactor_queue_t* queue = nullptr;  // set by the worker before it arrives
    uint32_t index = 0;
};

struct pool {
    std::vector<worker_state> workers;
};

reactor_event_t make_event(uint16_t type, uint32_t index) {
    reactor_event_t event{};
    event.type = type;
    std::memcpy(event.payload, &index, sizeof index);
    return event;
}

uint32_t index_of(const reactor_event_t& event) {
    uint32_t index = 0;
    std::memcpy(&index, event.payload, sizeof index);
    return index;
}

reactor_event_t pattern(uint16_t type) {
    reactor_event_t event{};
    event.type = type;
    return event;
}

// A worker gets its queue and subscribes before it arrives at the gate: the
// host's wait for arrivals is then also a wait for the subscriptions, and no
// event sent after the gate opens can miss this queue.
void* worker_main(void* argument, void*) {
    auto* self = static_cast<worker_state*>(argument);
    self->queue = reactor_queue_get(&self->reactor->hub);
    reactor_subscribe(self->queue, pattern(kPing), 0);
    reactor_subscribe(self->queue, pattern(kStop), 0);
    reactor_subscribe(self->queue, pattern(kWork), 0);
    reactor_arrive(self->reactor);

    reactor_event_array taken{};
    for (bool stopped = false; !stopped;) {
        reactor_wait(self->queue, &taken, kWaitForever);
        for (uint32_t i = 0; i < taken.count; ++i) {
            if (taken.data[i].type == kStop) {
                stopped = true;
            } else if (taken.data[i].type == kPing) {
                const reactor_event_t answer = make_event(kPong, self->index);
                reactor_post(self->host_queue, &answer, &answer + 1);
            } else if (taken.data[i].type == kWork) {
                lent_call* call = nullptr;
                std::memcpy(&call, taken.data[i].payload, sizeof call);
                call->work(call->work_user, call->worker);
                const reactor_event_t done = make_event(kDone, call->worker);
                reactor_post(self->host_queue, &done, &done + 1);
            }
        }
    }
    array_release(taken);
    return nullptr;
}

// Runs on the host's thread once the gate is open: one event to each worker's
// own queue. Returns the number of events sent.
uintptr_t send_one_event_each(uint32_t, uintptr_t argument) {
    auto* workers = reinterpret_cast<pool*>(argument);
    uintptr_t sent = 0;
    for (worker_state& worker : workers->workers) {
        if (worker.queue == nullptr) continue;  // its thread could not be started
        const reactor_event_t ping = make_event(kPing, worker.index);
        reactor_post(worker.queue, &ping, &ping + 1);
        ++sent;
    }
    return sent;
}

// Collects answers until every worker has answered once or the limit passes.
uint64_t collect_answers(reactor_queue_t* host_queue, size_t workers) {
    std::vector<bool> answered(workers, false);
    uint64_t count = 0;
    reactor_event_array taken{};
    const auto deadline = std::chrono::steady_clock::now() + kAnswerLimit;
    while (count < workers && std::chrono::steady_clock::now() < deadline) {
        reactor_wait(host_queue, &taken, 100);
        for (uint32_t i = 0; i < taken.count; ++i) {
            const uint32_t index = index_of(taken.data[i]);
            if (taken.data[i].type != kPong || index >= workers || answered[index]) continue;
            answered[index] = true;
            ++count;
        }
    }
    array_release(taken);
    return count;
}

// Lends the pool to the plug-in: each call the plug-in asks for goes to a
// worker's queue as a WORK event, and the host waits for as many DONE
// events as it sent.
struct pool_lending {
    pool* workers;
    reactor_queue_t* host_queue;
};

void run_on_pool(void* user, uint32_t count, graph_graph_work_fn work, void* work_user) {
    auto* lending = static_cast<pool_lending*>(user);
    std::vector<lent_call> calls(count);
    std::vector<worker_state*> ready;
    for (worker_state& worker : lending->workers->workers) {
        if (worker.queue != nullptr) ready.push_back(&worker);
    }
    for (uint32_t w = 0; w < count; ++w) {
        calls[w] = {work, work_user, w};
        if (ready.empty()) {
            work(work_user, w);  // no worker could be started: the host does the work
            continue;
        }
        reactor_event_t event{};
        event.type = kWork;
        const lent_call* call = &calls[w];
        std::memcpy(event.payload, &call, sizeof call);
        worker_state* worker = ready[w % ready.size()];
        reactor_post(worker->queue, &event, &event + 1);
    }
    if (ready.empty()) return;
    uint32_t done = 0;
    reactor_event_array taken{};
    while (done < count) {
        reactor_wait(lending->host_queue, &taken, kWaitForever);
        for (uint32_t i = 0; i < taken.count; ++i) done += taken.data[i].type == kDone ? 1 : 0;
    }
    array_release(taken);
}

// The plug-in's table and graph calls, found in the library the reactor
// loaded.
struct graph_calls {
    decltype(&graph_graph_create) create;
    decltype(&graph_graph_destroy) destroy;
    decltype(&graph_graph_add_nodes) add_nodes;
    decltype(&graph_graph_add_edges) add_edges;
    decltype(&graph_graph_table_run) table_run;
};

template <class F>
bool find(shared_shared_t* library, const char* name, F& function) {
    function = reinterpret_cast<F>(shared_shared_load_function(library, name));
    return function != nullptr;
}

// A side x side grid with costs that vary, every node a source and a target
// of a table searched once on the pool and once on one thread.
bool table_on_pool_matches(shared_shared_t* library, pool_lending& lending, uint32_t side) {
    graph_calls calls{};
    if (!find(library, "graph_graph_create", calls.create) || !find(library, "graph_graph_destroy", calls.destroy) ||
        !find(library, "graph_graph_add_nodes", calls.add_nodes) ||
        !find(library, "graph_graph_add_edges", calls.add_edges) ||
        !find(library, "graph_graph_table_run", calls.table_run)) {
        std::fprintf(stderr, "worker_host: the plug-in lacks the distance table calls\n");
        return false;
    }
    const uint32_t count = side * side;
    const graph_graph_create_args_t create{count + 1, 2ull * count};
    graph_graph_t* graph = calls.create(&create);
    std::vector<graph_graph_node_t> nodes(count);
    std::vector<uint32_t> ids(count);
    calls.add_nodes(graph, nodes.data(), count, ids.data(), sizeof(uint32_t));
    std::vector<graph_graph_edge_t> edges;
    for (uint32_t y = 0; y < side; ++y) {
        for (uint32_t x = 0; x < side; ++x) {
            graph_graph_edge_t edge{};
            edge.from = ids[y * side + x];
            edge.cost = 1 + (x * 7 + y * 13) % 10;
            if (x + 1 < side) {
                edge.to = ids[y * side + x + 1];
                edges.push_back(edge);
            }
            if (y + 1 < side) {
                edge.to = ids[(y + 1) * side + x];
                edges.push_back(edge);
            }
        }
    }
    calls.add_edges(graph, edges.data(), edges.size(), nullptr, 0);
    graph_graph_query_args_t run{};
    run.start_nodes = ids.data();
    run.start_count = count;
    std::vector<int64_t> on_pool(uint64_t{count} * count);
    std::vector<int64_t> on_one(on_pool.size());
    graph_graph_table_args_t table{};
    table.size = sizeof table;
    table.graph = graph;
    table.run = &run;
    table.target_nodes = ids.data();
    table.target_count = count;
    table.costs = on_pool.data();
    table.thread_count = static_cast<uint32_t>(lending.workers->workers.size());
    table.parallel_fn = &run_on_pool;
    table.parallel_user = &lending;
    const int pool_status = calls.table_run(&table, nullptr);
    table.costs = on_one.data();
    table.thread_count = 1;
    table.parallel_fn = nullptr;
    const int one_status = calls.table_run(&table, nullptr);
    calls.destroy(graph);
    return pool_status == GRAPH_GRAPH_OK && one_status == GRAPH_GRAPH_OK && on_pool == on_one;
}

}  // namespace

int main() {
    // The shared context: the host owns it and the re-entrant lock that
    // guards the one option registry of the process.
    static shared_context_t context{};
    context.option_lock = thread_mutex_create();
    context.parse_command_line = 1;
    shared_context = &context;

    reactor_t reactor;
    reactor_create(&reactor);  // this thread's queue exists from here on
    // Loading the plug-in starts it: it adopts its options into ours and
    // parses the process command line leniently.
    if (reactor_library_load(&reactor.libraries, "graph", 0) == 0 ||
        reactor_library_load(&reactor.libraries, "task", 0) == 0) {
        std::fprintf(stderr,
                     "worker_host: cannot load the graph plug-in or the task library (libgraph.so, libtask.so)\n");
        reactor_destroy(&reactor);
        return 1;
    }
    // A second, strict parse names any option that nobody registered.
    int32_t count = 0;
    char** vector = nullptr;
    sys_get_argc_argv(&count, &vector);
    command_option_parse_command_line(count > 0 ? count - 1 : 0, vector + (count > 0 ? 1 : 0), 0);

    reactor_queue_t* host_queue = reactor_queue_get(&reactor.hub);
    reactor_subscribe(host_queue, pattern(kPong), 0);

    // Every worker's state is in place before the first spawn: the vector
    // must not move while workers hold pointers into it.
    pool workers;
    workers.workers.resize(reactor_worker_count());
    for (size_t i = 0; i < workers.workers.size(); ++i) {
        workers.workers[i].reactor = &reactor;
        workers.workers[i].host_queue = host_queue;
        workers.workers[i].index = static_cast<uint32_t>(i);
    }
    for (worker_state& worker : workers.workers) reactor_spawn(&reactor, worker_main, &worker, nullptr);

    const uint64_t started = reactor_wait_for_workers(&reactor);
    if (started < workers.workers.size()) {
        std::fprintf(stderr, "worker_host: %zu of %zu worker threads could not be started\n",
                     workers.workers.size() - started, workers.workers.size());
    }
    reactor.entry = send_one_event_each;
    reactor_start(&reactor, 0, reinterpret_cast<uintptr_t>(&workers));
    const uint64_t answered = collect_answers(host_queue, workers.workers.size());
    std::printf("%" PRIu64 " of %zu workers answered\n", answered, workers.workers.size());

    reactor_subscribe(host_queue, pattern(kDone), 0);
    pool_lending lending{&workers, host_queue};
    constexpr uint32_t kSide = 30;
    const bool same = table_on_pool_matches(reactor_library_handle(&reactor.libraries, "graph"), lending, kSide);
    std::printf("distance table %u x %u on %zu pool workers: %s\n", kSide * kSide, kSide * kSide,
                workers.workers.size(), same ? "same as on one thread" : "DIFFERS from one thread");

    // Every started worker subscribed to STOP before it arrived.
    for (worker_state& worker : workers.workers) {
        if (worker.queue == nullptr) continue;
        const reactor_event_t stop = make_event(kStop, worker.index);
        reactor_post(worker.queue, &stop, &stop + 1);
    }
    reactor_destroy(&reactor);  // joins the workers, unloads the libraries
    thread_mutex_destroy(context.option_lock);
    return answered == workers.workers.size() && same ? 0 : 1;
}
