// igraph: igraph_create and igraph_distances_dijkstra (with the _cutoff form
// for the limited searches). Weights are a separate vector, kept in step
// with the edges by the caller, as igraph expects without attributes.
#include <igraph/igraph.h>

#include <cmath>
#include <vector>

#include "bench/peers/libraries.h"

namespace peers {
namespace {

// igraph works in doubles; integer sums up to 2^53 stay exact.
checksum row_checksum(const igraph_matrix_t& distances, double limit) {
    checksum sum;
    const igraph_integer_t columns = igraph_matrix_ncol(&distances);
    for (igraph_integer_t j = 0; j < columns; ++j) {
        // Row 0 holds the single source's distances. A column counts only if it is finite and
        // within the limit, so unreached vertices, which igraph leaves infinite, drop out. With
        // the HUGE_VAL limit of a full search, every finite value passes.
        const double d = MATRIX(distances, 0, j);
        if (std::isfinite(d) && d <= limit) sum.add(static_cast<int64_t>(d));
    }
    return sum;
}

checksum full_search(const igraph_t& g, const igraph_vector_t& weights, igraph_integer_t source,
                     igraph_matrix_t& distances, stopwatch* clock) {
    if (clock != nullptr) clock->start();
    // Each call resizes the shared matrix to one row for the single source. Only this call sits
    // between start and stop; the checksum scan runs after the clock stops.
    igraph_distances_dijkstra(&g, &distances, igraph_vss_1(source), igraph_vss_all(), &weights, IGRAPH_OUT);
    if (clock != nullptr) clock->stop();
    return row_checksum(distances, HUGE_VAL);
}

// Keeps the weights of the edges that `keep` marks, in order: igraph keeps
// the remaining edges in their order when it deletes some.
void filter_weights(igraph_vector_t& weights, const std::vector<char>& keep) {
    // Compacts in place. The write index never passes the read index i, so each weight is read
    // before it can be overwritten. keep needs one entry per current weight. Example: weights
    // {5,7,9} with keep {1,0,1} become {5,9}.
    igraph_integer_t kept = 0;
    for (size_t i = 0; i < keep.size(); ++i) {
        if (keep[i] != 0) VECTOR(weights)[kept++] = VECTOR(weights)[static_cast<igraph_integer_t>(i)];
    }
    // Shrinks the vector to the survivors, so its length again equals the edge count.
    igraph_vector_resize(&weights, kept);
}

}  // namespace

report run_igraph(const workload& w) {
    report r;
    r.ran = true;
    igraph_vector_int_t ends;
    // Flat list of endpoint pairs, from then to for each arc, in the layout igraph_create reads.
    // It is filled before the probes start, so neither its time nor its memory is charged to the
    // build.
    igraph_vector_int_init(&ends, static_cast<igraph_integer_t>(2 * w.arcs.size()));
    for (size_t i = 0; i < w.arcs.size(); ++i) {
        VECTOR(ends)[2 * i] = w.arcs[i].from;
        VECTOR(ends)[2 * i + 1] = w.arcs[i].to;
    }
    memory_probe memory;
    memory.start();
    stopwatch build;
    build.start();
    igraph_t g;
    // The vertex count is passed explicitly, so vertices with no arcs still exist and vertex ids
    // 0..node_count-1 match the workload's indices.
    igraph_create(&g, &ends, w.node_count, IGRAPH_DIRECTED);
    igraph_vector_t weights;
    // Weight i belongs to edge i, because igraph_create numbers edges in the order of the pairs.
    igraph_vector_init(&weights, static_cast<igraph_integer_t>(w.arcs.size()));
    for (size_t i = 0; i < w.arcs.size(); ++i)
        VECTOR(weights)[static_cast<igraph_integer_t>(i)] = static_cast<double>(w.arcs[i].cost);
    build.stop();
    memory.stop(r);
    r.build_ms = build.ms();
    std::snprintf(r.note, sizeof r.note, "(c) one igraph_create call");
    igraph_vector_int_destroy(&ends);

    igraph_matrix_t distances;
    // An empty matrix shared by every search; each Dijkstra call sizes it.
    igraph_matrix_init(&distances, 0, 0);
    if (w.full_work) {
        stopwatch clock(true);
        for (uint32_t s : w.sources) {
            // Each call starts and stops the shared clock around its Dijkstra run, and the clock's
            // ms() is read once after the loop.
            const checksum one = full_search(g, weights, s, distances, &clock);
            r.full.cost_sum += one.cost_sum;
            r.full.reached += one.reached;
        }
        r.full_ms = clock.ms();
    }
    {
        stopwatch clock(true);
        for (size_t i = 0; i < w.limited_sources.size(); ++i) {
            // The limit is converted because igraph compares path lengths and cutoffs as doubles.
            const double limit = static_cast<double>(w.limits[i]);
            clock.start();
            // row_checksum filters by the same limit again, so the sum counts exactly the vertices
            // whose distance is within the limit.
            igraph_distances_dijkstra_cutoff(&g, &distances, igraph_vss_1(w.limited_sources[i]), igraph_vss_all(),
                                             &weights, IGRAPH_OUT, limit);
            clock.stop();
            const checksum one = row_checksum(distances, limit);
            r.limited.cost_sum += one.cost_sum;
            r.limited.reached += one.reached;
        }
        r.limited_ms = clock.ms();
    }

    if (w.full_work) {
        r.removes = true;
        // What the caller knows before deleting: the edge identifiers, and
        // which weights survive each deletion.
        std::vector<char> keep_after_links(w.arcs.size(), 1);
        igraph_vector_int_t doomed;
        igraph_vector_int_init(&doomed, 0);
        // A link is one arc, or two when second is set. Every arc of a removed link is queued for
        // deletion and cleared in keep_after_links, which is indexed by the original edge ids.
        for (uint32_t l : w.removed_links) {
            keep_after_links[w.links[l].first] = 0;
            igraph_vector_int_push_back(&doomed, w.links[l].first);
            if (w.links[l].second >= 0) {
                keep_after_links[static_cast<uint32_t>(w.links[l].second)] = 0;
                igraph_vector_int_push_back(&doomed, w.links[l].second);
            }
        }
        std::vector<char> gone(w.node_count, 0);
        for (uint32_t v : w.removed_nodes) gone[v] = 1;
        std::vector<char> keep_after_nodes;
        // Deleting a vertex also deletes its incident edges, so an edge keeps its weight only if
        // neither endpoint is removed. This vector is indexed by edge ids as they stand after the
        // link deletion, which is why edges already deleted are skipped.
        for (size_t i = 0; i < w.arcs.size(); ++i) {
            if (keep_after_links[i] == 0) continue;
            keep_after_nodes.push_back(gone[w.arcs[i].from] == 0 && gone[w.arcs[i].to] == 0 ? 1 : 0);
        }
        igraph_vector_int_t doomed_nodes;
        igraph_vector_int_init(&doomed_nodes, 0);
        for (uint32_t v : w.removed_nodes) igraph_vector_int_push_back(&doomed_nodes, v);

        step_meter clock;
        clock.start();
        // The edge deletion and the weight filter are timed together, and they must run in this
        // order so that weight i stays with edge i.
        igraph_delete_edges(&g, igraph_ess_vector(&doomed));
        filter_weights(weights, keep_after_links);
        clock.stop();
        r.remove_links_ms = clock.ms();
        r.remove_links_faults = clock.faults();
        // An untimed check search on the graph without the links.
        r.after_links = full_search(g, weights, w.check_source, distances, nullptr);

        step_meter node_clock;
        node_clock.start();
        igraph_delete_vertices(&g, igraph_vss_vector(&doomed_nodes));
        filter_weights(weights, keep_after_nodes);
        node_clock.stop();
        r.remove_nodes_ms = node_clock.ms();
        r.remove_nodes_faults = node_clock.faults();
        // The remaining vertices were renumbered densely, in order.
        igraph_integer_t source = w.check_source;
        // Each removed vertex below the source shifts it down by one. Example: source 10 with
        // removed {3, 7, 12} becomes 8.
        for (uint32_t v : w.removed_nodes) source -= v < w.check_source ? 1 : 0;
        r.after_nodes = full_search(g, weights, source, distances, nullptr);
        igraph_vector_int_destroy(&doomed);
        igraph_vector_int_destroy(&doomed_nodes);
    }
    igraph_matrix_destroy(&distances);
    igraph_vector_destroy(&weights);
    igraph_destroy(&g);
    return r;
}

}  // namespace peers
