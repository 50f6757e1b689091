/*
 * Loads the arc file a run names, then the coordinate and road-class files when given, into one
 * road_network, ending the run on the first file that cannot be read or parsed.
 */
#include "network_files.h"

#include <string>

#include "fail.h"

namespace graph_route {

void load_network(const run_options& options, road_network& network) {
    const std::string& gr = options.graph_file;
    if (gr.empty()) fail("no road network given: --graph FILE.gr (see --help)");
    std::string text;
    parse_result result = read_file(gr, text);
    // Arcs come first because the coordinate and class parsers check against the node count and
    // arc count this step sets.
    if (result.ok) result = parse_arcs(text, gr, network);
    if (!result.ok) fail(result.message);
    const std::string& co = options.coords_file;
    if (!co.empty()) {
        result = read_file(co, text);
        if (result.ok) result = parse_coordinates(text, co, network);
        if (!result.ok) fail(result.message);
    }
    const std::string& types = options.types_file;
    if (!types.empty()) {
        result = read_file(types, text);
        if (result.ok) result = parse_types(text, types, network);
        if (!result.ok) fail(result.message);
    }
}

}  // namespace graph_route
