// The graphs and the work that every library in the comparison runs: the
// same arcs, the same sources, the same cost limits and the same removals,
// generated once per graph in the driver and shared by the forked children.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace peers {

struct arc {
    uint32_t from;
    uint32_t to;
    int64_t cost;
};

// A link is what this library may store as one edge: a pair of opposite arcs
// with the same cost (second >= 0), or a single arc (second == -1). Removing
// a link removes all of its arcs in every library.
struct link {
    uint32_t first;
    int32_t second;
};

struct workload {
    std::string name;
    uint32_t node_count = 0;
    std::vector<arc> arcs;  // sorted by `from`, then `to`
    // Out-arcs per node, as arc indexes: offsets[v] .. offsets[v + 1].
    std::vector<uint32_t> offsets;
    std::vector<link> links;
    uint64_t paired_links = 0;  // links that hold two arcs

    bool full_work = true;          // false: only the limited searches run
    std::vector<uint32_t> sources;  // full searches
    std::vector<uint32_t> limited_sources;
    std::vector<int64_t> limits;          // cost limit of each limited search
    double limited_reach = 0;             // nodes within the limit, on average
    std::vector<uint32_t> removed_links;  // the 10% of links taken out first
    std::vector<uint32_t> removed_nodes;  // then the 1% of nodes
    uint32_t check_source = 0;            // searched after each removal
};

workload make_grid(uint32_t side, uint64_t seed);
workload make_random(uint32_t nodes, uint64_t arcs, uint64_t seed);
// Reads a DIMACS shortest-path file ("p sp n m", "a u v w" lines).
workload read_dimacs(const std::string& path, const std::string& name);
// The first `nodes` nodes met by a breadth-first walk (arcs followed both
// ways) from node 0, with the arcs among them.
workload take_region(const workload& whole, uint32_t nodes, const std::string& name);

// The Gothenburg road network a program reads when given no --gothenburg
// FILE: DIR/gothenburg.gr when the build was configured with
// -DGRAPH_PEERS_DATA_DIR=DIR, else empty. The data lives outside this tree,
// wherever the machine keeps it, so the build knows of it only when told.
std::string default_gothenburg();
// True when the Gothenburg network at `path` can be read. Otherwise says on
// standard error, after `program`, to give it with --gothenburg FILE or to
// do `otherwise` (how that program runs without it), and returns false.
bool gothenburg_readable(const char* program, const std::string& path, const char* otherwise);

// Sorts the arcs, builds the offsets and links, and draws the sources,
// limits and removals from `seed`. `full_work` false skips what only the
// full-size graphs need.
void prepare(workload& w, uint64_t seed, bool full_work);

}  // namespace peers
