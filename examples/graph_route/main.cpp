// graph_route: a sample host that routes on a real road network.
//
// It does what a host engine does: it builds the engine core (command
// options, reactor) into itself, registers its own options, creates the
// shared context, loads the graph plug-in and the task library through the
// reactor's loader (which starts the plug-in, adopts its options into the
// shared registry and parses the command line there), resolves the graph
// functions by name, and then reads a DIMACS road network, builds the graph
// in batches and runs the queries the command line asks for: a route with the
// fastest exact method by default, the full search's reach on request, or a
// batch of random routes that shows the speed on the user's own network.
//
// This file is the host's frame: it joins the plug-in and hands each part of
// the run to its own file: command_line (options and their checks),
// network_files, run_plan (ids, points and the request on the network),
// output_files, and one file for each kind of run (route_mode, pairs_mode,
// table_mode).
#include <string>

#include "command_line.h"
#include "core/base/shared_context.h"
#include "core/command_option/command_option.h"
#include "core/reactor/reactor_library.h"
#include "fail.h"
#include "graph_api.h"
#include "network_files.h"
#include "output_files.h"
#include "pairs_mode.h"
#include "road_network.h"
#include "route_mode.h"
#include "router.h"
#include "run_plan.h"
#include "table_mode.h"

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    using namespace graph_route;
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

    if (help_requested()) {
        print_help();
        reactor::reactor_library_unload_all(&libraries);
        return 0;
    }

    graph_api api;
    std::string missing;
    if (!resolve_graph_api(&libraries, api, missing)) fail("the plug-in lacks " + missing);

    const run_options options = read_run_options();
    road_network network;
    load_network(options, network);
    const run_plan plan = plan_run(options, network);
    const output_files files = open_output_files(options);

    router router(api);
    router.build(network, /*show_progress=*/true);
    method_setup setup;
    std::string message;
    if (!router.prepare(network, plan.request, setup, message, /*show_progress=*/true)) fail(message);

    switch (options.mode) {
        case run_mode::pairs:
            run_pairs(router, network, plan.request, setup, options.pairs, options.seed, options.threads,
                      options.change);
            break;
        case run_mode::table:
            run_table(router, network, plan.request, setup, plan.table_sources, plan.table_targets, options.threads,
                      files.csv, options.csv_file);
            break;
        case run_mode::route:
            run_route(router, network, plan, setup, options, files);
            break;
    }
    router.release();
    reactor::reactor_library_unload_all(&libraries);
    thread_mutex_destroy(context.option_lock);
    return 0;
}
