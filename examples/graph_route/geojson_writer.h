// Writes a route as GeoJSON (RFC 7946), which map viewers open as they are.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "road_network.h"

namespace graph_route {

struct geojson_route {
    const road_network* network = nullptr;
    std::vector<uint32_t> route;  // DIMACS ids in travel order; empty when the target was not reached
    int64_t cost = 0;
    uint32_t hops = 0;
    std::string method;  // plain ASCII words, written as they are
};

// Opens `file_name` for writing before any work is spent on the route; null
// with a message when it cannot.
FILE* open_geojson(const std::string& file_name, std::string& message);
// Writes a FeatureCollection to `out` and closes it, also on failure: the
// route as a LineString of [longitude, latitude] positions (a Point when
// start and target are one node; no feature when there is no route), with
// from, to, cost, hops and method as properties. False with a message when
// the writing fails.
bool write_geojson(const geojson_route& route, FILE* out, const std::string& file_name, std::string& message);

}  // namespace graph_route
