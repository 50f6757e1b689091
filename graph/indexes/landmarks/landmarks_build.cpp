// Building a landmark index: choosing the landmarks and searching from and
// to each of them, several searches at once.
#include "graph/indexes/landmarks/landmarks_build.h"

#include <chrono>
#include <cstring>
#include <utility>

#include "graph/common/elapsed.h"
#include "graph/common/parallel_work.h"
#include "graph/common/record_size.h"
#include "graph/search/query_object.h"
#include "graph/search/query_steps.h"
#include "graph/store/edge_journal.h"

namespace graph {
namespace {

// Searches an index built by default may take: 32 landmarks with one table
// each, or 16 with two. Fewer settle more nodes per route (on a road-like
// graph of a million nodes 16 landmarks settle half as many again as 32);
// more cost build time and memory for less and less.
constexpr uint32_t kAutoSearchLimit = GRAPH_GRAPH_LANDMARK_DEFAULT_SEARCHES;
constexpr uint32_t kLandmarkLimit = GRAPH_GRAPH_LANDMARK_LIMIT;
constexpr uint32_t kProbeDraws = 8;
constexpr int64_t kUnscaled = GRAPH_GRAPH_SCALE_ONE;

bool all_undirected(const graph_graph_t& graph) {
    for (uint32_t e = 1; e < graph.edges.count; ++e) {
        const graph_graph_edge_t& edge = graph.edges.data[e];
        if (edge.id == e && (first_word(&edge) & kEdgeDirectedWordBit) != 0) return false;
    }
    return true;
}

// One search of the build: from `landmark`, along the edges or against them,
// on a query of its own, which keeps the costs for store_column.
struct search_job {
    graph_graph_query_t* query;
    const int64_t* scale;
    uint32_t landmark;
    bool reverse;
};

void run_job(search_job& job) {
    graph_graph_query_args_t args{};
    args.start_nodes = &job.landmark;
    args.start_count = 1;
    args.type_cost_scale = job.scale;
    args.reverse = job.reverse;
    graph_graph_query_run(job.query, &args, nullptr);
}

// The searches of one round, and the workers that run them: worker w runs
// search w, on the caller's pool when it lent one.
struct job_round {
    search_job* jobs;
    graph_graph_parallel_fn parallel_fn;
    void* parallel_user;
};

void job_worker(void* user, uint32_t worker) { run_job(static_cast<job_round*>(user)->jobs[worker]); }

void run_jobs(const job_round& round, uint32_t count) {
    job_round local = round;
    run_workers(count, round.parallel_fn, round.parallel_user, &job_worker, &local);
}

// Cost in the result of a finished build search, or -1 when not reached.
inline int64_t reached_cost(const graph_graph_query_t& query, uint32_t node) {
    const graph_graph_query_node_t& record = query.ahead.records.data[node];
    return record.origin != 0 ? record.cost : -1;
}

// The columns while the index is built, one after another, so that a
// search's costs are written and the choice of landmarks reads them in
// order; turned into the rows the searches read at the end.
struct staging_columns {
    growable_array<uint32_t> cells;
    uint32_t node_slots;

