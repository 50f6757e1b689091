/*
 * Runs one route through the router and prints it to standard output: the network, the located
 * text, the method setup and the answer. A plug-in fallback gets a note on standard error. An SVG
 * picture or a GeoJSON route is written only when its output file is open.
 */
#include "route_mode.h"

#include <cstdio>
#include <string>

#include "fail.h"
#include "geojson_writer.h"
#include "svg_writer.h"

namespace graph_route {

void run_route(router& router, const road_network& network, const run_plan& plan, const method_setup& setup,
               const run_options& options, const output_files& files) {
    const route_request& request = plan.request;
    std::string message;
    route_answer answer;
    // router::route fills the answer with DIMACS ids; when it returns false, message holds the
    // reason.
    if (!router.route(request, answer, message)) fail(message);
    // A fallback means the plug-in searched with a method other than the one asked for;
    // method_used names the method it actually used.
    if (answer.fallback != GRAPH_GRAPH_FALLBACK_NONE) {
        std::fprintf(stderr, "graph_route: note: the route was searched with %s instead: %s\n",
                     method_used_name(answer.method_used), fallback_name(answer.fallback, request.method));
    }
    print_network(network, router.build_milliseconds(), stdout);
    std::fputs(plan.located.c_str(), stdout);
    print_setup(setup, stdout);
    print_answer(request, answer, stdout);

    // The picture only points at network, so network must outlive write_svg.
    if (files.svg != nullptr) {
        svg_picture picture;
        picture.network = &network;
        picture.reached_cost = answer.reached_cost;
        // route stays empty without a reached target; reached_cost is -1 for nodes the search
        // never reached.
        picture.route = answer.route;
        picture.starts = request.starts;
        picture.target = request.target;
        picture.method = method_used_name(answer.method_used);
        picture.settled = answer.settled;
        if (!write_svg(picture, files.svg, options.svg_file, message)) fail(message);
        std::fprintf(stderr, "graph_route: wrote %s\n", options.svg_file.c_str());
    }
    // The GeoJSON carries only the route with its cost and hops, not the search's reach.
    if (files.geojson != nullptr) {
        geojson_route route;
        route.network = &network;
        route.route = answer.route;
        route.cost = answer.cost;
        route.hops = answer.hops;
        route.method = method_used_name(answer.method_used);
        if (!write_geojson(route, files.geojson, options.geojson_file, message)) fail(message);
        std::fprintf(stderr, "graph_route: wrote %s\n", options.geojson_file.c_str());
    }
}

}  // namespace graph_route
