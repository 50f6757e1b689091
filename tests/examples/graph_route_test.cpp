// Runs the sample host as a user would, through the real loader and plug-in,
// and checks what it prints against an independent Dijkstra.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <queue>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/examples/host_process.h"

namespace {

const std::string kData = GRAPH_ROUTE_DATA;
const std::string kGr = kData + "/berlin_adlershof.gr";
const std::string kCo = kData + "/berlin_adlershof.co";
const std::string kTypes = kData + "/berlin_adlershof.types";

using host_process::run_result;

run_result run_host(const std::string& arguments) { return host_process::run(GRAPH_ROUTE_BINARY, arguments); }

// The line "key: value" of the output, or "" when absent.
std::string field(const std::string& output, const std::string& key) {
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(key + ": ", 0) == 0) return line.substr(key.size() + 2);
    }
    return "";
}

// The test's own reading of the network and its own Dijkstra, sharing no
// code with the host or the plug-in.
struct network {
    uint32_t nodes = 0;
    struct arc {
        uint32_t to;
        int64_t weight;
        std::string road_class;
    };
    std::vector<std::vector<arc>> out, in;
    std::vector<int64_t> x, y;  // millionths of a degree, by node

    network() {
        std::ifstream gr(kGr), types(kTypes), co(kCo);
        std::string word;
        uint64_t arcs = 0;
        std::string line;
        while (std::getline(gr, line)) {
            std::istringstream fields(line);
            fields >> word;
            if (word == "p") {
                fields >> word >> nodes >> arcs;
                out.assign(nodes + 1, {});
                in.assign(nodes + 1, {});
            } else if (word == "a") {
                uint32_t u, v;
                int64_t w;
                fields >> u >> v >> w;
                std::string road_class;
                types >> road_class;
                out[u].push_back({v, w, road_class});
                in[v].push_back({u, w, road_class});
            }
        }
        x.assign(nodes + 1, 0);
        y.assign(nodes + 1, 0);
        while (std::getline(co, line)) {
            std::istringstream fields(line);
            uint32_t id = 0;
            if (fields >> word && word == "v" && fields >> id) fields >> x[id] >> y[id];
        }
    }

    // An arc's cost under class factors in 16.16 fixed point (absent: 1,
    // 0: never used), rounded toward zero as the plug-in documents; -1 when
    // the arc is not used.
    static int64_t scaled(const arc& a, const std::map<std::string, int64_t>& factors) {
        const auto found = factors.find(a.road_class);
        if (found == factors.end()) return a.weight;
        if (found->second <= 0) return -1;
        return static_cast<int64_t>(static_cast<long double>(a.weight) * found->second / 65536);
    }

    std::vector<int64_t> costs(const std::vector<uint32_t>& starts, bool reverse, int64_t limit,
                               const std::string& avoided) const {
        std::map<std::string, int64_t> factors;
        if (!avoided.empty()) factors[avoided] = 0;
        return costs(starts, reverse, limit, factors);
    }

    std::vector<int64_t> costs(const std::vector<uint32_t>& starts, bool reverse, int64_t limit,
                               const std::map<std::string, int64_t>& factors) const {
        std::vector<int64_t> cost(nodes + 1, -1);
        using entry = std::pair<int64_t, uint32_t>;
        std::priority_queue<entry, std::vector<entry>, std::greater<>> heap;
        for (const uint32_t s : starts) heap.push({0, s});
        while (!heap.empty()) {
            const auto [c, n] = heap.top();
            heap.pop();
            if (cost[n] >= 0) continue;
            cost[n] = c;
            for (const arc& a : (reverse ? in : out)[n]) {
                const int64_t step = scaled(a, factors);
                if (step < 0) continue;
                if (limit > 0 && c + step > limit) continue;
                if (cost[a.to] < 0) heap.push({c + step, a.to});
            }
        }
        return cost;
    }
};

const network& berlin() {
    static const network n;
    return n;
}

std::string files() { return "--graph " + kGr + " --coords " + kCo + " --types " + kTypes; }

// The walk the host printed on its "route" line.
std::vector<uint32_t> printed_route(const std::string& output) {
    std::istringstream route(field(output, "route"));
    std::vector<uint32_t> walk;
    for (uint32_t id = 0; route >> id;) walk.push_back(id);
    return walk;
}

