// The graph plug-in's functions, resolved by name through the reactor's
// loader: the host never links the plug-in.
#pragma once

#include <string>

#include "core/reactor/reactor_library.h"
#include "graph/graph.h"

namespace graph_route {

// One function pointer per plug-in entry, each typed by decltype of the declaration in
// graph/graph.h, so calls through them are checked against that header even though the addresses
// are found at run time. Every slot is null until resolve_graph_api fills it.
struct graph_api {
    decltype(&graph_graph_create) create = nullptr;
    decltype(&graph_graph_destroy) destroy = nullptr;
    decltype(&graph_graph_validate) validate = nullptr;
    decltype(&graph_graph_get_graph_data) get_graph_data = nullptr;
    decltype(&graph_graph_add_graph) add_graph = nullptr;
    decltype(&graph_graph_add_edges) add_edges = nullptr;
    decltype(&graph_graph_remove_edges) remove_edges = nullptr;
    decltype(&graph_graph_query_create) query_create = nullptr;
    decltype(&graph_graph_query_destroy) query_destroy = nullptr;
    decltype(&graph_graph_query_run) query_run = nullptr;
    decltype(&graph_graph_query_run_route) query_run_route = nullptr;
    decltype(&graph_graph_landmarks_create) landmarks_create = nullptr;
    decltype(&graph_graph_landmarks_destroy) landmarks_destroy = nullptr;
    decltype(&graph_graph_landmarks_get_info) landmarks_get_info = nullptr;
    decltype(&graph_graph_landmarks_update) landmarks_update = nullptr;
    decltype(&graph_graph_shortcuts_create) shortcuts_create = nullptr;
    decltype(&graph_graph_shortcuts_customize) shortcuts_customize = nullptr;
    decltype(&graph_graph_shortcuts_destroy) shortcuts_destroy = nullptr;
    decltype(&graph_graph_shortcuts_get_info) shortcuts_get_info = nullptr;
    decltype(&graph_graph_shortcuts_update) shortcuts_update = nullptr;
    decltype(&graph_graph_table_run) table_run = nullptr;
    decltype(&graph_graph_batch_run) batch_run = nullptr;
    decltype(&graph_graph_batch_get_result) batch_get_result = nullptr;
    decltype(&graph_graph_batch_destroy) batch_destroy = nullptr;
};

// Fills `api` from the loaded library "graph"; false with the first missing
// name in `missing`.
inline bool resolve_graph_api(reactor::reactor_library_list* libraries, graph_api& api, std::string& missing) {
    // Starts true and is cleared at the first name that cannot be found.
    bool complete = true;
    // A generic lambda: each slot's own pointer type, read from the reference, is the target of
    // the cast, so one lambda serves every signature.
    auto resolve = [&](auto& slot, const char* name) {
        // Casts the untyped address from the loader to the slot's function-pointer type; the name
        // must match the plug-in's exported symbol exactly.
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(
            reactor::reactor_library_function(libraries, "graph", name));
        // Only the first missing name is recorded in `missing`; later misses leave it as it is,
        // yet every remaining slot is still tried.
        if (slot == nullptr && complete) {
            complete = false;
            missing = name;
        }
    };
    // Each name is resolved in member order; a slot whose name is not found stays null.
    resolve(api.create, "graph_graph_create");
    resolve(api.destroy, "graph_graph_destroy");
    resolve(api.validate, "graph_graph_validate");
    resolve(api.get_graph_data, "graph_graph_get_graph_data");
    resolve(api.add_graph, "graph_graph_add_graph");
    resolve(api.add_edges, "graph_graph_add_edges");
    resolve(api.remove_edges, "graph_graph_remove_edges");
    resolve(api.query_create, "graph_graph_query_create");
    resolve(api.query_destroy, "graph_graph_query_destroy");
    resolve(api.query_run, "graph_graph_query_run");
    resolve(api.query_run_route, "graph_graph_query_run_route");
    resolve(api.landmarks_create, "graph_graph_landmarks_create");
    resolve(api.landmarks_destroy, "graph_graph_landmarks_destroy");
    resolve(api.landmarks_get_info, "graph_graph_landmarks_get_info");
    resolve(api.landmarks_update, "graph_graph_landmarks_update");
    resolve(api.shortcuts_create, "graph_graph_shortcuts_create");
    resolve(api.shortcuts_customize, "graph_graph_shortcuts_customize");
    resolve(api.shortcuts_destroy, "graph_graph_shortcuts_destroy");
    resolve(api.shortcuts_get_info, "graph_graph_shortcuts_get_info");
    resolve(api.shortcuts_update, "graph_graph_shortcuts_update");
    resolve(api.table_run, "graph_graph_table_run");
    resolve(api.batch_run, "graph_graph_batch_run");
    resolve(api.batch_get_result, "graph_graph_batch_get_result");
    resolve(api.batch_destroy, "graph_graph_batch_destroy");
    // False if any slot is still null; the api is then only partly filled, and calling through one
    // of its null slots would fail.
    return complete;
}

}  // namespace graph_route
