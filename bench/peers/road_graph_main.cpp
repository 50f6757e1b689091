// Writes the comparison's road-like graph as DIMACS files, for other tools:
//   road_graph [--nodes N] [--seed S] PREFIX    → PREFIX.gr and PREFIX.co
// The .co coordinates are planar units, not longitude and latitude: a bound
// from them is the straight-line distance, and every cost is that distance
// between its ends rounded up.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/peers/located.h"

int main(int argc, char** argv) {
    uint32_t nodes = 1000000;
    uint64_t seed = 7;  // the seed peers_routes draws its road graph from
    std::string prefix;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if ((flag == "--nodes" || flag == "--seed") && i + 1 < argc) {
            const unsigned long long value = std::strtoull(argv[++i], nullptr, 10);
            if (flag == "--nodes") {
                nodes = static_cast<uint32_t>(value);
            } else {
                seed = value;
            }
        } else if (prefix.empty() && flag.rfind("--", 0) != 0) {
            prefix = flag;
        } else {
            std::fprintf(stderr, "usage: road_graph [--nodes N] [--seed S] PREFIX\n");
            return 2;
        }
    }
    if (prefix.empty() || nodes < 2) {
        std::fprintf(stderr, "usage: road_graph [--nodes N] [--seed S] PREFIX\n");
        return 2;
    }
    const peers::located_graph g = peers::make_road_like(nodes, seed);
    const std::string comment = "road-like graph: " + std::to_string(nodes) + " points, seed " + std::to_string(seed) +
                                ", 3 nearest neighbours both ways, cost = planar distance rounded up; largest "
                                "connected part, " +
                                std::to_string(g.w.node_count) + " nodes";
    if (!peers::write_located_dimacs(g, prefix, comment)) {
        std::fprintf(stderr, "road_graph: cannot write %s.gr / .co: %s\n", prefix.c_str(), std::strerror(errno));
        return 1;
    }
    std::printf("%s.gr, %s.co: %u nodes, %zu arcs\n", prefix.c_str(), prefix.c_str(), g.w.node_count, g.w.arcs.size());
    return 0;
}