// Every method must find a route as cheap as the independent Dijkstra's, and
// print a walk of that cost along real arcs. The A* bound is where a method
// can go wrong quietly: on these data an unscaled straight line overestimates
// (a 1 m arc spans up to 1.59 m), and a class factor below one makes short
// arcs free, so the cases include lowered and raised classes. Those also run
// the shortcut index customized a second time, for the class factors: a run
// that kept the first customization's costs would fall back (a note on
// standard error) or, worse, price the route at the arcs' own weights.
TEST(GraphRoute, EveryMethodMatchesAnIndependentDijkstra) {
    struct Case {
        const char* name;
        std::vector<uint32_t> from;
        uint32_t to;
        bool reverse;
        std::map<std::string, int64_t> factors;  // 16.16; 0 avoids the class
    };
    const Case kCases[] = {
        {"one to one", {1}, 500, false, {}},
        {"across the map", {17}, 903, false, {}},
        {"back across the map", {903}, 17, false, {}},
        {"several starts", {1, 250, 700}, 500, false, {}},
        {"reverse", {1}, 500, true, {}},
        {"avoiding unclassified roads (a dearer route)", {1}, 903, false, {{"unclassified", 0}}},
        {"footways at half cost (short arcs become free)", {17}, 903, false, {{"footway", 32768}}},
        {"footways at four times the cost", {333}, 42, false, {{"footway", 4 * 65536}}},
    };
    struct Method {
        const char* option;   // "" leaves the choice to the host
        const char* reports;  // the method line expected; "" when any goal-directed one will do
    };
    const Method kMethods[] = {
        // The host hands AUTO the shortcut index, which it takes first.
        {"", "shortcuts"},          {"full", "full search"},
        {"dijkstra", "dijkstra"},   {"astar", "a* (coordinates)"},
        {"landmarks", "landmarks"}, {"bidirectional", "bidirectional landmarks"},
        {"shortcuts", "shortcuts"},
    };
    for (const Case& c : kCases) {
        const std::vector<int64_t> expected = berlin().costs(c.from, c.reverse, 0, c.factors);
        ASSERT_GE(expected[c.to], 0) << c.name << ": the fixture must pick reachable targets";
        for (const Method& m : kMethods) {
            // Refused as bad input, below.
            if (c.from.size() > 1 && std::string(m.option) == "bidirectional") continue;
            SCOPED_TRACE(std::string(c.name) + ", method '" + m.option + "'");
            // Pieces are appended one at a time: GCC 12 at -O3 misreports
            // `arguments += " " + std::to_string(s)` in this loop as an
            // overlapping memcpy (-Wrestrict) and fails the Release build.
            std::string arguments = files();
            arguments += " --from";
            for (const uint32_t s : c.from) {
                arguments += ' ';
                arguments += std::to_string(s);
            }
            arguments += " --to ";
            arguments += std::to_string(c.to);
            if (c.reverse) arguments += " --reverse";
            for (const auto& [road_class, factor] : c.factors) {
                arguments += factor == 0 ? " --avoid " : " --scale ";
                arguments += road_class;
                if (factor != 0) {
                    arguments += '=';
                    arguments += std::to_string(double(factor) / 65536);
                }
            }
            if (*m.option != '\0') {
                arguments += " --method ";
                arguments += m.option;
            }
            const run_result run = run_host(arguments);
            ASSERT_EQ(run.status, 0) << run.out << run.err;
            // A fallback note would mean the host handed the plug-in a bound
            // it could not use.
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(field(run.out, "method"), m.reports) << run.out;
            const bool shortcuts = field(run.out, "method") == "shortcuts";
            EXPECT_EQ(field(run.out, "shortcut profile") != "", shortcuts && !c.factors.empty()) << run.out;
            EXPECT_EQ(field(run.out, "cost"), std::to_string(expected[c.to])) << run.out;

            // The printed route is a walk of that cost along real arcs.
            const std::vector<uint32_t> walk = printed_route(run.out);
            ASSERT_GE(walk.size(), 2u) << run.out;
            EXPECT_EQ(c.reverse ? walk.front() : walk.back(), c.to);
            int64_t total = 0;
            for (size_t i = 0; i + 1 < walk.size(); ++i) {
                int64_t best = -1;
                for (const auto& a : berlin().out[walk[i]]) {
                    const int64_t step = network::scaled(a, c.factors);
                    if (a.to == walk[i + 1] && step >= 0 && (best < 0 || step < best)) best = step;
                }
                ASSERT_GE(best, 0) << "no arc " << walk[i] << " -> " << walk[i + 1];
                total += best;
            }
            EXPECT_EQ(total, expected[c.to]);
            EXPECT_EQ(field(run.out, "hops"), std::to_string(walk.size() - 1));
        }
    }
}

TEST(GraphRoute, CostLimitMissIsReported) {
    const std::vector<int64_t> cost = berlin().costs({1}, false, 0, "");
    const int64_t limit = cost[500] - 1;
    // The full search: its reach is what the count below describes.
    const run_result run = run_host(files() + " --from 1 --to 500 --method full --max-cost " + std::to_string(limit));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("target 500 was not reached within the cost limit " + std::to_string(limit)),
              std::string::npos)
        << run.out;
    const std::vector<int64_t> limited = berlin().costs({1}, false, limit, "");
    uint64_t within = 0;
    for (uint32_t n = 1; n <= berlin().nodes; ++n) within += limited[n] >= 0;
    EXPECT_EQ(field(run.out, "reached").substr(0, field(run.out, "reached").find(' ')), std::to_string(within));
}