    uint32_t* column(uint32_t c) { return cells.data + uint64_t{c} * node_slots; }
    const uint32_t* column(uint32_t c) const { return cells.data + uint64_t{c} * node_slots; }
};

// Copies one search's costs into a column, dropping as many low bits as the
// largest needs to fit below kUnreachedCell.
void store_column(graph_graph_landmarks_t& index, staging_columns& staging, uint32_t column,
                  const graph_graph_query_t& query) {
    int64_t largest = 0;
    for (uint32_t v = 0; v < index.node_slots; ++v) {
        const int64_t cost = reached_cost(query, v);
        if (cost > largest) largest = cost;
    }
    uint8_t shift = 0;
    while ((largest >> shift) >= static_cast<int64_t>(kUnreachedCell)) ++shift;
    index.shifts.data[column] = shift;
    uint32_t* cell = staging.column(column);
    for (uint32_t v = 0; v < index.node_slots; ++v) {
        const int64_t cost = reached_cost(query, v);
        cell[v] = cost < 0 ? kUnreachedCell : static_cast<uint32_t>(cost >> shift);
    }
}

// Writes the staged columns into the index's rows, a block of rows at a
// time so that the rows being written stay in the cache.
void transpose_into_rows(graph_graph_landmarks_t& index, const staging_columns& staging, uint32_t columns) {
    constexpr uint32_t kBlock = 64;
    for (uint32_t first = 0; first < index.node_slots; first += kBlock) {
        const uint32_t last = index.node_slots - first > kBlock ? first + kBlock : index.node_slots;
        for (uint32_t c = 0; c < columns; ++c) {
            const uint32_t* column = staging.column(c);
            uint32_t* cell = index.cells.data + uint64_t{first} * index.columns + c;
            for (uint32_t v = first; v < last; ++v, cell += index.columns) *cell = column[v];
        }
    }
}

// Scores of the farthest selection: the landmark taken next is the node of
// highest score. 0 marks a landmark or a slot with no live node, and nothing
// else scores 0, so that the index runs short of landmarks only when the
// graph runs short of live nodes.
//
// A node that some landmark reaches, or is reached from, scores kNearScore
// plus the cost there and back (or one way, when the other is missing or
// every edge is undirected), the smallest over the landmarks: offset so
// that a node behind zero-cost edges still counts. A one-way dead end or a
// node that can leave but never be re-entered is still a place to bound
// routes to or from.
//
// A node no landmark relates to lies in a part of the graph the index does
// not yet cover. When that part holds at least its share of the live nodes
// (live / count) it comes first, the part with most such nodes first: a
// landmark there bounds routes no other can. Smaller parts come after every
// covered node: a scale that leaves out footways cuts a city's network
// into thousands of single nodes and short streets, and landmarks spent
// there would bound almost nothing. A node without an edge the scale keeps
// comes last of all.
constexpr uint64_t kAloneScore = 1;
constexpr uint64_t kStrayScore = 2;
constexpr uint64_t kNearScore = 3;
// Above any cost-based score: two cells and the offset stay below 2^34.
constexpr uint64_t kUncoveredScore = uint64_t{1} << 40;
// The spread of a node no landmark reaches or is reached from.
constexpr uint64_t kUnrelated = UINT64_MAX;

// How far a node lies from a landmark, in cells, as a score (see above), or
// kUnrelated when the landmark neither reaches it nor is reached from it.
uint64_t landmark_score(const graph_graph_landmarks_t& index, const staging_columns& staging, uint32_t node,
                        uint32_t landmark) {
    const uint32_t from = staging.column(from_column(index, landmark))[node];
    const uint32_t to = staging.column(to_column(index, landmark))[node];
    const bool reached = from != kUnreachedCell;
    const bool reaches = to != kUnreachedCell;
    if (!reached && !reaches) return kUnrelated;
    uint64_t cost = kNearScore;
    if (reached) cost += from;
    if (reaches && index.directions == 2) cost += to;
    return cost;
}

// A lower bound on the cost between two nodes from the last few landmarks'
// columns: the spread of a batch chosen before its own searches ran.
uint64_t estimated_gap(const graph_graph_landmarks_t& index, const staging_columns& staging, uint32_t a, uint32_t b,
                       uint32_t chosen) {
    uint64_t gap = 0;
    const uint32_t first = chosen > 4 ? chosen - 4 : 0;
    for (uint32_t l = first; l < chosen; ++l) {
        const uint32_t* column = staging.column(from_column(index, l));
        const uint32_t x = column[a];
        const uint32_t y = column[b];
        if (x == kUnreachedCell || y == kUnreachedCell) continue;
        const uint64_t d = x > y ? x - y : y - x;
        if (d > gap) gap = d;
    }
    return gap;
}

// A live node with at least one edge, drawn from the seed.
uint32_t first_pick(const graph_graph_t& graph, uint32_t seed) {
    uint64_t z = seed + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    const uint32_t slots = graph.nodes.count;
    const auto begin = static_cast<uint32_t>(z % slots);
    uint32_t fallback = 0;
    for (uint32_t k = 0; k < slots; ++k) {
        const uint32_t v = (begin + k) % slots;
        if (!node_is_live(graph, v)) continue;
        if (graph.adjacency.data[v].count != 0) return v;
        if (fallback == 0) fallback = v;
    }
    return fallback;
}

// Each node slot's part of the graph: the nodes joined by live edges the
// scale keeps, taken either way, named by one of its nodes. A landmark can
// relate only to nodes of its own part.
void find_parts(const graph_graph_t& graph, const int64_t* factors, growable_array<uint32_t>& part,
                growable_array<uint32_t>& part_size) {
    const uint32_t slots = graph.nodes.count;
    array_resize(part, slots);
    array_resize(part_size, slots);
    for (uint32_t v = 0; v < slots; ++v) {
        part.data[v] = v;
        part_size.data[v] = 1;
    }
    auto root = [&](uint32_t v) {
        while (part.data[v] != v) {
            part.data[v] = part.data[part.data[v]];
            v = part.data[v];
        }
        return v;
    };
    for (uint32_t e = 1; e < graph.edges.count; ++e) {
        const graph_graph_edge_t& edge = graph.edges.data[e];
        if (edge.id != e || factors[first_word(&edge) & kEdgeTypeWordMask] <= 0) continue;
        if (edge.from >= slots || edge.to >= slots) continue;
        uint32_t a = root(edge.from);
        uint32_t b = root(edge.to);
        if (a == b) continue;
        if (part_size.data[a] < part_size.data[b]) std::swap(a, b);
        part.data[b] = a;
        part_size.data[a] += part_size.data[b];
    }
    for (uint32_t v = 0; v < slots; ++v) part.data[v] = root(v);
}

struct build_scratch {
    search_job jobs[kLandmarkLimit * 2];
    uint32_t job_slots = 0;
    growable_array<uint64_t> spread{};     // per node: smallest landmark_score over the chosen landmarks
    growable_array<uint32_t> part{};       // per node: its part (find_parts)
    growable_array<uint32_t> part_size{};  // per part: its nodes
    growable_array<uint32_t> uncovered{};  // per part: its live nodes no landmark relates to
    staging_columns staging{};

