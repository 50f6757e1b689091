/*
 * Draws a route answer as an SVG map of the network. projection fits the nodes' coordinates to a
 * canvas 1000 units wide, and write_svg then paints in order: grey roads, the reached nodes shaded
 * by cost, the route as a polyline, the start and target markers, and the legend last so it lies
 * on top. open_svg only opens the file. write_svg takes the stream and closes it on every path,
 * the early refusal included.
 */
#include "svg_writer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace graph_route {
namespace {

// min_x and max_y are the map's top-left corner in micro-degrees, x_scale is the cosine shrink and
// scale is canvas units per micro-degree. width is fixed and height follows from the fit.
struct projection {
    double min_x = 0, max_y = 0, x_scale = 1, scale = 1;
    double width = 1000, height = 1000;

    // Longitude and latitude are in millionths of a degree; shrinking x by
    // the cosine of the latitude keeps the map's proportions.
    void fit(const road_network& network) {
        // These start past any real coordinate, so the first node that has one sets all four
        // bounds.
        double min_x_seen = 1e18, max_x_seen = -1e18, min_y_seen = 1e18, max_y_seen = -1e18;
        for (uint32_t id = 1; id <= network.node_count; ++id) {
            if (!network.has_coordinate[id]) continue;
            min_x_seen = std::min(min_x_seen, double(network.x[id]));
            max_x_seen = std::max(max_x_seen, double(network.x[id]));
            min_y_seen = std::min(min_y_seen, double(network.y[id]));
            max_y_seen = std::max(max_y_seen, double(network.y[id]));
        }
        // With no node placed, the defaults stay: a 1000 by 1000 canvas at scale 1.
        if (min_x_seen > max_x_seen) return;
        const double mid_latitude = (min_y_seen + max_y_seen) / 2 / 1e6;
        x_scale = std::cos(mid_latitude * M_PI / 180);
        min_x = min_x_seen;
        max_y = max_y_seen;
        // Flooring each span at 1 avoids dividing by zero when every node shares one point, as
        // with a single node.
        const double span_x = std::max(1.0, (max_x_seen - min_x_seen) * x_scale);
        const double span_y = std::max(1.0, max_y_seen - min_y_seen);
        scale = width / span_x;
        // Both axes share one scale. A span_x of 2,000,000 gives a scale of 0.0005, so a span_y of
        // 1,000,000 yields a height of 500.
        height = std::ceil(span_y * scale);
    }
    double px(int32_t x) const { return (x - min_x) * x_scale * scale; }
    // SVG y grows downward, so y is measured down from the northernmost node.
    double py(int32_t y) const { return (max_y - y) * scale; }
};

// Cheap to expensive: green through yellow to red.
void cost_colour(double t, char* out, size_t size) {
    // t 0 gives #00c830, t 0.5 gives #ffc830 and t 1 gives #ff0030: red rises over the first half,
    // then green falls over the second.
    t = std::clamp(t, 0.0, 1.0);
    const int red = t < 0.5 ? int(510 * t) : 255;
    const int green = t < 0.5 ? 200 : int(200 * (1 - t) * 2);
    std::snprintf(out, size, "#%02x%02x30", red, green);
}

constexpr const char* kRoadColour = "#c8c8c8";
constexpr const char* kRouteColour = "#1f3fbf";
constexpr const char* kStartColour = "#1a9641";
constexpr const char* kTargetColour = "#d7191c";

// Say what every mark means, in a box at the top left: roads, the nodes the
// search reached from cheap to dear, the route, the starts and the target.
void write_legend(const svg_picture& picture, FILE* out) {
    // The box height of 26 + 6 * 20 = 146 holds the title and six rows of 20 units.
    const int rows = 6;
    std::fprintf(out,
                 "<g id=\"legend\" font-family=\"sans-serif\" font-size=\"13\">\n"
                 "<rect x=\"8\" y=\"8\" width=\"380\" height=\"%d\" fill=\"white\" fill-opacity=\"0.9\" "
                 "stroke=\"#888\"/>\n",
                 26 + rows * 20);
    std::fprintf(out, "<text x=\"16\" y=\"27\" font-weight=\"bold\">%s, %llu nodes settled</text>\n",
                 picture.method.c_str(), (unsigned long long)picture.settled);
    // y is the centre of the current row's mark, and each label's baseline sits 4 units below it.
    double y = 48;
    auto label = [&](const char* text) { std::fprintf(out, "<text x=\"52\" y=\"%.0f\">%s</text>\n", y + 4, text); };
    std::fprintf(out, "<line x1=\"16\" y1=\"%.0f\" x2=\"42\" y2=\"%.0f\" stroke=\"%s\" stroke-width=\"2\"/>\n", y, y,
                 kRoadColour);
    label("road");
    y += 20;
    char colour[16];
    // Three sample dots at t 0, 0.5 and 1 show the shading's range.
    for (int i = 0; i < 3; ++i) {
        cost_colour(i / 2.0, colour, sizeof colour);
        std::fprintf(out, "<circle cx=\"%d\" cy=\"%.0f\" r=\"3\" fill=\"%s\"/>\n", 18 + i * 11, y, colour);
    }
    label("node the search reached, cheap to dear");
    y += 20;
    std::fprintf(out, "<line x1=\"16\" y1=\"%.0f\" x2=\"42\" y2=\"%.0f\" stroke=\"%s\" stroke-width=\"3\"/>\n", y, y,
                 kRouteColour);
    label(picture.route.size() > 1 ? "route" : "route (none found)");
    y += 20;
    std::fprintf(out, "<circle cx=\"29\" cy=\"%.0f\" r=\"6\" fill=\"%s\"/>\n", y, kStartColour);
    label(picture.starts.size() > 1 ? "starts" : "start");
    y += 20;
    std::fprintf(out, "<circle cx=\"29\" cy=\"%.0f\" r=\"6\" fill=\"%s\"/>\n", y, kTargetColour);
    label(picture.target != 0 ? "target" : "target (none given)");
    y += 20;
    // Only costs of 0 or more count, since -1 marks an unreached node.
    std::fprintf(out,
                 "<text x=\"16\" y=\"%.0f\" fill=\"#555\">%zu nodes shaded: those with a record after the run</text>\n",
                 y + 4,
                 static_cast<size_t>(std::count_if(picture.reached_cost.begin(), picture.reached_cost.end(),
                                                   [](int64_t cost) { return cost >= 0; })));
    std::fprintf(out, "</g>\n");
}

}  // namespace