// Where the A* bound goes wrong it finds a dearer route: two three-node
// networks on the equator, start 1 and target 3 about 1112 m apart with a
// direct arc of 1150, and node 2 some 2292 m off to the side of both. The
// detour over node 2 is the cheaper route, and a bound that overestimates at
// node 2 hides it behind the direct arc.
TEST(GraphRoute, TheStraightLineBoundNeverHidesTheCheaperRoute) {
    struct Case {
        const char* name;
        const char* detour_weight;  // each of the detour's two arcs
        const char* scale;          // extra arguments
        const char* cost;
    };
    const Case kCases[] = {
        // 500 + 500: arcs shorter than the straight line between their ends,
        // as rounding makes them on real data.
        {"arcs that weigh less than their length", "500", "", "1000"},
        // Arcs longer than the line, made cheap by their class factor:
        // 2 * (2300 * 6554 / 65536, rounded down) = 460.
        {"arcs made cheap by their class", "2300", " --scale detour=0.1", "460"},
    };
    const std::string dir = testing::TempDir() + "/bound." + std::to_string(getpid());
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::ofstream(dir + ".gr") << "p sp 3 3\na 1 3 1150\na 1 2 " << c.detour_weight << "\na 2 3 " << c.detour_weight
                                   << "\n";
        std::ofstream(dir + ".co") << "p aux sp co 3\nv 1 0 0\nv 2 5000 20000\nv 3 10000 0\n";
        std::ofstream(dir + ".types") << "direct\ndetour\ndetour\n";
        std::string arguments = "--graph " + dir + ".gr --coords " + dir + ".co --types " + dir + ".types";
        arguments += " --from 1 --to 3 --method astar";
        arguments += c.scale;
        const run_result run = run_host(arguments);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(field(run.out, "method"), "a* (coordinates)");
        EXPECT_EQ(field(run.out, "cost"), c.cost) << run.out;
        EXPECT_EQ(field(run.out, "route"), "1 2 3") << run.out;
    }
}

