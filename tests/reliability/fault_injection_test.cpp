// Fault injection through the stand-in system library: for every N up to
// the point where an operation succeeds, the operation is run in a child
// process whose N-th sys_malloc fails (or whose N-th file read comes back
// short). Each run must end in the documented way: the fatal allocation
// message naming the size and exit code 255, or, for an argument file, the
// option module's "cannot open" message. Under AddressSanitizer any write
// out of bounds on the way there would end the child with a report instead.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/command_option/command_option.h"
#include "graph/graph.h"
#include "tests/reliability/child_run.h"
#include "zorv_sys.h"

namespace {

using reliability_test::child_result;
using reliability_test::kCompleted;
using reliability_test::run_in_child;

// No operation below comes near this many allocations; a sweep that gets
// here means the fault never fired.
constexpr uint64_t kMaxSweep = 2000;

// True for exactly "sys_malloc: out of memory allocating <digits> bytes\n".
bool is_allocation_failure(const std::string& output) {
    const std::string head = "sys_malloc: out of memory allocating ";
    const std::string tail = " bytes\n";
    if (output.size() <= head.size() + tail.size()) return false;
    if (output.compare(0, head.size(), head) != 0) return false;
    if (output.compare(output.size() - tail.size(), tail.size(), tail) != 0) return false;
    const std::string digits = output.substr(head.size(), output.size() - head.size() - tail.size());
    return digits.find_first_not_of("0123456789") == std::string::npos;
}

graph_graph_t* new_graph(uint64_t node_capacity, uint64_t edge_capacity) {
    const graph_graph_create_args_t args{node_capacity, edge_capacity};
    return graph_graph_create(&args);
}

std::vector<uint32_t> add_nodes(graph_graph_t* graph, uint64_t count) {
    std::vector<graph_graph_node_t> nodes(count);
    std::vector<uint32_t> ids(count);
    graph_graph_add_nodes(graph, nodes.data(), count, ids.data(), sizeof(uint32_t));
    return ids;
}

graph_graph_edge_t edge(uint32_t from, uint32_t to, int64_t cost) {
    graph_graph_edge_t record{};
    record.from = from;
    record.to = to;
    record.cost = cost;
    return record;
}

// Runs `query` from node 1 without limit, hooks or scale; returns its table.
graph_graph_query_node_t* run_from_node_1(graph_graph_query_t* query) {
    const uint32_t start = 1;
    graph_graph_query_args_t args{};
    args.start_nodes = &start;
    args.start_count = 1;
    graph_graph_query_node_t* result = nullptr;
    graph_graph_query_run(query, &args, &result);
    return result;
}

// A path 1 - 2 - ... - count of unit costs.
void add_path(graph_graph_t* graph, uint32_t first, uint32_t count) {
    std::vector<graph_graph_edge_t> edges;
    for (uint32_t i = 0; i + 1 < count; ++i) edges.push_back(edge(first + i, first + i + 1, 1));
    graph_graph_add_edges(graph, edges.data(), edges.size(), nullptr, 0);
}

// Reports in the child's output whether the finished operation left a sound
// graph; the parent expects exactly "sound\n".
void report(bool sound) { std::fputs(sound ? "sound\n" : "unsound\n", stdout); }

struct AllocationCase {
    const char* name;
    // Builds the state the operation starts from; no fault is armed yet.
    std::function<void*()> setup;
    // The operation under test, then its own check (calls report).
    std::function<void(void*)> operation;
};

const AllocationCase kAllocationCases[] = {
    {"create without hints", [] { return static_cast<void*>(nullptr); },
     [](void*) {
         graph_graph_t* graph = new_graph(0, 0);
         report(graph_graph_validate(graph));
     }},
    {"create with hints 100 and 50", [] { return static_cast<void*>(nullptr); },
     [](void*) {
         graph_graph_t* graph = new_graph(100, 50);
         report(graph_graph_validate(graph));
     }},
    {"add 40 nodes: tables, slots and log grow", [] { return static_cast<void*>(new_graph(0, 0)); },
     [](void* state) {
         auto* graph = static_cast<graph_graph_t*>(state);
         const std::vector<uint32_t> ids = add_nodes(graph, 40);
         report(graph_graph_validate(graph) && ids.back() == 40);
     }},
    {"add 70 edges at one hub: the pool grows and lists move",
     [] {
         graph_graph_t* graph = new_graph(0, 0);
         add_nodes(graph, 10);
         return static_cast<void*>(graph);
     },
     [](void* state) {
         auto* graph = static_cast<graph_graph_t*>(state);
         std::vector<graph_graph_edge_t> edges;
         for (uint32_t i = 0; i < 70; ++i) edges.push_back(edge(1, 2 + i % 9, 1));
         graph_graph_add_edges(graph, edges.data(), edges.size(), nullptr, 0);
         graph_graph_adjacency_t* adjacency = nullptr;
         graph_graph_get_graph_data(graph, nullptr, nullptr, nullptr, nullptr, &adjacency);
         report(graph_graph_validate(graph) && adjacency[1].count == 70);
     }},
    {"merge 20 nodes and 1100 edges: scratch beyond the stack buffer",
     [] { return static_cast<void*>(new_graph(0, 0)); },
     [](void* state) {
         auto* graph = static_cast<graph_graph_t*>(state);
         std::vector<graph_graph_node_t> nodes(20);
         for (uint32_t i = 0; i < 20; ++i) nodes[i].id = 100 + i;
         std::vector<graph_graph_edge_t> edges;
         for (uint32_t i = 0; i < 1100; ++i) edges.push_back(edge(100 + i % 20, 100 + (i * 7) % 20, 1));
         graph_graph_add_graph(graph, nodes.data(), nodes.size(), nullptr, 0, edges.data(), edges.size(), nullptr, 0);
         report(graph_graph_validate(graph));
     }},
    {"remove a hub with its isolated leaves, then recycle",
     [] {
         graph_graph_t* graph = new_graph(0, 0);
         add_nodes(graph, 60);
         std::vector<graph_graph_edge_t> edges;
         for (uint32_t leaf = 2; leaf <= 60; ++leaf) edges.push_back(edge(1, leaf, 1));
         graph_graph_add_edges(graph, edges.data(), edges.size(), nullptr, 0);
         graph_graph_recycle_node_edge_ids(graph);
         return static_cast<void*>(graph);
     },
     [](void* state) {
         auto* graph = static_cast<graph_graph_t*>(state);
         const uint32_t hub = 1;
         graph_graph_remove_nodes(graph, &hub, 1, sizeof hub, true);
         graph_graph_recycle_node_edge_ids(graph);
         const std::vector<uint32_t> ids = add_nodes(graph, 1);
         // The leaves went after the hub's edges, the hub last: it comes back first.
         report(graph_graph_validate(graph) && ids[0] == hub);
     }},
    {"create a query and run it over a path of 300 nodes",
     [] {
         graph_graph_t* graph = new_graph(0, 0);
         add_nodes(graph, 300);
         add_path(graph, 1, 300);
         return static_cast<void*>(graph);
     },
     [](void* state) {
         auto* graph = static_cast<graph_graph_t*>(state);
         const graph_graph_query_create_args_t create{graph};
         graph_graph_query_t* query = graph_graph_query_create(&create);
         const graph_graph_query_node_t* result = run_from_node_1(query);
         report(result[300].cost == 299 && result[300].origin == 1);
     }},
    {"run again after the graph grew: result table and frontier grow",
     [] {
         graph_graph_t* graph = new_graph(0, 0);
         add_nodes(graph, 4);
         add_path(graph, 1, 4);
         const graph_graph_query_create_args_t create{graph};
         graph_graph_query_t* query = graph_graph_query_create(&create);
         run_from_node_1(query);
         // A star of 500 leaves around node 4: all wait on the frontier at once.
         add_nodes(graph, 500);
         std::vector<graph_graph_edge_t> edges;
         for (uint32_t leaf = 5; leaf <= 504; ++leaf) edges.push_back(edge(4, leaf, leaf));
         graph_graph_add_edges(graph, edges.data(), edges.size(), nullptr, 0);
         return static_cast<void*>(query);
     },
     [](void* state) {
         auto* query = static_cast<graph_graph_query_t*>(state);
         const graph_graph_query_node_t* result = run_from_node_1(query);
         report(result[504].cost == 3 + 504 && result[504].hops == 4);
     }},
};

TEST(FaultInjection, EveryFailingAllocationEndsWithTheSizeNamedAndNothingOutOfBounds) {
    uint64_t runs = 0;
    for (const AllocationCase& c : kAllocationCases) {
        SCOPED_TRACE(c.name);
        uint64_t n = 1;
        for (;; ++n) {
            ASSERT_LE(n, kMaxSweep) << "the operation never completed";
            const child_result result = run_in_child([&] {
                void* state = c.setup();
                sys_fault_fail_malloc_at(n);
                c.operation(state);
                sys_fault_fail_malloc_at(0);
            });
            ++runs;
            if (result.exited && result.code == kCompleted) {
                EXPECT_EQ(result.output, "sound\n") << "N = " << n;
                break;
            }
            EXPECT_TRUE(result.exited && result.code == 255 && is_allocation_failure(result.output))
                << "N = " << n << ", exit " << result.code << ", output:\n"
                << result.output;
            if (testing::Test::HasFailure()) return;
        }
        // Every operation here allocates; a sweep that completes at once
        // would show that the fault never reached it.
        EXPECT_GT(n, 1u);
        std::printf("[ sweep    ] %s: %llu allocation(s) failed in turn, then it completed\n", c.name,
                    static_cast<unsigned long long>(n - 1));
    }
    std::printf("[ sweep    ] %llu runs in all\n", static_cast<unsigned long long>(runs));
}

// ---- argument files that come back short ----------------------------------

class ShortReadTest : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/reliability_test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { EXPECT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0); }
    std::string write(const std::string& name, const std::string& contents) {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }
    // Parses argv in a child whose n-th file read is short; on completion
    // the child prints whether "console" ended up set.
    static child_result parse_with_short_read(uint64_t n, std::vector<std::string> arguments) {
        return run_in_child([&] {
            std::vector<const char*> argv;
            for (const std::string& a : arguments) argv.push_back(a.c_str());
            sys_fault_short_read_at(n);
            command_option_parse_command_line(static_cast<int32_t>(argv.size()), argv.data(), 0);
            sys_fault_short_read_at(0);
            std::fputs(command_option_find("console").is_set() ? "console\n" : "nothing\n", stdout);
        });
    }
    std::string dir_;
};