FILE* open_svg(const std::string& file_name, std::string& message) {
    FILE* out = std::fopen(file_name.c_str(), "w");
    // errno still holds fopen's reason here because nothing has run since.
    if (out == nullptr) message = file_name + ": cannot write: " + std::strerror(errno);
    return out;
}

bool write_svg(const svg_picture& picture, FILE* out, const std::string& file_name, std::string& message) {
    const road_network& network = *picture.network;
    // The stream is closed here as well, so the caller never closes it itself.
    if (network.has_coordinate.empty()) {
        std::fclose(out);
        message = "--svg needs coordinates (--coords)";
        return false;
    }
    projection view;
    view.fit(network);
    std::fprintf(out,
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\">\n"
                 "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n",
                 view.width, view.height, view.width, view.height);
    // The network. A two-way street is two arcs drawn over each other; the
    // file stays simple and the picture looks the same.
    std::fprintf(out, "<g stroke=\"%s\" stroke-width=\"0.6\">\n", kRoadColour);
    for (const arc& a : network.arcs) {
        if (!network.has_coordinate[a.from] || !network.has_coordinate[a.to]) continue;
        std::fprintf(out, "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>\n", view.px(network.x[a.from]),
                     view.py(network.y[a.from]), view.px(network.x[a.to]), view.py(network.y[a.to]));
    }
    std::fprintf(out, "</g>\n");

    // Starting at 1 keeps the divisor positive when nothing was reached or every cost is 0.
    int64_t max_cost = 1;
    for (const int64_t cost : picture.reached_cost) max_cost = std::max(max_cost, cost);
    std::fprintf(out, "<g id=\"reached\" stroke=\"none\">\n");
    char colour[16];
    // The loop is bounded by both the table and the network and skips the unused slot 0.
    for (uint32_t id = 1; id < picture.reached_cost.size() && id <= network.node_count; ++id) {
        if (picture.reached_cost[id] < 0 || !network.has_coordinate[id]) continue;
        cost_colour(double(picture.reached_cost[id]) / double(max_cost), colour, sizeof colour);
        std::fprintf(out, "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"1.4\" fill=\"%s\"/>\n", view.px(network.x[id]),
                     view.py(network.y[id]), colour);
    }
    std::fprintf(out, "</g>\n");

    // A line needs two points. Nodes without coordinates are left out, so the polyline joins their
    // neighbours directly.
    if (picture.route.size() > 1) {
        std::fprintf(out, "<polyline fill=\"none\" stroke=\"%s\" stroke-width=\"3\" points=\"", kRouteColour);
        for (const uint32_t id : picture.route) {
            if (network.has_coordinate[id])
                std::fprintf(out, "%.1f,%.1f ", view.px(network.x[id]), view.py(network.y[id]));
        }
        std::fprintf(out, "\"/>\n");
    }
    // Starts and target on top of the route, so both ends stay visible.
    auto marker = [&](uint32_t id, const char* fill) {
        // A target of 0 means none was given; ids outside the network or without coordinates get
        // no marker.
        if (id == 0 || id > network.node_count || !network.has_coordinate[id]) return;
        std::fprintf(out,
                     "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"6\" fill=\"%s\" stroke=\"white\" stroke-width=\"1.5\"/>\n",
                     view.px(network.x[id]), view.py(network.y[id]), fill);
    };
    for (const uint32_t id : picture.starts) marker(id, kStartColour);
    marker(picture.target, kTargetColour);
    write_legend(picture, out);
    std::fprintf(out, "</svg>\n");
    // The error flag is read before fclose, because the stream cannot be queried after it is
    // closed. fclose's own result catches a failure in the final flush.
    const bool failed = std::ferror(out) != 0;
    if (std::fclose(out) != 0 || failed) {
        message = file_name + ": write error";
        return false;
    }
    return true;
}

}  // namespace graph_route