std::string read_text(const std::string& file) {
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Circles inside the group with the given id.
size_t circles_in_group(const std::string& svg, const std::string& id) {
    const size_t open = svg.find("<g id=\"" + id + "\"");
    if (open == std::string::npos) return 0;
    const size_t close = svg.find("</g>", open);
    size_t count = 0;
    for (size_t at = svg.find("<circle", open); at < close; at = svg.find("<circle", at + 1)) ++count;
    return count;
}

TEST(GraphRoute, WritesAnSvgPicture) {
    const std::string svg = testing::TempDir() + "/route." + std::to_string(getpid()) + ".svg";
    const run_result run = run_host(files() + " --from 1 --to 500 --svg " + svg);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // The results alone go to standard output; where the picture went is
    // the host's own message.
    EXPECT_NE(field(run.out, "cost"), "") << run.out;
    EXPECT_EQ(run.out.find(svg), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "graph_route: wrote " + svg + "\n");
    const std::string text = read_text(svg);
    EXPECT_EQ(text.rfind("<svg", 0), 0u);
    EXPECT_NE(text.find("<polyline"), std::string::npos);
    EXPECT_NE(text.find("</svg>"), std::string::npos);
    // The legend names every mark and the method that ran.
    const size_t legend = text.find("<g id=\"legend\"");
    ASSERT_NE(legend, std::string::npos);
    for (const char* label : {">road<", ">route<", ">start<", ">target<", "reached", "nodes settled"}) {
        EXPECT_NE(text.find(label, legend), std::string::npos) << label;
    }
    EXPECT_NE(text.find(field(run.out, "method"), legend), std::string::npos);
    // The nodes the route run left a record for are shaded, one circle each:
    // at least the route's, at most those the run reports reached.
    const size_t shaded = circles_in_group(text, "reached");
    EXPECT_GE(shaded, printed_route(run.out).size());
    EXPECT_LE(shaded, std::stoull("0" + field(run.out, "reached"))) << run.out;

    // The full search with a limit shades exactly the nodes within it.
    const int64_t limit = berlin().costs({1}, false, 0, "")[500];
    const run_result full =
        run_host(files() + " --from 1 --to 500 --method full --max-cost " + std::to_string(limit) + " --svg " + svg);
    ASSERT_EQ(full.status, 0) << full.out << full.err;
    const std::vector<int64_t> within = berlin().costs({1}, false, limit, "");
    size_t count = 0;
    for (uint32_t n = 1; n <= berlin().nodes; ++n) count += within[n] >= 0;
    EXPECT_EQ(circles_in_group(read_text(svg), "reached"), count);
}

// The node a coordinate picks, by the test's own search over every node.
uint32_t nearest_node(double lon, double lat) {
    const auto metres = [](double lon_a, double lat_a, double lon_b, double lat_b) {
        const double r = M_PI / 180;
        const double h = std::pow(std::sin((lat_b - lat_a) * r / 2), 2) +
                         std::cos(lat_a * r) * std::cos(lat_b * r) * std::pow(std::sin((lon_b - lon_a) * r / 2), 2);
        return 2 * 6371008.8 * std::asin(std::sqrt(h));
    };
    uint32_t best = 0;
    double best_metres = 1e300;
    for (uint32_t n = 1; n <= berlin().nodes; ++n) {
        const double d = metres(lon, lat, berlin().x[n] / 1e6, berlin().y[n] / 1e6);
        if (d < best_metres) best_metres = d, best = n;
    }
    return best;
}

// The number after "node " on the host's "from-coord"/"to-coord" line.
uint32_t located_node(const std::string& output, const std::string& key) {
    const std::string line = field(output, key);
    const size_t at = line.find("-> node ");
    return at == std::string::npos ? 0 : static_cast<uint32_t>(std::stoul(line.substr(at + 8)));
}

TEST(GraphRoute, CoordinatesPickTheNearestNode) {
    struct Case {
        const char* name;
        double from_lon, from_lat, to_lon, to_lat;
    };
    const Case kCases[] = {
        {"a node's own coordinates", berlin().x[17] / 1e6, berlin().y[17] / 1e6, berlin().x[903] / 1e6,
         berlin().y[903] / 1e6},
        {"points between nodes", 13.5301, 52.4302, 13.5402, 52.4351},
        {"points just beyond the outermost nodes", 13.5185, 52.4243, 13.5460, 52.4380},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const uint32_t from = nearest_node(c.from_lon, c.from_lat);
        const uint32_t to = nearest_node(c.to_lon, c.to_lat);
        char points[96];
        std::snprintf(points, sizeof points, " --from-coord %.7f,%.7f --to-coord %.7f,%.7f", c.from_lon, c.from_lat,
                      c.to_lon, c.to_lat);
        const run_result run = run_host(files() + points);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(located_node(run.out, "from-coord"), from) << run.out;
        EXPECT_EQ(located_node(run.out, "to-coord"), to) << run.out;
        const std::vector<uint32_t> walk = printed_route(run.out);
        ASSERT_FALSE(walk.empty()) << run.out;
        EXPECT_EQ(walk.front(), from);
        EXPECT_EQ(walk.back(), to);
        EXPECT_EQ(field(run.out, "cost"), std::to_string(berlin().costs({from}, false, 0, "")[to]));
    }
}

TEST(GraphRoute, WritesTheRouteAsGeoJson) {
    const std::string file = testing::TempDir() + "/route." + std::to_string(getpid()) + ".geojson";
    const run_result run = run_host(files() + " --from 17 --to 903 --geojson " + file);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "graph_route: wrote " + file + "\n");
    const nlohmann::json doc = nlohmann::json::parse(read_text(file));  // throws on invalid JSON
    ASSERT_EQ(doc.at("type"), "FeatureCollection");
    ASSERT_EQ(doc.at("features").size(), 1u);
    const nlohmann::json& feature = doc["features"][0];
    EXPECT_EQ(feature.at("type"), "Feature");
    EXPECT_EQ(feature.at("geometry").at("type"), "LineString");
    // Positions are [longitude, latitude] of the route's nodes, in order.
    const nlohmann::json& positions = feature["geometry"].at("coordinates");
    const std::vector<uint32_t> walk = printed_route(run.out);
    ASSERT_EQ(positions.size(), walk.size());
    ASSERT_GE(walk.size(), 2u);
    EXPECT_EQ(walk.front(), 17u);
    EXPECT_EQ(walk.back(), 903u);
    for (size_t i = 0; i < walk.size(); ++i) {
        ASSERT_EQ(positions[i].size(), 2u);
        EXPECT_EQ(std::llround(positions[i][0].get<double>() * 1e6), berlin().x[walk[i]]) << "position " << i;
        EXPECT_EQ(std::llround(positions[i][1].get<double>() * 1e6), berlin().y[walk[i]]) << "position " << i;
    }
    const nlohmann::json& properties = feature.at("properties");
    EXPECT_EQ(properties.at("cost").get<int64_t>(), berlin().costs({17}, false, 0, "")[903]);
    EXPECT_EQ(properties.at("hops").get<size_t>(), walk.size() - 1);
    EXPECT_EQ(properties.at("method").get<std::string>(), field(run.out, "method"));
}

// The batch runs on worker threads and is checked by the host against the
// same pairs routed one at a time, which are also timed.
TEST(GraphRoute, PairsRunAsABatchAndOneAtATime) {
    struct Case {
        const char* method;
        const char* batch;    // the batch line expected, without its worker count
        const char* used;     // the single routes' method
        const char* settled;  // the mean settled count expected; "" for any
    };
    // Every node reaches every other (the data is one strongly connected
    // component), so the full search settles all 971 every time.
    const Case kCases[] = {
        {"auto", "auto with the shortcut and landmark indexes", "shortcuts", ""},
        {"shortcuts", "auto with the shortcut index", "shortcuts", ""},
        {"landmarks", "auto with the landmark index", "landmarks", ""},
        {"astar", "auto without the landmark index", "a* (coordinates)", ""},
        {"full", "auto without the landmark index", "full search", "mean 971.0 nodes"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.method);
        const run_result run = run_host(files() + " --pairs 25 --seed 7 --method " + c.method);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(field(run.out, "pairs"), std::string("25 random routes, seed 7, method ") + c.method);
        EXPECT_EQ(field(run.out, "batch").rfind(std::string(c.batch) + ", ", 0), 0u) << run.out;
        double milliseconds = -1, per_second = -1;
        EXPECT_EQ(std::sscanf(field(run.out, "batch time").c_str(), "%lf ms, %lf routes per second", &milliseconds,
                              &per_second),
                  2)
            << run.out;
        EXPECT_GT(per_second, 0);
        EXPECT_EQ(field(run.out, "batch targets reached"), "25 of 25");
        EXPECT_EQ(field(run.out, "batch costs"), "equal to the single routes' for all 25 pairs");
        double median = -1, mean = -1;
        EXPECT_EQ(
            std::sscanf(field(run.out, "single route time").c_str(), "median %lf us, mean %lf us", &median, &mean), 2)
            << run.out;
        EXPECT_GT(median, 0);
        EXPECT_GT(mean, 0);
        EXPECT_EQ(field(run.out, "single route targets reached"), "25 of 25");
        EXPECT_EQ(field(run.out, "method used"), std::string(c.used) + " for 25 single routes") << run.out;
        if (*c.settled != '\0') {
            EXPECT_EQ(field(run.out, "single route settled"), c.settled);
        }
    }
}

