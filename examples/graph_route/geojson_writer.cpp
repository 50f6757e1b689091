#include "geojson_writer.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "node_locator.h"

namespace graph_route {

FILE* open_geojson(const std::string& file_name, std::string& message) {
    FILE* out = std::fopen(file_name.c_str(), "w");
    if (out == nullptr) message = file_name + ": cannot write: " + std::strerror(errno);
    return out;
}

bool write_geojson(const geojson_route& route, FILE* out, const std::string& file_name, std::string& message) {
    const road_network& network = *route.network;
    // Positions are written from the integers of the .co file, digit for
    // digit, so they match the input exactly and never show as 1e-06.
    // Appended piece by piece: GCC 12 at -O3 misreports `"[" + text` here as
    // an overlapping memcpy (-Wrestrict), which fails the Release build.
    auto position = [&](uint32_t id) {
        std::string text(1, '[');
        text += micro_degrees_text(network.x[id]);
        text += ',';
        text += micro_degrees_text(network.y[id]);
        text += ']';
        return text;
    };
    std::fprintf(out, "{\"type\":\"FeatureCollection\",\"features\":[");
    if (!route.route.empty()) {
        // A LineString needs two positions: a route that starts at its
        // target is a Point.
        if (route.route.size() == 1) {
            std::fprintf(out, "{\"type\":\"Feature\",\"geometry\":{\"type\":\"Point\",\"coordinates\":%s},",
                         position(route.route.front()).c_str());
        } else {
            std::fprintf(out, "{\"type\":\"Feature\",\"geometry\":{\"type\":\"LineString\",\"coordinates\":[\n");
            for (size_t i = 0; i < route.route.size(); ++i) {
                std::fprintf(out, "%s%s", i == 0 ? "" : ",\n", position(route.route[i]).c_str());
            }
            std::fprintf(out, "]},");
        }
        std::fprintf(out,
                     "\n\"properties\":{\"from\":%u,\"to\":%u,\"cost\":%" PRId64 ",\"hops\":%u,\"method\":\"%s\"}}",
                     route.route.front(), route.route.back(), route.cost, route.hops, route.method.c_str());
    }
    std::fprintf(out, "]}\n");
    const bool failed = std::ferror(out) != 0;
    if (std::fclose(out) != 0 || failed) {
        message = file_name + ": write error";
        return false;
    }
    return true;
}

}  // namespace graph_route