    ~build_scratch() {
        for (uint32_t i = 0; i < job_slots; ++i) graph_graph_query_destroy(jobs[i].query);
        array_release(spread);
        array_release(part);
        array_release(part_size);
        array_release(uncovered);
        array_release(staging.cells);
    }

    // Counts each part's nodes that no landmark relates to yet.
    void count_uncovered() {
        std::memset(uncovered.data, 0, uint64_t{uncovered.count} * sizeof(uint32_t));
        for (uint32_t v = 0; v < spread.count; ++v) {
            if (spread.data[v] == kUnrelated) ++uncovered.data[part.data[v]];
        }
    }

    // The node's score before this batch (see the scores above), for an index of
    // `count` landmarks over `live` nodes.
    uint64_t score(uint32_t v, uint64_t count, uint64_t live) const {
        if (spread.data[v] != kUnrelated) return spread.data[v];
        const uint32_t p = part.data[v];
        if (part_size.data[p] == 1) return kAloneScore;
        if (uint64_t{uncovered.data[p]} * count >= live) return kUncoveredScore + uncovered.data[p];
        return kStrayScore;
    }
};

uint32_t landmarks_to_build(uint32_t asked, const graph_graph_t& graph, uint32_t directions, uint64_t graph_bytes) {
    uint64_t live = graph.node_ids.live_count;
    uint64_t wanted = asked;
    if (wanted == 0) {
        const uint64_t per_landmark = uint64_t{graph.nodes.count} * sizeof(uint32_t) * directions;
        wanted = per_landmark == 0 ? 1 : graph_bytes / per_landmark;
        if (wanted > kAutoSearchLimit / directions) wanted = kAutoSearchLimit / directions;
        if (wanted == 0) wanted = 1;
    }
    if (wanted > kLandmarkLimit) wanted = kLandmarkLimit;
    if (wanted > live) wanted = live;
    return static_cast<uint32_t>(wanted);
}

}  // namespace

void destroy_landmark_index(graph_graph_landmarks_t* index) {
    if (index == nullptr) return;
    array_release(index->landmarks);
    array_release(index->shifts);
    array_release(index->cells);
    sys_free(index);
}

graph_graph_landmarks_t* build_landmark_index(const landmark_build_request& request, int& status) {
    const auto started = std::chrono::steady_clock::now();
    const graph_graph_t& graph = *request.graph;

    auto* index = static_cast<graph_graph_landmarks_t*>(sys_malloc(sizeof(graph_graph_landmarks_t)));
    std::memset(static_cast<void*>(index), 0, sizeof(graph_graph_landmarks_t));
    index->built_on = stamp_of(graph);
    index->journal_position = journal_end(graph);
    index->node_slots = graph.nodes.count;
    index->asked_count = request.landmark_count;
    index->seed = request.seed;
    index->graph_bytes = graph_bytes_of(graph);
    for (int64_t& factor : index->factors) factor = kUnscaled;
    if (request.scale != nullptr) std::memcpy(index->factors, request.scale, sizeof index->factors);
    index->directions = all_undirected(graph) ? 1 : 2;

    if (!has_negative_step(graph, index->factors)) {
        index->landmark_count =
            landmarks_to_build(request.landmark_count, graph, index->directions, index->graph_bytes);
    }
    // Every cell is staged once and kept once: a count the cell limit cannot
    // hold is refused before anything that size is allocated; a default
    // count shrinks to fit.
    const uint64_t cells_per_landmark = uint64_t{index->node_slots} * index->directions;
    if (uint64_t{index->landmark_count} * cells_per_landmark > GRAPH_GRAPH_LANDMARK_CELL_LIMIT) {
        const uint64_t fitting = GRAPH_GRAPH_LANDMARK_CELL_LIMIT / cells_per_landmark;
        if (request.landmark_count != 0 || fitting == 0) {
            destroy_landmark_index(index);
            status = GRAPH_GRAPH_ERROR_TOO_LARGE;
            return nullptr;
        }
        index->landmark_count = static_cast<uint32_t>(fitting);
    }
    index->columns = index->landmark_count * index->directions;
    array_resize(index->landmarks, index->landmark_count);
    array_resize(index->shifts, index->columns);
    array_resize(index->cells, uint64_t{index->node_slots} * index->columns);

    uint32_t threads = request.thread_count != 0 ? request.thread_count : thread_util_hardware_concurrency();
    if (threads == 0) threads = 1;
    if (threads > kLandmarkLimit) threads = kLandmarkLimit;

    build_scratch scratch;
    scratch.staging.node_slots = index->node_slots;
    array_resize(scratch.staging.cells, uint64_t{index->node_slots} * index->columns);
    const int64_t* scale = request.scale;
    auto job_slot = [&](uint32_t i) -> search_job& {
        while (scratch.job_slots <= i) {
            const graph_graph_query_create_args_t query_args{const_cast<graph_graph_t*>(&graph)};
            scratch.jobs[scratch.job_slots++].query = graph_graph_query_create(&query_args);
        }
        scratch.jobs[i].scale = scale;
        return scratch.jobs[i];
    };

    // The landmarks the request keeps, each once, as far as they are live.
    uint32_t kept[kLandmarkLimit];
    uint32_t kept_count = 0;
    for (uint32_t i = 0; i < request.keep_count && kept_count < index->landmark_count; ++i) {
        const uint32_t v = request.keep[i];
        if (!node_is_live(graph, v)) continue;
        bool again = false;
        for (uint32_t k = 0; k < kept_count; ++k) again |= kept[k] == v;
        if (!again) kept[kept_count++] = v;
    }

    uint32_t chosen = 0;
    if (index->landmark_count != 0) {
        // The first landmark is the node farthest from a drawn one. A drawn
        // node in a small part of the graph (a footpath whose type the scale
        // leaves out, say) would reach little and put every landmark there:
        // a few more are drawn until one reaches half the live nodes, and
        // the one that reached most is kept. A kept landmark comes first
        // instead, and nothing is drawn.
        uint32_t farthest = 0;
        uint64_t best_reach = 0;
        for (uint32_t draw = 0; kept_count == 0 && draw < kProbeDraws && best_reach * 2 < graph.node_ids.live_count;
             ++draw) {
            search_job& probe = job_slot(0);
            probe.landmark = first_pick(graph, request.seed + draw * 0x51ED27u);
            probe.reverse = false;
            run_jobs({&probe, request.parallel_fn, request.parallel_user}, 1);
            uint64_t reach = 0;
            uint32_t far_node = probe.landmark;
            int64_t far_cost = -1;
            for (uint32_t v = 0; v < index->node_slots; ++v) {
                const int64_t cost = reached_cost(*probe.query, v);
                if (cost < 0) continue;
                ++reach;
                if (cost > far_cost) {
                    far_cost = cost;
                    far_node = v;
                }
            }
            if (reach > best_reach) {
                best_reach = reach;
                farthest = far_node;
            }
        }
        array_resize(scratch.spread, index->node_slots);
        for (uint32_t v = 0; v < index->node_slots; ++v) {
            scratch.spread.data[v] = node_is_live(graph, v) ? kUnrelated : 0;
        }
        find_parts(graph, index->factors, scratch.part, scratch.part_size);
        array_resize(scratch.uncovered, index->node_slots);
        const uint64_t live = graph.node_ids.live_count;

        const uint32_t batch_size = threads / index->directions != 0 ? threads / index->directions : 1;
        while (chosen < index->landmark_count) {
            // A batch of landmarks whose searches run together: each the
            // node farthest from those chosen before, where the costs to the
            // batch's own members can only be estimated.
            scratch.count_uncovered();
            uint32_t batch = 0;
            uint32_t members[kLandmarkLimit];
            while (batch < batch_size && chosen + batch < index->landmark_count) {
                uint32_t pick = 0;
                if (chosen + batch < kept_count) {
                    pick = kept[chosen + batch];
                } else if (chosen == 0 && batch == 0) {
                    pick = farthest;
                } else {
                    uint64_t best = 0;
                    for (uint32_t v = 1; v < index->node_slots; ++v) {
                        uint64_t score = scratch.score(v, index->landmark_count, live);
                        if (score == 0) continue;
                        for (uint32_t m = 0; m < batch; ++m) {
                            // A member relates only to its own part, where
                            // the columns of the last landmarks give a lower
                            // bound on the cost between the two; before any
                            // column exists, all that is known is that they
                            // share the part.
                            if (scratch.part.data[v] != scratch.part.data[members[m]]) continue;
                            const uint64_t estimate =
                                kNearScore +
                                (chosen == 0 ? 0 : estimated_gap(*index, scratch.staging, v, members[m], chosen));
                            if (estimate < score) score = estimate;
                        }
                        if (score > best) {
                            best = score;
                            pick = v;
                        }
                    }
                    // Without a column no node of a member's part can be told
                    // far from near: the first batch goes on only into parts
                    // that no member covers, and the rest wait for its
                    // searches.
                    if (chosen == 0 && best < kUncoveredScore) pick = 0;
                }
                if (pick == 0) break;
                members[batch++] = pick;
                scratch.spread.data[pick] = 0;
            }
            if (batch == 0) {
                // Every live node is a landmark already.
                break;
            }
            uint32_t job_count = 0;
            for (uint32_t m = 0; m < batch; ++m) {
                for (uint32_t d = 0; d < index->directions; ++d) {
                    search_job& job = job_slot(job_count++);
                    job.landmark = members[m];
                    job.reverse = d == 1;
                }
            }
            run_jobs({scratch.jobs, request.parallel_fn, request.parallel_user}, job_count);
            for (uint32_t m = 0; m < batch; ++m) {
                const uint32_t landmark = chosen + m;
                index->landmarks.data[landmark] = members[m];
                for (uint32_t d = 0; d < index->directions; ++d) {
                    store_column(*index, scratch.staging, from_column(*index, landmark) + d,
                                 *scratch.jobs[m * index->directions + d].query);
                }
                for (uint32_t v = 0; v < index->node_slots; ++v) {
                    const uint64_t score = landmark_score(*index, scratch.staging, v, landmark);
                    if (score < scratch.spread.data[v]) scratch.spread.data[v] = score;
                }
            }
            chosen += batch;
            if (request.progress_fn != nullptr &&
                !request.progress_fn(request.progress_user, chosen, index->landmark_count)) {
                destroy_landmark_index(index);
                status = GRAPH_GRAPH_ERROR_CANCELLED;
                return nullptr;
            }
        }
    }
    transpose_into_rows(*index, scratch.staging, chosen * index->directions);
    if (chosen < index->landmark_count) {
        // Columns of landmarks never chosen would bound nothing; the rows
        // keep their stride, the count says how many columns are filled.
        index->landmark_count = chosen;
    }
    index->build_nanoseconds = nanoseconds_since(started);
    status = GRAPH_GRAPH_OK;
    return index;
}

}  // namespace graph