// After the pairs the graph gains and loses edges; both indexes are brought
// up to date in place and the same pairs, routed again over them, are
// checked by the host against a search without an index.
TEST(GraphRoute, ChangesUpdateTheIndexesAndTheRoutesStayExact) {
    for (const char* method : {"auto", "landmarks"}) {
        SCOPED_TRACE(method);
        const run_result run = run_host(files() + " --pairs 40 --seed 3 --change 8 --method " + method);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(field(run.out, "change"),
                  "8 edges added between random nodes (each at half the cost between its ends), 8 removed");
        EXPECT_EQ(field(run.out, "landmark index update").rfind("repaired in place in ", 0), 0u) << run.out;
        if (std::string(method) == "auto") {
            EXPECT_EQ(field(run.out, "shortcut index update").rfind("repaired in place in ", 0), 0u) << run.out;
        }
        EXPECT_NE(field(run.out, "after the change").find("40 of 40 routes over an index, 0 fell back"),
                  std::string::npos)
            << run.out;
        EXPECT_EQ(field(run.out, "costs after the change"), "equal to a search without an index for all 40 pairs");
    }
}

std::vector<std::vector<std::string>> read_csv(const std::string& file) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(read_text(file));
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> cells;
        size_t at = 0;
        for (size_t comma; (comma = line.find(',', at)) != std::string::npos; at = comma + 1) {
            cells.push_back(line.substr(at, comma - at));
        }
        cells.push_back(line.substr(at));
        rows.push_back(cells);
    }
    return rows;
}

// Every cell of a table CSV against the independent Dijkstra from its row's
// source: the cost, or an empty cell where the target is not reached.
void expect_table_matches(const std::string& file, bool reverse, int64_t limit,
                          const std::map<std::string, int64_t>& factors) {
    const std::vector<std::vector<std::string>> rows = read_csv(file);
    ASSERT_GE(rows.size(), 2u) << read_text(file);
    ASSERT_EQ(rows[0][0], "source");
    for (size_t i = 1; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), rows[0].size()) << "row " << i;
        const std::vector<int64_t> cost =
            berlin().costs({static_cast<uint32_t>(std::stoul(rows[i][0]))}, reverse, limit, factors);
        for (size_t j = 1; j < rows[0].size(); ++j) {
            const int64_t expected = cost[std::stoul(rows[0][j])];
            EXPECT_EQ(rows[i][j], expected < 0 ? "" : std::to_string(expected))
                << "from " << rows[i][0] << " to " << rows[0][j];
        }
    }
}

// Every shape runs over the shortcut index, customized for the class
// factors where there are some; 887 is reached only by a track, so avoiding
// tracks leaves cells empty, and a source that is also a target costs 0 to
// itself.
TEST(GraphRoute, TableCellsMatchAnIndependentDijkstra) {
    struct Case {
        const char* name;
        const char* sources;
        const char* targets;
        bool reverse;
        int64_t limit;
        std::map<std::string, int64_t> factors;  // 16.16; 0 avoids the class
    };
    const Case kCases[] = {
        {"wide table", "1,17,903,500", "500,42,903", false, 0, {}},
        {"many sources to one target within a limit", "1,17,903,500,42", "500", false, 1000, {}},
        {"one source to two targets, one cut off", "1", "887,903", false, 0, {{"track", 0}}},
        {"reverse at scaled costs", "1,887,903", "500,17,887", true, 0, {{"track", 0}, {"footway", 32768}}},
    };
    const std::string csv = testing::TempDir() + "/table." + std::to_string(getpid()) + ".csv";
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string arguments = files();
        arguments += " --table ";
        arguments += c.sources;
        arguments += ' ';
        arguments += c.targets;
        arguments += " --csv ";
        arguments += csv;
        if (c.reverse) arguments += " --reverse";
        if (c.limit > 0) arguments += " --max-cost " + std::to_string(c.limit);
        for (const auto& [road_class, factor] : c.factors) {
            arguments += factor == 0 ? " --avoid " : " --scale ";
            arguments += road_class;
            if (factor != 0) {
                arguments += '=';
                arguments += std::to_string(double(factor) / 65536);
            }
        }
        const run_result run = run_host(arguments);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(run.err, "graph_route: wrote " + csv + "\n");
        const std::vector<std::vector<std::string>> rows = read_csv(csv);
        ASSERT_FALSE(rows.empty());
        std::string header = "source,";
        header += c.targets;
        std::string sources;
        for (size_t i = 1; i < rows.size(); ++i) sources += (i > 1 ? "," : "") + rows[i][0];
        EXPECT_EQ(read_text(csv).substr(0, header.size() + 1), header + "\n");
        EXPECT_EQ(sources, c.sources);
        expect_table_matches(csv, c.reverse, c.limit, c.factors);
        const std::string method = field(run.out, "table method");
        EXPECT_EQ(method.substr(0, method.find(" (")), "shortcuts") << run.out;
    }
}

