// graph_route: a sample host that routes on a real road network.
//
// It does what a host engine does: it builds the engine core (command
// options, reactor) into itself, registers its own options, creates the
// shared context, loads the graph plug-in and the task library through the
// reactor's loader (which starts the plug-in, adopts its options into the
// shared registry and parses the command line there), resolves the graph
// functions by name, and then reads a DIMACS road network, builds the graph
// in batches and runs the queries the command line asks for.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/shared_context.h"
#include "core/command_option/command_option.h"
#include "core/reactor/reactor_library.h"
#include "graph_api.h"
#include "road_network.h"
#include "router.h"
#include "svg_writer.h"

namespace {

// The host's options. Short names avoid the library's c, f, o and t.
command_option_t graph_option({.short_name = 'g',
                               .name = "graph",
                               .description = "Road network arcs, DIMACS .gr file",
                               .arity = COMMAND_OPTION_ARITY_ONE,
                               .value_type = COMMAND_OPTION_TYPE_TEXT},
                              COMMAND_OPTION_SITE);
command_option_t coords_option({.short_name = 'k',
                                .name = "coords",
                                .description = "Node coordinates, DIMACS .co file",
                                .arity = COMMAND_OPTION_ARITY_ONE,
                                .value_type = COMMAND_OPTION_TYPE_TEXT},
                               COMMAND_OPTION_SITE);
command_option_t types_option({.short_name = 'y',
                               .name = "types",
                               .description = "Road class of every arc, one word per line",
                               .arity = COMMAND_OPTION_ARITY_ONE,
                               .value_type = COMMAND_OPTION_TYPE_TEXT},
                              COMMAND_OPTION_SITE);
command_option_t from_option({.short_name = 's',
                              .name = "from",
                              .description = "Start node id(s); several search from all at once",
                              .arity = COMMAND_OPTION_ARITY_MANY,
                              .value_type = COMMAND_OPTION_TYPE_UINT},
                             COMMAND_OPTION_SITE);
command_option_t to_option({.short_name = 'd',
                            .name = "to",
                            .description = "Target node id",
                            .arity = COMMAND_OPTION_ARITY_ONE,
                            .value_type = COMMAND_OPTION_TYPE_UINT},
                           COMMAND_OPTION_SITE);
command_option_t max_cost_option({.short_name = 'm',
                                  .name = "max-cost",
                                  .description = "Cost limit of the search (0: none)",
                                  .arity = COMMAND_OPTION_ARITY_ONE,
                                  .value_type = COMMAND_OPTION_TYPE_INT},
                                 COMMAND_OPTION_SITE);
command_option_t avoid_option({.short_name = 'a',
                               .name = "avoid",
                               .description = "Road classes never to use",
                               .arity = COMMAND_OPTION_ARITY_MANY,
                               .value_type = COMMAND_OPTION_TYPE_TEXT},
                              COMMAND_OPTION_SITE);
command_option_t scale_option({.name = "scale",
                               .description = "Cost factor of a road class, CLASS=FACTOR",
                               .arity = COMMAND_OPTION_ARITY_MANY,
                               .value_type = COMMAND_OPTION_TYPE_TEXT},
                              COMMAND_OPTION_SITE);
command_option_t reverse_option({.short_name = 'r',
                                 .name = "reverse",
                                 .description = "Search against the arcs: routes from --to to --from"},
                                COMMAND_OPTION_SITE);
command_option_t svg_option({.name = "svg",
                             .description = "Write the network, the reached nodes and the route as SVG",
                             .arity = COMMAND_OPTION_ARITY_ONE,
                             .value_type = COMMAND_OPTION_TYPE_TEXT},
                            COMMAND_OPTION_SITE);
command_option_t help_option({.short_name = 'h', .name = "help", .description = "Print the options and exit"},
                             COMMAND_OPTION_SITE);

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "graph_route: %s\n", message.c_str());
    std::exit(1);
}

std::string text_option(const command_option_t& option) {
    const char* text = nullptr;
    return option.get_cstring(text) && text != nullptr ? std::string(text) : std::string();
}

// Node ids come from the command line as text: refuse anything but a plain
// number within the network, rather than reading "abc" as node 0.
uint32_t node_id_at(const command_option_t& option, uint32_t index, uint32_t node_count, const char* what) {
    const char* text = option.value_at(index).c_str();
    uint64_t value = 0;
    const char* p = text;
    for (; *p >= '0' && *p <= '9' && value <= UINT32_MAX; ++p) value = value * 10 + static_cast<uint64_t>(*p - '0');
    if (p == text || *p != '\0') fail(std::string(what) + " '" + text + "' is not a node id");
    if (value == 0 || value > node_count) {
        fail(std::string(what) + " node " + text + " is not in the network (ids 1.." + std::to_string(node_count) +
             ")");
    }
    return static_cast<uint32_t>(value);
}

void load_network(graph_route::road_network& network) {
    const std::string gr = text_option(graph_option);
    if (gr.empty()) fail("no road network given: --graph FILE.gr (see --help)");
    std::string text;
    graph_route::parse_result result = graph_route::read_file(gr, text);
    if (result.ok) result = graph_route::parse_arcs(text, gr, network);
    if (!result.ok) fail(result.message);
    const std::string co = text_option(coords_option);
    if (!co.empty()) {
        result = graph_route::read_file(co, text);
        if (result.ok) result = graph_route::parse_coordinates(text, co, network);
        if (!result.ok) fail(result.message);
    }
    const std::string types = text_option(types_option);
    if (!types.empty()) {
        result = graph_route::read_file(types, text);
        if (result.ok) result = graph_route::parse_types(text, types, network);
        if (!result.ok) fail(result.message);
    }
}

