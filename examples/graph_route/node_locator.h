// Where a network's nodes lie: great-circle distances between DIMACS
// coordinates, the area the network covers, and the node nearest a point.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "road_network.h"

namespace graph_route {

// Mean earth radius, the one the data sets' weights were measured with.
constexpr double kEarthRadiusMetres = 6371008.8;

// A point in millionths of a degree, as DIMACS .co files give them.
struct micro_degrees {
    int64_t x = 0;  // longitude
    int64_t y = 0;  // latitude
};

// Haversine distance in metres.
double great_circle_metres(micro_degrees a, micro_degrees b);

// Reads "LON,LAT" in degrees (e.g. "13.53,52.43"); false with a message
// naming `what` when the text is not two finite numbers within the ranges
// of longitude and latitude.
bool parse_lon_lat(const std::string& text, const char* what, micro_degrees& point, std::string& message);

// Prints millionths of a degree as a decimal number, digit for digit.
std::string micro_degrees_text(int64_t value);

// The nodes of a network with coordinates in a spatial index (an R-tree on
// the sphere), for nearest-node look-ups.
class node_locator {
  public:
    explicit node_locator(const road_network& network);
    ~node_locator();
    node_locator(const node_locator&) = delete;
    node_locator& operator=(const node_locator&) = delete;

    // A point beyond the network's bounding box by more than `margin_metres`
    // would be matched to some far edge node: false, with a message that
    // names `what` and the area the network covers.
    bool covers(micro_degrees point, double margin_metres, const char* what, std::string& message) const;
    // The DIMACS id of the node nearest `point`; 0 for a network without
    // nodes.
    uint32_t nearest(micro_degrees point) const;

  private:
    struct index;
    std::unique_ptr<index> index_;
    micro_degrees low_{}, high_{};
};

}  // namespace graph_route