// A seed fixes the table, whatever the number of workers; another seed
// draws another one.
TEST(GraphRoute, RandomTablesRepeatWithTheirSeed) {
    const std::string base = testing::TempDir() + "/random." + std::to_string(getpid());
    struct Case {
        const char* arguments;
        const char* workers;  // "" for any
    };
    const Case kCases[] = {{" --seed 5 --threads 1", "1"}, {" --seed 5", ""}, {" --seed 6 --threads 2", "2"}};
    std::vector<std::string> tables;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.arguments);
        const std::string csv = base + "." + std::to_string(tables.size()) + ".csv";
        const run_result run = run_host(files() + " --table-random 12 --csv " + csv + c.arguments);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(field(run.out, "table").rfind("12 sources x 12 targets, 144 cells", 0), 0u) << run.out;
        if (*c.workers != '\0') {
            EXPECT_EQ(field(run.out, "workers"), c.workers);
        }
        expect_table_matches(csv, false, 0, {});
        EXPECT_EQ(read_csv(csv).size(), 13u);
        tables.push_back(read_text(csv));
    }
    EXPECT_EQ(tables[0], tables[1]);
    EXPECT_NE(tables[0], tables[2]);
}

TEST(GraphRoute, ArgumentFilesWorkAsForAnyOption) {
    const std::string file = testing::TempDir() + "/route." + std::to_string(getpid()) + ".args";
    std::ofstream(file) << "--graph\n" << kGr << "\n--from\n1\n--to\n500\n";
    const run_result run = run_host("-f " + file);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(field(run.out, "cost"), std::to_string(berlin().costs({1}, false, 0, "")[500]));
}