// Per-class factors in 16.16 fixed point; "--avoid C" is factor 0.
std::vector<int64_t> class_scales(const graph_route::road_network& network, bool& any) {
    std::vector<int64_t> scale(256, 65536);
    any = false;
    auto class_index = [&](const std::string& name) -> size_t {
        for (size_t i = 1; i < network.class_names.size(); ++i) {
            if (network.class_names[i] == name) return i;
        }
        fail("road class '" + name + "' does not occur in the network" +
             (network.class_names.size() <= 1 ? std::string(" (no --types file given)") : std::string()));
    };
    for (uint32_t i = 0; i < avoid_option.value_count(); ++i) {
        scale[class_index(avoid_option.value_at(i).c_str())] = 0;
        any = true;
    }
    for (uint32_t i = 0; i < scale_option.value_count(); ++i) {
        const std::string entry = scale_option.value_at(i).c_str();
        const size_t equals = entry.find('=');
        char* end = nullptr;
        const double factor = equals == std::string::npos ? -1 : std::strtod(entry.c_str() + equals + 1, &end);
        // The largest factor is part of the bound on arc weights that keeps
        // route costs exact (graph_route::largest_exact_weight).
        if (equals == std::string::npos || end == entry.c_str() + equals + 1 || *end != '\0' || !(factor >= 0) ||
            factor > static_cast<double>(graph_route::kLargestClassFactor)) {
            fail("--scale wants CLASS=FACTOR with a factor from 0 to " +
                 std::to_string(graph_route::kLargestClassFactor) + ", got '" + entry + "'");
        }
        scale[class_index(entry.substr(0, equals))] = static_cast<int64_t>(factor * 65536 + 0.5);
        any = true;
    }
    return scale;
}

}  // namespace

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    // The shared context: the host owns it and the re-entrant lock that
    // guards the one option registry of the process.
    static shared_context_t context{};
    context.option_lock = thread_mutex_create();
    context.parse_command_line = 1;
    shared_context = &context;

    // Loading the plug-in starts it: it adopts its options into ours and
    // parses the process command line leniently (the host's options are in
    // the same registry by then, so they get their values too).
    reactor::reactor_library_list libraries{};
    if (reactor::reactor_library_load(&libraries, "graph", 0) == 0 ||
        reactor::reactor_library_load(&libraries, "task", 0) == 0) {
        fail("cannot load the graph plug-in or the task library (libgraph.so, libtask.so)");
    }
    // A second, strict parse names any option that nobody registered.
    int32_t count = 0;
    char** vector = nullptr;
    sys_get_argc_argv(&count, &vector);
    command_option_parse_command_line(count > 0 ? count - 1 : 0, vector + (count > 0 ? 1 : 0), 0);

    if (help_option.is_set()) {
        std::printf("graph_route: cheapest routes on a DIMACS road network\n");
        command_option_print_available();
        reactor::reactor_library_unload_all(&libraries);
        return 0;
    }

    graph_route::graph_api api;
    std::string missing;
    if (!graph_route::resolve_graph_api(&libraries, api, missing)) fail("the plug-in lacks " + missing);

    // Checked before any file is read: a picture that cannot be drawn must
    // not cost a whole load and search first.
    const std::string svg = text_option(svg_option);
    if (!svg.empty() && text_option(coords_option).empty()) fail("--svg needs coordinates (--coords FILE.co)");

    graph_route::road_network network;
    load_network(network);
    if (!from_option.is_set()) fail("no start node given: --from ID (see --help)");

    graph_route::route_request request;
    for (uint32_t i = 0; i < from_option.value_count(); ++i) {
        request.starts.push_back(node_id_at(from_option, i, network.node_count, "--from"));
    }
    if (to_option.is_set()) request.target = node_id_at(to_option, 0, network.node_count, "--to");
    int64_t max_cost = 0;
    if (max_cost_option.is_set()) {
        uint8_t status = 0;
        max_cost = sys_atoi(max_cost_option.value_at(0).c_str(), 10, &status);
        if (status != SYS_CONVERT_OK) fail("--max-cost wants a whole number");
    }
    request.max_cost = max_cost;
    request.reverse = reverse_option.is_set();
    bool scaled = false;
    request.type_scale = class_scales(network, scaled);
    request.use_type_scale = scaled;

    // The picture's file is opened once every input is known to be good (so
    // a bad input leaves no empty picture behind) and before the graph is
    // built and searched (so an unwritable path costs neither).
    FILE* svg_file = nullptr;
    if (!svg.empty()) {
        std::string message;
        svg_file = graph_route::open_svg(svg, message);
        if (svg_file == nullptr) fail(message);
    }

    graph_route::router router(api);
    router.build(network, /*show_progress=*/true);
    const graph_route::route_answer answer = router.route(request);
    graph_route::print_answer(network, request, answer, stdout);

    if (svg_file != nullptr) {
        graph_route::svg_picture picture;
        picture.network = &network;
        picture.reached_cost = answer.reached_cost;
        picture.route = answer.route;
        std::string message;
        if (!graph_route::write_svg(picture, svg_file, svg, message)) fail(message);
        std::fprintf(stderr, "graph_route: wrote %s\n", svg.c_str());
    }
    router.release();
    reactor::reactor_library_unload_all(&libraries);
    thread_mutex_destroy(context.option_lock);
    return 0;
}
