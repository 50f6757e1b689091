#include "node_locator.h"

#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

// Boost 1.74's geometry headers include a few headers that Boost itself has
// since deprecated; without this GCC prints a note for each in every build.
#define BOOST_ALLOW_DEPRECATED_HEADERS
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

namespace graph_route {
namespace {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

// Points on the sphere, so that "nearest" means nearest along the earth's
// surface, as the distances the host prints do, also near the poles and
// across the antimeridian.
using sphere_point = bg::model::point<double, 2, bg::cs::spherical_equatorial<bg::degree>>;
using entry = std::pair<sphere_point, uint32_t>;

constexpr double kRadiansPerMicroDegree = M_PI / 180 / 1e6;

sphere_point to_sphere(micro_degrees p) { return sphere_point(double(p.x) / 1e6, double(p.y) / 1e6); }

}  // namespace

struct node_locator::index {
    bgi::rtree<entry, bgi::rstar<16>> tree;
};

double great_circle_metres(micro_degrees a, micro_degrees b) {
    const double lat_a = double(a.y) * kRadiansPerMicroDegree;
    const double lat_b = double(b.y) * kRadiansPerMicroDegree;
    const double half_lat = (lat_b - lat_a) / 2;
    const double half_lon = double(b.x - a.x) * kRadiansPerMicroDegree / 2;
    const double h = std::sin(half_lat) * std::sin(half_lat) +
                     std::cos(lat_a) * std::cos(lat_b) * std::sin(half_lon) * std::sin(half_lon);
    return 2 * kEarthRadiusMetres * std::asin(std::sqrt(std::min(1.0, h)));
}

bool parse_lon_lat(const std::string& text, const char* what, micro_degrees& point, std::string& message) {
    const auto refuse = [&](const std::string& why) {
        message = std::string(what) + " wants LON,LAT in degrees (e.g. 13.53,52.43), got '" + text + "'" + why;
        return false;
    };
    const size_t comma = text.find(',');
    if (comma == std::string::npos) return refuse("");
    const std::string lon_text = text.substr(0, comma);
    const std::string lat_text = text.substr(comma + 1);
    double lon = 0;
    double lat = 0;
    for (const auto& [part, value] : {std::pair{&lon_text, &lon}, std::pair{&lat_text, &lat}}) {
        char* end = nullptr;
        *value = std::strtod(part->c_str(), &end);
        // strtod skips leading blanks and reads "nan" and "inf"; neither is
        // a place.
        if (part->empty() || part->front() == ' ' || end != part->c_str() + part->size() || !std::isfinite(*value)) {
            return refuse("");
        }
    }
    if (lon < -180 || lon > 180) return refuse(": the longitude is not within -180..180");
    if (lat < -90 || lat > 90) return refuse(": the latitude is not within -90..90");
    point.x = std::llround(lon * 1e6);
    point.y = std::llround(lat * 1e6);
    return true;
}

std::string micro_degrees_text(int64_t value) {
    const uint64_t magnitude = value < 0 ? uint64_t(-value) : uint64_t(value);
    char text[32];
    std::snprintf(text, sizeof text, "%s%llu.%06llu", value < 0 ? "-" : "", (unsigned long long)(magnitude / 1000000),
                  (unsigned long long)(magnitude % 1000000));
    return text;
}

node_locator::node_locator(const road_network& network) : index_(std::make_unique<index>()) {
    std::vector<entry> entries;
    entries.reserve(network.node_count);
    bool first = true;
    for (uint32_t id = 1; id < network.has_coordinate.size(); ++id) {
        if (!network.has_coordinate[id]) continue;
        const micro_degrees p{network.x[id], network.y[id]};
        entries.emplace_back(to_sphere(p), id);
        if (first) low_ = high_ = p;
        first = false;
        low_.x = std::min(low_.x, p.x);
        low_.y = std::min(low_.y, p.y);
        high_.x = std::max(high_.x, p.x);
        high_.y = std::max(high_.y, p.y);
    }
    // The range constructor packs the tree in one go, far quicker than
    // inserting node by node and with better-shaped boxes.
    index_->tree = bgi::rtree<entry, bgi::rstar<16>>(entries.begin(), entries.end());
}

node_locator::~node_locator() = default;

bool node_locator::covers(micro_degrees point, double margin_metres, const char* what, std::string& message) const {
    // The margin in degrees: a degree of latitude is ~111 km everywhere, one
    // of longitude shrinks with the cosine of the latitude. The box is a
    // plain longitude range: the data sets do not straddle the antimeridian.
    const double metres_per_degree = kEarthRadiusMetres * M_PI / 180;
    const double widest_latitude = std::max(std::abs(double(low_.y)), std::abs(double(high_.y))) / 1e6;
    const double lat_margin = margin_metres / metres_per_degree * 1e6;
    const double lon_margin =
        margin_metres / (metres_per_degree * std::max(0.01, std::cos(widest_latitude * M_PI / 180))) * 1e6;
    if (!index_->tree.empty() && double(point.x) >= double(low_.x) - lon_margin &&
        double(point.x) <= double(high_.x) + lon_margin && double(point.y) >= double(low_.y) - lat_margin &&
        double(point.y) <= double(high_.y) + lat_margin) {
        return true;
    }
    message = std::string(what) + " " + micro_degrees_text(point.x) + "," + micro_degrees_text(point.y) +
              " lies outside the network, which covers longitude " + micro_degrees_text(low_.x) + " to " +
              micro_degrees_text(high_.x) + " and latitude " + micro_degrees_text(low_.y) + " to " +
              micro_degrees_text(high_.y) + " (give or take " + std::to_string(int(margin_metres)) + " m)";
    return false;
}

uint32_t node_locator::nearest(micro_degrees point) const {
    std::vector<entry> found;
    index_->tree.query(bgi::nearest(to_sphere(point), 1), std::back_inserter(found));
    return found.empty() ? 0 : found.front().second;
}

}  // namespace graph_route