// Every bad input ends the run with a message on standard error before any
// search: nothing reaches standard output.
TEST(GraphRoute, BadInputEndsWithAClearMessage) {
    const std::string dir = testing::TempDir();
    auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(dir + "/" + name) << text;
        return dir + "/" + name;
    };
    const std::string bad_arc = write("bad_arc.gr", "c x\np sp 3 2\na 1 2 5\na 2 x 7\n");
    const std::string out_of_range = write("range.gr", "p sp 3 1\na 1 4 5\n");
    const std::string three = write("three.gr", "p sp 3 2\na 1 2 5\na 2 3 7\n");
    const std::string two_of_three = write("two_of_three.co", "p aux sp co 3\nv 1 10 10\nv 3 30 30\n");
    // 2305843009213 = (2^62 - 1, the search's "no limit") / (2 arcs * the
    // largest class factor 1000000).
    const std::string heavy = write("heavy.gr", "c two arcs\np sp 3 2\na 1 2 1\na 2 3 2305843009214\n");
    const std::string no_folder = dir + "/no-such-folder/route.svg";
    const std::string lonely = write("lonely.gr", "p sp 1 0\n");
    const std::string csv = dir + "/bad_input_table.csv";
    const std::string no_folder_csv = dir + "/no-such-folder/table.csv";
    struct Case {
        const char* name;
        std::string arguments;
        std::string message;
    };
    const Case kCases[] = {
        {"malformed arc line", "--graph " + bad_arc + " --from 1", bad_arc + ":4: expected an arc line"},
        {"arc node out of range", "--graph " + out_of_range + " --from 1", out_of_range + ":2: node id out of range"},
        {"missing file", "--graph " + dir + "/missing.gr --from 1", dir + "/missing.gr: cannot open"},
        {"unknown start node", files() + " --from 5000", "--from node 5000 is not in the network (ids 1..971)"},
        {"start node that is not a number", files() + " --from abc", "--from 'abc' is not a node id"},
        {"unknown target", files() + " --from 1 --to 972", "--to node 972 is not in the network"},
        {"unknown road class", files() + " --from 1 --avoid motorboat", "road class 'motorboat' does not occur"},
        {"class factor that is not a number", files() + " --from 1 --to 500 --scale footway=fast",
         "--scale wants CLASS=FACTOR with a factor from 0 to 1000000, got 'footway=fast'"},
        {"coordinates for fewer nodes than the network", "--graph " + three + " --coords " + two_of_three + " --from 1",
         two_of_three + ": has coordinates for 2 of 3 nodes; node 2 has none"},
        {"weight too heavy to sum exactly", "--graph " + heavy + " --from 1",
         heavy + ":4: arc weight 2305843009214 is beyond 2305843009213"},
        {"picture without coordinates", "--graph " + kGr + " --from 1 --to 500 --svg " + dir + "/route.svg",
         "--svg needs coordinates (--coords FILE.co)"},
        {"picture in a folder that does not exist", files() + " --from 1 --to 500 --svg " + no_folder,
         no_folder + ": cannot write: No such file or directory"},
        {"picture onto a folder", files() + " --from 1 --to 500 --svg " + dir, dir + ": cannot write"},
        {"start point far from the network", files() + " --from-coord 14.0,52.43 --to 500",
         "--from-coord 14.000000,52.430000 lies outside the network, which covers longitude 13.518618 to 13.545875"},
        {"target point just past the margin", files() + " --from 1 --to-coord 13.5459,52.4430",
         "--to-coord 13.545900,52.443000 lies outside the network"},
        {"point that is not two numbers", files() + " --from 1 --to-coord 13.53", "--to-coord wants LON,LAT"},
        {"point with words in it", files() + " --from-coord 13.53,north --to 500", "--from-coord wants LON,LAT"},
        {"point that is not a number", files() + " --from 1 --to-coord nan,52.43", "--to-coord wants LON,LAT"},
        {"longitude beyond 180", files() + " --from 1 --to-coord 200,52.43",
         "--to-coord wants LON,LAT in degrees (e.g. 13.53,52.43), got '200,52.43': the longitude is not within "
         "-180..180"},
        {"point without coordinates", "--graph " + kGr + " --from-coord 13.53,52.43 --to 500",
         "--from-coord needs coordinates (--coords FILE.co)"},
        {"start as a node and as a point", files() + " --from 1 --from-coord 13.53,52.43 --to 500",
         "give the start as --from or --from-coord, not both"},
        {"unknown method", files() + " --from 1 --to 500 --method fastest", "--method wants full, dijkstra"},
        {"bidirectional from several starts", files() + " --from 1 250 --to 500 --method bidirectional",
         "--method bidirectional searches from one start"},
        {"route method without a target", files() + " --from 1 --method landmarks",
         "--method landmarks searches for a route: give a target"},
        {"a* without coordinates", "--graph " + kGr + " --from 1 --to 500 --method astar",
         "--method astar needs coordinates (--coords FILE.co)"},
        {"geojson without a target", files() + " --from 1 --geojson " + dir + "/route.geojson",
         "--geojson writes a route: give a target"},
        {"no pairs", files() + " --pairs 0", "--pairs wants a count of routes from 1 to 10000000, got '0'"},
        {"more pairs than 64 bits hold", files() + " --pairs 99999999999999999999999",
         "--pairs wants a count of routes from 1 to 10000000"},
        {"pairs and a start", files() + " --pairs 5 --from 1", "--pairs draws its own starts and targets"},
        {"a change without pairs", files() + " --from 1 --to 17 --change 3", "--change goes with --pairs"},
        {"no change", files() + " --pairs 5 --change 0", "--change wants a count of edges from 1 to 1000000, got '0'"},
        {"pairs on a one-node network", "--graph " + lonely + " --pairs 5",
         "--pairs needs a network of at least 2 nodes; this one has 1"},
        {"table source not in the network", files() + " --table 1,5000 17 --csv " + csv,
         "--table source node 5000 is not in the network (ids 1..971)"},
        {"table target not in the network", files() + " --table 1 17,972 --csv " + csv,
         "--table target node 972 is not in the network"},
        {"table with no sources", files() + " --table '' 17 --csv " + csv, "--table: the sources are empty"},
        {"table with an empty entry", files() + " --table 1 17,,903 --csv " + csv,
         "--table: the targets '17,,903' hold '', which is not a node id"},
        {"table with one list", files() + " --table 1,17 --csv " + csv, "--table wants SOURCES TARGETS"},
        {"random table of none", files() + " --table-random 0 --csv " + csv,
         "--table-random wants a count of sources (and of targets) from 1, got '0'"},
        {"table beyond the cell cap", files() + " --table-random 5001 --csv " + csv,
         "a table of 5001 x 5001 = 25010001 cells is beyond the 25000000"},
        {"table in a folder that does not exist", files() + " --table 1 17 --csv " + no_folder_csv,
         no_folder_csv + ": cannot write: No such file or directory"},
        {"table without a file", files() + " --table 1 17", "a table is written as CSV: give --csv FILE"},
        {"table and a start", files() + " --table 1 17 --csv " + csv + " --from 1",
         "a table takes its own sources and targets"},
        {"table and pairs", files() + " --table 1 17 --csv " + csv + " --pairs 5", "give --pairs or a table"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const run_result run = run_host(c.arguments);
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_NE(run.err.find("graph_route: " + c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << "nothing is searched or printed after bad input";
    }
}

// The heaviest weight a three-node network accepts, on both arcs of its one
// route and scaled by the largest class factor, still leaves the target
// reached, at its exact cost. One more on each arc puts the route beyond the
// search's stand-in for "no limit" (2^62 - 1), and the target goes missing.
TEST(GraphRoute, TheHeaviestAcceptedWeightsSumExactlyAtTheLargestFactor) {
    const std::string dir = testing::TempDir();
    const std::string gr = dir + "/heaviest.gr";
    const std::string types = dir + "/heaviest.types";
    std::ofstream(gr) << "p sp 3 2\na 1 2 2305843009213\na 2 3 2305843009213\n";
    std::ofstream(types) << "road\nroad\n";
    std::string arguments = "--graph ";
    arguments += gr;
    arguments += " --types ";
    arguments += types;
    arguments += " --from 1 --to 3 --scale road=1000000";
    const run_result run = run_host(arguments);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(field(run.out, "cost"), "4611686018426000000") << run.out;  // 2 * 2305843009213 * 1000000
}

// ---- the run the README shows ---------------------------------------------

// The lines of the README's block that opens with `command` (the line after
// its opening fence), up to its closing fence; empty when there is none.
std::vector<std::string> readme_block(const std::string& command) {
    std::ifstream readme(GRAPH_ROUTE_README);
    std::vector<std::string> block;
    std::string line;
    std::string previous;
    bool inside = false;
    while (std::getline(readme, line)) {
        if (inside) {
            if (line == "```") return block;
            block.push_back(line);
        } else {
            inside = line == command && previous == "```";
        }
        previous = line;
    }
    return {};
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The line with each time it reports (a number of ms, us or s, or of
// something per second) as "#": no two runs take the same time.
// (Scanned by hand: std::regex draws a false maybe-uninitialized warning from
// GCC 12 under the sanitizers.)
bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// True when `rest` opens with a time unit: " ms", " us" or " s" ending a
// word, or " <word> per second".
bool opens_with_time_unit(std::string_view rest) {
    for (const std::string_view unit : {" ms", " us", " s"}) {
        if (rest.substr(0, unit.size()) == unit && (rest.size() == unit.size() || !is_word_char(rest[unit.size()]))) {
            return true;
        }
    }
    if (rest.empty() || rest[0] != ' ') return false;
    size_t word_end = 1;
    while (word_end < rest.size() && is_word_char(rest[word_end])) ++word_end;
    return word_end > 1 && rest.substr(word_end, 11) == " per second";
}

std::string without_times(const std::string& line) {
    std::string out;
    for (size_t i = 0; i < line.size();) {
        if (std::isdigit(static_cast<unsigned char>(line[i])) == 0) {
            out += line[i++];
            continue;
        }
        size_t end = i;
        while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end])) != 0) ++end;
        if (end + 1 < line.size() && line[end] == '.' && std::isdigit(static_cast<unsigned char>(line[end + 1])) != 0) {
            ++end;
            while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end])) != 0) ++end;
        }
        const bool time = opens_with_time_unit(std::string_view(line).substr(end));
        out += time ? std::string("#") : line.substr(i, end - i);
        i = end;
    }
    return out;
}

