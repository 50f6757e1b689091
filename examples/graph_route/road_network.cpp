#include "road_network.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "graph/graph.h"

namespace graph_route {
namespace {

// Nodes that no arc touches, beyond the two ends of every arc, that a
// network may declare.
constexpr uint64_t kIsolatedNodeAllowance = uint64_t{1} << 20;

// Walks a text line by line, keeping the 1-based line number for messages.
class line_reader {
public:
    explicit line_reader(std::string_view text) : text_(text) {}

    bool next(std::string_view& line) {
        if (position_ >= text_.size()) return false;
        size_t end = text_.find('\n', position_);
        if (end == std::string_view::npos) end = text_.size();
        line = text_.substr(position_, end - position_);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        position_ = end + 1;
        ++number_;
        return true;
    }
    uint64_t number() const { return number_; }

private:
    std::string_view text_;
    size_t position_ = 0;
    uint64_t number_ = 0;
};

// Splits a line into words separated by spaces or tabs.
size_t split(std::string_view line, std::string_view* words, size_t most) {
    size_t count = 0;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        size_t end = i;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
        if (count == most) return most + 1;  // too many words
        words[count++] = line.substr(i, end - i);
        i = end;
    }
    return count;
}

template <class T>
bool to_number(std::string_view word, T& value) {
    const char* first = word.data();
    const char* last = word.data() + word.size();
    if (first != last && *first == '+') ++first;
    const auto [end, error] = std::from_chars(first, last, value);
    return error == std::errc() && end == last && first != last;
}

parse_result fail(const std::string& file_name, uint64_t line, const std::string& what) {
    return {false, file_name + ":" + std::to_string(line) + ": " + what};
}

bool is_blank(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

}  // namespace

// A search without a cost limit runs with the plug-in's stand-in limit,
// GRAPH_GRAPH_QUERY_NO_LIMIT (2^62 - 1): a node whose cheapest route costs
// more is reported as not reached at all, and sums beyond the 64-bit range
// saturate. Before the search adds an arc, a class factor (16.16 fixed point,
// at most kLargestClassFactor) scales its weight to weight * factor / 65536,
// at most weight * kLargestClassFactor. A route the search reports visits no
// node twice, so it has at most node_count - 1 arcs. Weights up to this bound
// keep every such route within the stand-in limit even at the largest
// factor; a heavier one could make a reachable target vanish.
int64_t largest_exact_weight(uint32_t node_count) {
    const int64_t most_arcs_on_a_route = node_count > 1 ? int64_t{node_count} - 1 : 1;
    return GRAPH_GRAPH_QUERY_NO_LIMIT / most_arcs_on_a_route / kLargestClassFactor;
}

parse_result parse_arcs(std::string_view text, const std::string& file_name, road_network& network) {
    line_reader lines(text);
    std::string_view line;
    std::string_view words[5];
    bool have_header = false;
    uint64_t declared_arcs = 0;
    int64_t largest_weight = 0;
    network.arcs.clear();
    while (lines.next(line)) {
        if (is_blank(line) || line[0] == 'c') continue;
        const size_t count = split(line, words, 4);
        if (!have_header) {
            uint64_t nodes = 0;
            if (count != 4 || words[0] != "p" || words[1] != "sp" || !to_number(words[2], nodes) ||
                !to_number(words[3], declared_arcs)) {
                return fail(file_name, lines.number(), "expected the problem line 'p sp NODES ARCS'");
            }
            // Identifiers are 32-bit and slot 0 is reserved.
            if (nodes >= UINT32_MAX) return fail(file_name, lines.number(), "too many nodes for 32-bit identifiers");
            if (declared_arcs >= UINT32_MAX) {
                return fail(file_name, lines.number(), "too many arcs for 32-bit identifiers");
            }
            network.node_count = static_cast<uint32_t>(nodes);
            largest_weight = largest_exact_weight(network.node_count);
            // Trust the header only as far as the text can hold arcs (at least
            // 8 bytes each): a lying header must not reserve gigabytes.
            const uint64_t plausible = text.size() / 8;
            network.arcs.reserve(declared_arcs < plausible ? declared_arcs : plausible);
            have_header = true;
            continue;
        }
        arc parsed{};
        if (count != 4 || words[0] != "a" || !to_number(words[1], parsed.from) || !to_number(words[2], parsed.to) ||
            !to_number(words[3], parsed.weight)) {
            return fail(file_name, lines.number(), "expected an arc line 'a FROM TO WEIGHT'");
        }
        if (parsed.from == 0 || parsed.from > network.node_count || parsed.to == 0 || parsed.to > network.node_count) {
            return fail(file_name, lines.number(), "node id out of range 1.." + std::to_string(network.node_count));
        }
        if (parsed.weight < 0) return fail(file_name, lines.number(), "negative arc weight");
        if (parsed.weight > largest_weight) {
            return fail(file_name, lines.number(),
                        "arc weight " + std::to_string(parsed.weight) + " is beyond " + std::to_string(largest_weight) +
                            ", the largest that routes over " + std::to_string(network.node_count) +
                            " nodes can sum without reaching the search's limit");
        }
        if (network.arcs.size() == declared_arcs) {
            return fail(file_name, lines.number(), "more arc lines than the problem line declares");
        }
        network.arcs.push_back(parsed);
    }
    if (!have_header) return fail(file_name, lines.number(), "no problem line 'p sp NODES ARCS'");
    if (network.arcs.size() != declared_arcs) {
        return fail(file_name, lines.number(),
                    "the problem line declares " + std::to_string(declared_arcs) + " arcs, the file has " +
                        std::to_string(network.arcs.size()));
    }
    // Every node costs memory in the graph and the query, while only nodes
    // that arcs touch can be routed over: a header that declares billions of
    // nodes for a few arcs is refused rather than allowed to exhaust memory.
    if (network.node_count > 2 * network.arcs.size() + kIsolatedNodeAllowance) {
        return fail(file_name, lines.number(),
                    "declares " + std::to_string(network.node_count) + " nodes, far more than its " +
                        std::to_string(network.arcs.size()) + " arcs can touch");
    }
    return {};
}

parse_result parse_coordinates(std::string_view text, const std::string& file_name, road_network& network) {
    line_reader lines(text);
    std::string_view line;
    std::string_view words[6];
    bool have_header = false;
    network.x.assign(network.node_count + 1, 0);
    network.y.assign(network.node_count + 1, 0);
    network.has_coordinate.assign(network.node_count + 1, false);
    while (lines.next(line)) {
        if (is_blank(line) || line[0] == 'c') continue;
        const size_t count = split(line, words, 5);
        if (!have_header) {
            uint64_t nodes = 0;
            if (count != 5 || words[0] != "p" || words[1] != "aux" || words[2] != "sp" || words[3] != "co" ||
                !to_number(words[4], nodes)) {
                return fail(file_name, lines.number(), "expected the problem line 'p aux sp co NODES'");
            }
            if (nodes != network.node_count) {
                return fail(file_name, lines.number(), "declares " + std::to_string(nodes) +
                                                           " nodes, the arc file " +
                                                           std::to_string(network.node_count));
            }
            have_header = true;
            continue;
        }
        uint32_t id = 0;
        int32_t x = 0;
        int32_t y = 0;
        if (count != 4 || words[0] != "v" || !to_number(words[1], id) || !to_number(words[2], x) ||
            !to_number(words[3], y)) {
            return fail(file_name, lines.number(), "expected a coordinate line 'v ID X Y'");
        }
        if (id == 0 || id > network.node_count) {
            return fail(file_name, lines.number(), "node id out of range 1.." + std::to_string(network.node_count));
        }
        network.x[id] = x;
        network.y[id] = y;
        network.has_coordinate[id] = true;
    }
    if (!have_header) return fail(file_name, lines.number(), "no problem line 'p aux sp co NODES'");
    uint32_t missing = 0;
    uint32_t first_missing = 0;
    for (uint32_t id = 1; id <= network.node_count; ++id) {
        if (network.has_coordinate[id]) continue;
        if (missing++ == 0) first_missing = id;
    }
    if (missing != 0) {
        return {false, file_name + ": has coordinates for " + std::to_string(network.node_count - missing) + " of " +
                           std::to_string(network.node_count) + " nodes; node " + std::to_string(first_missing) +
                           " has none"};
    }
    return {};
}

parse_result parse_types(std::string_view text, const std::string& file_name, road_network& network) {
    line_reader lines(text);
    std::string_view line;
    std::string_view words[2];
    network.arc_class.clear();
    network.arc_class.reserve(network.arcs.size());
    network.class_names.assign(1, "");  // class 0: none
    while (lines.next(line)) {
        if (split(line, words, 1) != 1) {
            return fail(file_name, lines.number(), "expected one road-class word per line");
        }
        if (network.arc_class.size() == network.arcs.size()) {
            return fail(file_name, lines.number(), "more lines than the arc file has arcs");
        }
        size_t index = 0;
        while (index < network.class_names.size() && network.class_names[index] != words[0]) ++index;
        if (index == network.class_names.size()) {
            if (index > 255) return fail(file_name, lines.number(), "more than 255 road classes");
            network.class_names.emplace_back(words[0]);
        }
        network.arc_class.push_back(static_cast<uint8_t>(index));
    }
    if (network.arc_class.size() != network.arcs.size()) {
        return fail(file_name, lines.number(),
                    "has " + std::to_string(network.arc_class.size()) + " lines for " +
                        std::to_string(network.arcs.size()) + " arcs");
    }
    return {};
}

parse_result read_file(const std::string& file_name, std::string& text) {
    FILE* file = std::fopen(file_name.c_str(), "rb");
    if (file == nullptr) return {false, file_name + ": cannot open: " + std::strerror(errno)};
    text.clear();
    char chunk[1 << 16];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return {false, file_name + ": read error"};
    return {};
}

}  // namespace graph_route
