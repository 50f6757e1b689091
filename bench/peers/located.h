// Graphs whose nodes have a place, for the route comparison: the arcs as the
// other comparisons share them, each node's coordinates, and a lower bound on
// the cost between two nodes drawn from those coordinates.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/peers/workload.h"

namespace peers {

struct located_graph {
    workload w;
    // Integer coordinates: planar units, or for a map longitude and latitude
    // in millionths of a degree (DIMACS .co).
    std::vector<int64_t> x;
    std::vector<int64_t> y;
    bool on_sphere = false;
};

// N points uniform in a square of side `side`, each joined both ways to its 3
// nearest neighbours by arcs costing the distance rounded up, the pairs met
// twice joined once, and only the largest connected part kept. Nodes are
// numbered along a Z-order curve over the square.
located_graph make_road_like(uint32_t points, uint64_t seed, int64_t side = 10000000);
// A side x side grid from make_grid, each node at its column and row.
located_graph make_located_grid(uint32_t side, uint64_t seed);
// A DIMACS .gr file with its .co file (longitude, latitude x 1e6).
located_graph read_located_dimacs(const std::string& gr, const std::string& co, const std::string& name);
// Writes PREFIX.gr and PREFIX.co; false with errno set when a file fails.
bool write_located_dimacs(const located_graph& g, const std::string& prefix, const std::string& comment);

// cost(v, t) >= floor(factor * distance(v, t)) for every pair: the factor is
// the smallest cost / distance over the arcs, so the bound holds along every
// path and, the distance obeying the triangle inequality, for the path's ends.
// Rounded coordinates can make an arc shorter in cost than its ends lie
// apart, so the factor is measured, never assumed to be 1.
class coordinate_bound {
  public:
    explicit coordinate_bound(const located_graph& g);
    double factor() const { return factor_; }
    // Straight-line or great-circle distance, in the units of the costs
    // before the factor (metres on a sphere).
    double distance(uint32_t a, uint32_t b) const;
    int64_t operator()(uint32_t v, uint32_t t) const;

  private:
    bool on_sphere_;
    std::vector<double> px_, py_, pz_;  // planar x, y, or unit vectors on the sphere
    double factor_ = 0;
};

}  // namespace peers
