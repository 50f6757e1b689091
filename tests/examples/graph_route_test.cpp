// Runs the sample host as a user would, through the real loader and plug-in,
// and checks what it prints against an independent Dijkstra.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <queue>
#include <sstream>
#include <string>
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

    network() {
        std::ifstream gr(kGr), types(kTypes);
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
    }

    std::vector<int64_t> costs(const std::vector<uint32_t>& starts, bool reverse, int64_t limit,
                               const std::string& avoided) const {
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
                if (a.road_class == avoided) continue;
                if (limit > 0 && c + a.weight > limit) continue;
                if (cost[a.to] < 0) heap.push({c + a.weight, a.to});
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

TEST(GraphRoute, RoutesMatchAnIndependentDijkstra) {
    struct Case {
        const char* name;
        std::vector<uint32_t> from;
        uint32_t to;
        bool reverse;
        std::string avoid;
    };
    const Case kCases[] = {
        {"one to one", {1}, 500, false, ""},
        {"across the map", {17}, 903, false, ""},
        {"several starts", {1, 250, 700}, 500, false, ""},
        {"reverse", {1}, 500, true, ""},
        {"avoiding unclassified roads (a dearer route)", {1}, 903, false, "unclassified"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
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
        if (!c.avoid.empty()) {
            arguments += " --avoid ";
            arguments += c.avoid;
        }
        const run_result run = run_host(arguments);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        const std::vector<int64_t> expected = berlin().costs(c.from, c.reverse, 0, c.avoid);
        ASSERT_GE(expected[c.to], 0) << "the fixture must pick reachable targets";
        EXPECT_EQ(field(run.out, "cost"), std::to_string(expected[c.to])) << run.out;

        // The printed route is a walk of that cost along real arcs.
        std::istringstream route(field(run.out, "route"));
        std::vector<uint32_t> walk;
        for (uint32_t id = 0; route >> id;) walk.push_back(id);
        ASSERT_GE(walk.size(), 2u) << run.out;
        EXPECT_EQ(c.reverse ? walk.front() : walk.back(), c.to);
        int64_t total = 0;
        for (size_t i = 0; i + 1 < walk.size(); ++i) {
            int64_t best = -1;
            for (const auto& a : berlin().out[walk[i]]) {
                if (a.to == walk[i + 1] && a.road_class != c.avoid && (best < 0 || a.weight < best)) best = a.weight;
            }
            ASSERT_GE(best, 0) << "no arc " << walk[i] << " -> " << walk[i + 1];
            total += best;
        }
        EXPECT_EQ(total, expected[c.to]);
        EXPECT_EQ(field(run.out, "hops"), std::to_string(walk.size() - 1));
    }
}

TEST(GraphRoute, CostLimitMissIsReported) {
    const std::vector<int64_t> cost = berlin().costs({1}, false, 0, "");
    const int64_t limit = cost[500] - 1;
    const run_result run = run_host(files() + " --from 1 --to 500 --max-cost " + std::to_string(limit));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("target 500 was not reached within the cost limit " + std::to_string(limit)),
              std::string::npos)
        << run.out;
    const std::vector<int64_t> limited = berlin().costs({1}, false, limit, "");
    uint64_t within = 0;
    for (uint32_t n = 1; n <= berlin().nodes; ++n) within += limited[n] >= 0;
    EXPECT_EQ(field(run.out, "reached").substr(0, field(run.out, "reached").find(' ')), std::to_string(within));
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
    std::ifstream in(svg);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.rfind("<svg", 0), 0u);
    EXPECT_NE(text.find("<polyline"), std::string::npos);
    EXPECT_NE(text.find("</svg>"), std::string::npos);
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
        {"coordinates for fewer nodes than the network", "--graph " + three + " --coords " + two_of_three + " --from 1",
         two_of_three + ": has coordinates for 2 of 3 nodes; node 2 has none"},
        {"weight too heavy to sum exactly", "--graph " + heavy + " --from 1",
         heavy + ":4: arc weight 2305843009214 is beyond 2305843009213"},
        {"picture without coordinates", "--graph " + kGr + " --from 1 --to 500 --svg " + dir + "/route.svg",
         "--svg needs coordinates (--coords FILE.co)"},
        {"picture in a folder that does not exist", files() + " --from 1 --to 500 --svg " + no_folder,
         no_folder + ": cannot write: No such file or directory"},
        {"picture onto a folder", files() + " --from 1 --to 500 --svg " + dir, dir + ": cannot write"},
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

}  // namespace