// Holds the calling thread, and the processes it starts, to one of the
// processors it may use, while it lives. The host builds its landmark index
// with a thread per processor and picks the landmarks a batch at a time,
// one per two threads, so a route run over it can settle other nodes on
// machines of more than three processors; the README shows a run on one,
// whatever index AUTO takes.
class one_processor {
  public:
    one_processor() {
#if defined(__linux__)
        saved_ = sched_getaffinity(0, sizeof given_, &given_) == 0;
        if (!saved_) return;
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int processor = 0; processor < CPU_SETSIZE; ++processor) {
            if (CPU_ISSET(processor, &given_)) {
                CPU_SET(processor, &one);
                break;
            }
        }
        EXPECT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
#endif
    }
    ~one_processor() {
#if defined(__linux__)
        if (saved_) sched_setaffinity(0, sizeof given_, &given_);
#endif
    }
    one_processor(const one_processor&) = delete;
    one_processor& operator=(const one_processor&) = delete;

  private:
#if defined(__linux__)
    cpu_set_t given_{};
    bool saved_ = false;
#endif
};

// The README shows what `bash scripts/run.sh` prints, results and messages
// as a terminal shows them; the host run as that script runs it by default
// must print the same lines still, times aside.
TEST(GraphRoute, PrintsTheRunTheReadmeShows) {
    const std::vector<std::string> shown = readme_block("$ bash scripts/run.sh");
    ASSERT_FALSE(shown.empty()) << GRAPH_ROUTE_README << " shows no block for the default run";
    const std::string dir = testing::TempDir() + "/readme." + std::to_string(getpid());
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0) << dir;
    ASSERT_EQ(mkdir((dir + "/out").c_str(), 0700), 0) << dir;
    run_result run;
    {
        const one_processor pinned;
        run = host_process::run(GRAPH_ROUTE_BINARY, files() + " --from 1 --to 500 --svg out/berlin_route.svg", dir);
    }
    std::remove((dir + "/out/berlin_route.svg").c_str());
    rmdir((dir + "/out").c_str());
    rmdir(dir.c_str());
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::vector<std::string> printed = lines_of(run.out + run.err);
    for (size_t i = 0; i < std::max(shown.size(), printed.size()); ++i) {
        const std::string readme = i < shown.size() ? shown[i] : "(no line)";
        const std::string host = i < printed.size() ? printed[i] : "(no line)";
        EXPECT_EQ(without_times(host), without_times(readme)) << "line " << i + 1 << " after the command";
    }
}

}  // namespace
