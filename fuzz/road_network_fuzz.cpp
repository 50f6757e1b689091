// Feeds arbitrary text to the sample host's road-network readers: every
// input must end in a clean parse or a clean "FILE:LINE: what" error.
#include <cstdint>
#include <string>
#include <string_view>

#include "examples/graph_route/road_network.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input holds the three files separated by NUL bytes: .gr, .co, .types.
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view parts[3];
    for (std::string_view& part : parts) {
        const size_t end = input.find('\0');
        part = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    }
    graph_route::road_network network;
    graph_route::parse_result result = graph_route::parse_arcs(parts[0], "in.gr", network);
    if (!result.ok) {
        if (result.message.rfind("in.gr:", 0) != 0) __builtin_trap();
        return 0;
    }
    for (const graph_route::arc& a : network.arcs) {
        if (a.from == 0 || a.from > network.node_count || a.to == 0 || a.to > network.node_count) __builtin_trap();
    }
    result = graph_route::parse_coordinates(parts[1], "in.co", network);
    if (!result.ok && result.message.rfind("in.co:", 0) != 0) __builtin_trap();
    result = graph_route::parse_types(parts[2], "in.types", network);
    if (!result.ok && result.message.rfind("in.types:", 0) != 0) __builtin_trap();
    if (result.ok && network.arc_class.size() != network.arcs.size()) __builtin_trap();
    return 0;
}