extern "C" GRAPH_API graph_graph_landmarks_t* graph_graph_landmarks_create(
    const graph_graph_landmarks_args_t* caller_args, int* status) {
    int ignored;
    if (status == nullptr) status = &ignored;
    if (caller_args == nullptr) {
        *status = GRAPH_GRAPH_ERROR_ARGUMENT;
        return nullptr;
    }
    graph_graph_landmarks_args_t args;
    *status = graph::read_record(caller_args, GRAPH_GRAPH_LANDMARKS_ARGS_FIRST_SIZE, args);
    if (*status != GRAPH_GRAPH_OK) return nullptr;
    if (args.graph == nullptr) {
        *status = GRAPH_GRAPH_ERROR_ARGUMENT;
        return nullptr;
    }
    graph::landmark_build_request request{};
    request.graph = args.graph;
    request.scale = args.type_cost_scale;
    request.landmark_count = args.landmark_count;
    request.thread_count = args.thread_count;
    request.seed = args.seed;
    request.progress_fn = args.progress_fn;
    request.progress_user = args.progress_user;
    request.parallel_fn = args.parallel_fn;
    request.parallel_user = args.parallel_user;
    return graph::build_landmark_index(request, *status);
}

extern "C" GRAPH_API void graph_graph_landmarks_destroy(graph_graph_landmarks_t* landmarks) {
    graph::destroy_landmark_index(landmarks);
}

extern "C" GRAPH_API void graph_graph_landmarks_get_info(const graph_graph_landmarks_t* landmarks,
                                                         graph_graph_landmarks_info_t* info) {
    graph_graph_landmarks_info_t full{};
    full.size = info->size;
    full.landmark_count = landmarks->landmark_count;
    full.directions = landmarks->directions;
    full.node_slots = landmarks->node_slots;
    full.bytes = sizeof(graph_graph_landmarks_t) + uint64_t{landmarks->cells.capacity} * sizeof(uint32_t) +
                 landmarks->landmarks.capacity * sizeof(uint32_t) + landmarks->shifts.capacity;
    full.graph_bytes = landmarks->graph_bytes;
    full.build_nanoseconds = landmarks->build_nanoseconds;
    full.current = graph::landmarks_current(*landmarks, *landmarks->built_on.graph);
    graph::write_record(info, full);
}