TEST_F(ShortReadTest, EachShortReadOfANestedFileIsACannotOpenError) {
    // a names b, b names c, c sets the flag: reads 1, 2 and 3 are a, b, c.
    const std::string c = write("c.args", "--console\n");
    const std::string b = write("b.args", "-f\n" + c + "\n");
    const std::string a = write("a.args", "-f\n" + b + "\n");
    const std::string files[] = {a, b, c};
    for (uint64_t n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        const child_result result = parse_with_short_read(n, {"-f", a});
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.code, 255);
        EXPECT_EQ(result.output, "Cannot open argument file '" + files[n - 1] + "', aborted\n");
    }
    const child_result whole = parse_with_short_read(4, {"-f", a});
    EXPECT_EQ(whole.code, kCompleted);
    EXPECT_EQ(whole.output, "console\n");
}

TEST_F(ShortReadTest, SpaceSeparatedAndOptionalFiles) {
    const std::string spaced = write("spaced.args", "--console \"-epicapp=a b\"");
    const child_result cut = parse_with_short_read(1, {"--arg-file-space", spaced});
    EXPECT_EQ(cut.code, 255);
    EXPECT_EQ(cut.output, "Cannot open argument file '" + spaced + "', aborted\n");
    EXPECT_EQ(parse_with_short_read(2, {"--arg-file-space", spaced}).output, "console\n");

    // An optional file that cannot be read in full is skipped like a
    // missing one: none of its arguments apply, and the parse goes on.
    const std::string optional = write("optional.args", "--console\n");
    const child_result skipped = parse_with_short_read(1, {"-o", optional});
    EXPECT_EQ(skipped.code, kCompleted);
    EXPECT_EQ(skipped.output, "nothing\n");
    EXPECT_EQ(parse_with_short_read(2, {"-o", optional}).output, "console\n");
}

}  // namespace
