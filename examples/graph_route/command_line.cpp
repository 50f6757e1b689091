// The host's options, its help, and the checks that a run's requests fit
// together.
#include "command_line.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/command_option/command_option.h"
#include "fail.h"

namespace graph_route {
namespace {

// The host's options. Short names avoid the library's c, f, o and t.
command_option_t graph_option({.short_name = 'g',
                               .name = "graph",
                               .description = "Road network arcs, DIMACS .gr file",
                               .arity = COMMAND_OPTION_ARITY_ONE,
                               .value_type = COMMAND_OPTION_TYPE_TEXT},
                              COMMAND_OPTION_SITE);
// Coordinates are optional for the network, but read_run_options refuses --svg, --geojson,
// --from-coord, --to-coord and --method astar without this file, judging only by whether its name
// is non-empty.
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
// Takes several values; each is kept as text in from_ids, and its range is checked only once the
// network is read.
command_option_t from_option({.short_name = 's',
                              .name = "from",
                              .description = "Start node id(s); several search from all at once",
                              .arity = COMMAND_OPTION_ARITY_MANY,
                              .value_type = COMMAND_OPTION_TYPE_UINT},
                             COMMAND_OPTION_SITE);
// One target, exclusive with --to-coord; either of them makes the default method automatic rather
// than full.
command_option_t to_option({.short_name = 'd',
                            .name = "to",
                            .description = "Target node id: answers the route (see --method)",
                            .arity = COMMAND_OPTION_ARITY_ONE,
                            .value_type = COMMAND_OPTION_TYPE_UINT},
                           COMMAND_OPTION_SITE);
// Declared as an integer but kept as its text in max_cost and read later with the rest of the
// request.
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
// Each CLASS=FACTOR value is kept as written in class_factors; nothing here splits or checks it.
command_option_t scale_option({.name = "scale",
                               .description = "Cost factor of a road class, CLASS=FACTOR",
                               .arity = COMMAND_OPTION_ARITY_MANY,
                               .value_type = COMMAND_OPTION_TYPE_TEXT},
                              COMMAND_OPTION_SITE);
// Has no arity or value type, so it is a flag read only through is_set().
command_option_t reverse_option({.short_name = 'r',
                                 .name = "reverse",
                                 .description = "Search against the arcs: routes from --to to --from"},
                                COMMAND_OPTION_SITE);
command_option_t svg_option({.name = "svg",
                             .description = "Write the network, the reached nodes and the route as SVG",
                             .arity = COMMAND_OPTION_ARITY_ONE,
                             .value_type = COMMAND_OPTION_TYPE_TEXT},
                            COMMAND_OPTION_SITE);
// When this is not given, read_run_options picks the default from whether there is a target or a
// batch.
command_option_t method_option({.name = "method",
                                .description = "full|dijkstra|astar|landmarks|bidirectional|shortcuts|auto (default "
                                               "auto with a target, full without)",
                                .arity = COMMAND_OPTION_ARITY_ONE,
                                .value_type = COMMAND_OPTION_TYPE_TEXT},
                               COMMAND_OPTION_SITE);
command_option_t from_coord_option({.name = "from-coord",
                                    .description = "Start at the node nearest LON,LAT (degrees; needs --coords)",
                                    .arity = COMMAND_OPTION_ARITY_ONE,
                                    .value_type = COMMAND_OPTION_TYPE_TEXT},
                                   COMMAND_OPTION_SITE);
command_option_t to_coord_option({.name = "to-coord",
                                  .description = "Route to the node nearest LON,LAT (degrees; needs --coords)",
                                  .arity = COMMAND_OPTION_ARITY_ONE,
                                  .value_type = COMMAND_OPTION_TYPE_TEXT},
                                 COMMAND_OPTION_SITE);
command_option_t geojson_option({.name = "geojson",
                                 .description = "Write the route as a GeoJSON FeatureCollection",
                                 .arity = COMMAND_OPTION_ARITY_ONE,
                                 .value_type = COMMAND_OPTION_TYPE_TEXT},
                                COMMAND_OPTION_SITE);
// The count must be from 1 to kMostPairs; read with whole_number, not the library's own
// conversion.
command_option_t pairs_option({.name = "pairs",
                               .description = "Route N random pairs as a batch on every core, then one at a time",
                               .arity = COMMAND_OPTION_ARITY_ONE,
                               .value_type = COMMAND_OPTION_TYPE_UINT},
                              COMMAND_OPTION_SITE);
// Only accepted together with --pairs, from 1 to kMostChanges.
command_option_t change_option({.name = "change",
                                .description = "With --pairs: add N random edges and remove N, update the indexes "
                                               "and route the same pairs again",
                                .arity = COMMAND_OPTION_ARITY_ONE,
                                .value_type = COMMAND_OPTION_TYPE_UINT},
                               COMMAND_OPTION_SITE);
// Declared with many values, but read_run_options demands exactly two: the source list and the
// target list.
command_option_t table_option({.name = "table",
                               .description = "Distance table: SOURCES TARGETS, each comma-separated node ids",
                               .arity = COMMAND_OPTION_ARITY_MANY,
                               .value_type = COMMAND_OPTION_TYPE_TEXT},
                              COMMAND_OPTION_SITE);
// N sources by N targets gives N*N cells, so the cap on cells bounds N; for example, 5000 gives
// exactly 25000000 cells and is let through, while 5001 is refused.
command_option_t table_random_option({.name = "table-random",
                                      .description = "Distance table from N random sources to N random targets",
                                      .arity = COMMAND_OPTION_ARITY_ONE,
                                      .value_type = COMMAND_OPTION_TYPE_UINT},
                                     COMMAND_OPTION_SITE);
command_option_t csv_option({.name = "csv",
                             .description = "Write the distance table as CSV",
                             .arity = COMMAND_OPTION_ARITY_ONE,
                             .value_type = COMMAND_OPTION_TYPE_TEXT},
                            COMMAND_OPTION_SITE);
// Read as text with whole_number up to UINT64_MAX; refused with a plain route and with --table's
// explicit lists, where nothing is drawn.
command_option_t seed_option({.name = "seed",
                              .description = "Seed of the --pairs and --table-random draws (default 1)",
                              .arity = COMMAND_OPTION_ARITY_ONE,
                              .value_type = COMMAND_OPTION_TYPE_UINT},
                             COMMAND_OPTION_SITE);
command_option_t help_option({.short_name = 'h', .name = "help", .description = "Print the options and exit"},
                             COMMAND_OPTION_SITE);

// Gives an empty string when the option is unset, unreadable or null, and callers take empty to
// mean "not given".
std::string text_option(const command_option_t& option) {
    const char* text = nullptr;
    return option.get_cstring(text) && text != nullptr ? std::string(text) : std::string();
}

// A whole number from 0 to `most` given as text; refuses signs, blanks,
// fractions and overflow rather than reading a prefix.
bool whole_number(const char* text, uint64_t most, uint64_t& value) {
    // Starts from zero so that the digits build the value from nothing; on a refusal the value
    // holds whatever digits were read so far, and callers do not use it then.
    value = 0;
    const char* p = text;
    // Stops at the first character that is not an ASCII digit, so a sign, a blank or a point ends
    // the loop.
    for (; *p >= '0' && *p <= '9'; ++p) {
        const uint64_t digit = static_cast<uint64_t>(*p - '0');
        // value * 10 + digit <= most holds exactly when value <= (most - digit) / 10 in integer
        // division; with most = 100, value 10 and digit 0 pass (10 <= 10) while digit 1 fails (10
        // > 9), so 101 is refused before it overflows. Every caller passes a `most` of at least 9,
        // so most - digit cannot wrap.
        if (value > (most - digit) / 10) return false;
        value = value * 10 + digit;
    }
    // p != text refuses an empty string; *p == '\0' refuses anything left after the digits, such
    // as "12x" or "1.5". Leading zeros are accepted: "007" reads as 7.
    return p != text && *p == '\0';
}

// The most cells a table may have: its costs are held in memory (8 bytes a
// cell, 200 MB at this cap) and written out as text many times that size.
constexpr uint64_t kMostTableCells = 25000000;

// The most routes one --pairs batch takes: their times are kept for the
// median, and a mistyped count should end with a message, not hours later.
constexpr uint64_t kMostPairs = 10000000;

// The most edges one --change adds (and removes): each added edge costs a
// route to price it.
constexpr uint64_t kMostChanges = 1000000;

// A comma-separated list of node ids; range is checked once the network is
// read. Ends the run on an empty list, an empty entry or anything not a
// number.
std::vector<uint64_t> id_list(const std::string& text, const char* what) {
    // Checked first, because an empty text would otherwise reach whole_number as one empty entry
    // and be reported as a bad id.
    if (text.empty()) fail(std::string("--table: the ") + what + " are empty; give comma-separated node ids");
    std::vector<uint64_t> ids;
    size_t at = 0;
    while (true) {
        const size_t comma = text.find(',', at);
        // Takes the text between `at` and the next comma, or up to the end for the last entry;
        // "1,,5" yields an empty middle entry, and "1,5," an empty last one, and both fail.
        const std::string entry = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        uint64_t id = 0;
        // Ids are bounded by UINT32_MAX so that they fit 32 bits; whether they name nodes of the
        // network is left to the later check.
        if (!whole_number(entry.c_str(), UINT32_MAX, id)) {
            fail(std::string("--table: the ") + what + " '" + text + "' hold '" + entry + "', which is not a node id");
        }
        ids.push_back(id);
        // The last entry has no comma after it, so the list is complete.
        if (comma == std::string::npos) return ids;
        at = comma + 1;
    }
}

// The workers a table or batch gets, from the engine's --threads option; 0, one
// per processor, when it is not given.
uint32_t worker_threads() {
    // --threads is not declared in this file; it is looked up by name among the options already
    // registered, and record is null when no such option exists.
    const command_option_t threads = command_option_find("threads");
    uint64_t count = 0;
    // A missing option, an unset one or an unreadable value all give 0, which means one worker per
    // processor.
    if (threads.record == nullptr || !threads.is_set() || !threads.get_uint(count)) return 0;
    // Clamps a count above UINT32_MAX rather than letting the narrowing cast wrap it to a small
    // number.
    return static_cast<uint32_t>(std::min<uint64_t>(count, UINT32_MAX));
}

}  // namespace

bool help_requested() { return help_option.is_set(); }

void print_help() {
    std::printf(
        "graph_route: cheapest routes on a DIMACS road network\n"
        "\n"
        "  graph_route --graph G.gr [--coords G.co] [--types G.types] --from ID --to ID\n"
        "\n"
        "With a target (--to ID or --to-coord LON,LAT) the route is answered by the fastest\n"
        "exact method (--method auto: a landmark index and a shortcut index are built first,\n"
        "and the run says which method it used, how many nodes it settled and how long it\n"
        "took). Every method gives the same cost:\n"
        "  full           the whole search from the starts: how far they reach\n"
        "  dijkstra       Dijkstra that stops at the target\n"
        "  astar          A* bounded by straight-line distance (needs --coords), scaled by\n"
        "                 the cheapest cost per metre over the arcs under --scale/--avoid\n"
        "  landmarks      A* bounded by a landmark index\n"
        "  bidirectional  landmark A* from both ends at once\n"
        "  shortcuts      upward searches from both ends over a shortcut index\n"
        "  auto           the fastest the network allows (default)\n"
        "The shortcut index is laid out from the network's shape and customized for the arcs'\n"
        "own weights; under --scale/--avoid it is customized again, over the same layout, for\n"
        "those class factors, and the runs use that. Its figures are printed, times included.\n"
        "Without a target the full search reports the reach. --pairs N [--seed S] routes N\n"
        "random pairs as one batch on every core (--threads N for fewer), then times them one at\n"
        "a time and checks that both give the same costs. With --change N it then adds N edges\n"
        "between random nodes (each at half the cost between its ends) and removes N random\n"
        "edges, brings the indexes up to date in place, prints how long that took, and routes\n"
        "the same pairs again, each checked against a search that uses no index.\n"
        "\n"
        "  graph_route --graph G.gr --table 1,5,9 17,903 --csv T.csv\n"
        "  graph_route --graph G.gr --table-random N [--seed S] --csv T.csv\n"
        "\n"
        "A distance table gives the cost from every source to every target (an empty cell\n"
        "where it is not reached), under --avoid/--scale, --reverse and --max-cost, on every\n"
        "core (--threads N for fewer), over a shortcut index built first. --table-random draws\n"
        "N sources and N targets, any node possibly more than once. A table holds at most\n"
        "25000000 cells.\n"
        "\n"
        "A negative longitude is written with a backslash in front, e.g.\n"
        "--to-coord \\-0.12,51.5, since a leading '-' starts an option.\n"
        "\n");
    // After the host's own text, the library prints every registered option, the plug-in's
    // included.
    command_option_print_available();
}

run_options read_run_options() {
    run_options o;
    o.graph_file = text_option(graph_option);
    o.coords_file = text_option(coords_option);
    o.types_file = text_option(types_option);
    o.svg_file = text_option(svg_option);
    o.geojson_file = text_option(geojson_option);
    // Every coordinate-based request below is tested against this one flag.
    const bool have_coords = !o.coords_file.empty();
    if (!o.svg_file.empty() && !have_coords) fail("--svg needs coordinates (--coords FILE.co)");
    if (!o.geojson_file.empty() && !have_coords) fail("--geojson needs coordinates (--coords FILE.co)");
    if (from_coord_option.is_set() && !have_coords) fail("--from-coord needs coordinates (--coords FILE.co)");
    if (to_coord_option.is_set() && !have_coords) fail("--to-coord needs coordinates (--coords FILE.co)");
    // The start and the target may each be given as an id or as a point, never both ways.
    if (from_coord_option.is_set() && from_option.is_set()) fail("give the start as --from or --from-coord, not both");
    if (to_coord_option.is_set() && to_option.is_set()) fail("give the target as --to or --to-coord, not both");
    // Shared by both parses; it is only read when a parse fails, just before the run ends.
    std::string message;
    if (from_coord_option.is_set()) {
        micro_degrees point;
        // The option's name is passed so that the message says which of the two points was
        // malformed.
        if (!parse_lon_lat(text_option(from_coord_option), "--from-coord", point, message)) fail(message);
        o.from_point = point;
    }
    if (to_coord_option.is_set()) {
        micro_degrees point;
        if (!parse_lon_lat(text_option(to_coord_option), "--to-coord", point, message)) fail(message);
        o.to_point = point;
    }
    const bool batch = pairs_option.is_set();
    const bool table = table_option.is_set() || table_random_option.is_set();
    // Table is checked ahead of pairs, but giving both is refused a few lines on, so the order
    // only matters for the message.
    o.mode = table ? run_mode::table : batch ? run_mode::pairs : run_mode::route;
    o.csv_file = text_option(csv_option);
    // The seed is parsed before the mode checks, so a malformed seed is reported even when the
    // seed would later be refused as out of place.
    if (seed_option.is_set() && !whole_number(seed_option.value_at(0).c_str(), UINT64_MAX, o.seed)) {
        fail(std::string("--seed wants a whole number, got '") + seed_option.value_at(0).c_str() + "'");
    }
    if (batch && table) fail("give --pairs or a table (--table, --table-random), not both");
    // A CSV file is only written for a table, so --csv alone is refused rather than quietly
    // ignored.
    if (!o.csv_file.empty() && !table) fail("--csv writes a distance table: give --table or --table-random");
    if (table) {
        // A table chooses its own sources, targets and method, so any route-only option is refused
        // here instead of being ignored.
        if (from_option.is_set() || from_coord_option.is_set() || to_option.is_set() || to_coord_option.is_set() ||
            !o.svg_file.empty() || !o.geojson_file.empty() || method_option.is_set()) {
            fail(
                "a table takes its own sources and targets, picks its own method and draws no picture: leave out "
                "--from, --to, their -coord forms, --method, --svg and --geojson");
        }
        if (table_option.is_set() && table_random_option.is_set()) fail("give --table or --table-random, not both");
        // A table has no other output, so a CSV file is required.
        if (o.csv_file.empty()) fail("a table is written as CSV: give --csv FILE");
        uint64_t sources = 0;
        uint64_t targets = 0;
        if (table_option.is_set()) {
            // Exactly two values: the sources, then the targets.
            if (table_option.value_count() != 2) {
                fail("--table wants SOURCES TARGETS, each comma-separated node ids, e.g. --table 1,5,9 17,903");
            }
            o.table_sources = id_list(table_option.value_at(0).c_str(), "sources");
            o.table_targets = id_list(table_option.value_at(1).c_str(), "targets");
            sources = o.table_sources.size();
            targets = o.table_targets.size();
            // Explicit lists draw nothing at random, so a seed with them is refused.
            if (seed_option.is_set()) fail("--seed goes with --pairs or --table-random");
        } else {
            const char* text = table_random_option.value_at(0).c_str();
            // Zero is refused as well as anything above kMostTableCells; the product check below
            // then narrows N further.
            if (!whole_number(text, kMostTableCells, o.table_random) || o.table_random == 0) {
                fail(std::string("--table-random wants a count of sources (and of targets) from 1, got '") + text +
                     "'");
            }
            sources = targets = o.table_random;
        }
        // Both counts are below 2^32 (list entries) or kMostTableCells, so
        // the product fits.
        if (sources * targets > kMostTableCells) {
            fail("a table of " + std::to_string(sources) + " x " + std::to_string(targets) + " = " +
                 std::to_string(sources * targets) + " cells is beyond the " + std::to_string(kMostTableCells) +
                 " this host holds in memory");
        }
    } else if (batch) {
        // Unlike a table, a batch may still take --method; only the fixed ends and the pictures
        // are refused.
        if (from_option.is_set() || from_coord_option.is_set() || to_option.is_set() || to_coord_option.is_set() ||
            !o.svg_file.empty() || !o.geojson_file.empty()) {
            fail(
                "--pairs draws its own starts and targets and draws no picture: leave out --from, --to, their "
                "-coord forms, --svg and --geojson");
        }
        const char* text = pairs_option.value_at(0).c_str();
        if (!whole_number(text, kMostPairs, o.pairs) || o.pairs == 0) {
            fail("--pairs wants a count of routes from 1 to " + std::to_string(kMostPairs) + ", got '" + text + "'");
        }
        // --change is only parsed inside the batch branch; without --pairs it is refused below.
        if (change_option.is_set()) {
            const char* count = change_option.value_at(0).c_str();
            if (!whole_number(count, kMostChanges, o.change) || o.change == 0) {
                fail("--change wants a count of edges from 1 to " + std::to_string(kMostChanges) + ", got '" + count +
                     "'");
            }
        }
    } else if (seed_option.is_set()) {
        fail("--seed goes with --pairs or --table-random");
    }
    // Kept outside the branches so that it also catches --change given with a table.
    if (change_option.is_set() && !batch) fail("--change goes with --pairs: it routes the same pairs again");
    const bool have_target = to_option.is_set() || to_coord_option.is_set();
    if (!o.geojson_file.empty() && !have_target) {
        fail("--geojson writes a route: give a target (--to or --to-coord)");
    }
    // The default method: automatic when there is a target or a batch to route, the full search
    // otherwise.
    o.method = have_target || batch ? route_method::automatic : route_method::full;
    if (method_option.is_set()) {
        const std::string word = text_option(method_option);
        // parse_route_method overwrites the default only when the word is known; an unknown word
        // ends the run.
        if (!parse_route_method(word, o.method)) {
            fail("--method wants full, dijkstra, astar, landmarks, bidirectional, shortcuts or auto, got '" + word +
                 "'");
        }
        // Any method other than full looks for a target, so it needs --to, --to-coord or a batch;
        // tables never reach this, since they refused --method above.
        if (o.method != route_method::full && !have_target && !batch) {
            fail(std::string("--method ") + word + " searches for a route: give a target (--to or --to-coord)");
        }
        // A* bounds its search by straight-line distance, which needs node coordinates.
        if (o.method == route_method::astar && !have_coords) {
            fail("--method astar needs coordinates (--coords FILE.co)");
        }
    }

    // Ids stay as text here; turning them into nodes waits for the network.
    for (uint32_t i = 0; i < from_option.value_count(); ++i) o.from_ids.push_back(from_option.value_at(i).c_str());
    if (to_option.is_set()) o.to_id = to_option.value_at(0).c_str();
    // Kept unparsed as an optional string; left empty when the option is not given.
    if (max_cost_option.is_set()) o.max_cost = max_cost_option.value_at(0).c_str();
    o.reverse = reverse_option.is_set();
    for (uint32_t i = 0; i < avoid_option.value_count(); ++i)
        o.avoid_classes.push_back(avoid_option.value_at(i).c_str());
    for (uint32_t i = 0; i < scale_option.value_count(); ++i)
        o.class_factors.push_back(scale_option.value_at(i).c_str());
    // Read last from the engine's own option; 0 means one worker per processor.
    o.threads = worker_threads();
    return o;
}

}  // namespace graph_route
