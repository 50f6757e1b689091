// Route runs and landmark indexes on small hand-made graphs: refused calls,
// the report, AUTO's choice, each reason to fall back, the count of changes
// that can shorten a route, the index's own report, cancelled and refused
// builds, and DIJKSTRA's hook calls as the full run's, cut short.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "tests/graph/support/route_test_support.h"
#include "tests/graph/support/splitmix.h"

namespace {

using query_test::edge_spec;
using query_test::test_graph;
using route_test::edge_rules;
using route_test::route_call;
using route_test::route_case;

// A width x height grid, every edge undirected and of type 0; node
// 1 + y * width + x. Costs vary so that routes are unique most of the time.
void add_grid(test_graph& graph, uint32_t width, uint32_t height) {
    // Nodes are numbered from 1, so a 6 x 5 grid fills ids 1..30 and node slot 0 is never a grid
    // node.
    graph.add_nodes(width * height);
    std::vector<edge_spec> edges;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // Row-major numbering: for example, x = 2 and y = 1 in a grid 6 wide give node 1 + 6 +
            // 2 = 9.
            const uint32_t n = 1 + y * width + x;
            // Horizontal edge to the right neighbour, cost 1..5. At x = 2, y = 1: (14 + 3) % 5 =
            // 2, so edge 9-10 costs 3. The last column has no right neighbour.
            if (x + 1 < width) edges.push_back({n, n + 1, 1 + (x * 7 + y * 3) % 5});
            // Vertical edge to the node one row down, cost 1..6. At x = 2, y = 1: (10 + 11) % 6 =
            // 3, so edge 9-15 costs 4. The bottom row has none.
            if (y + 1 < height) edges.push_back({n, n + width, 1 + (x * 5 + y * 11) % 6});
        }
    }
    // One call for all edges. Pushing for node 1 comes first, right then down. The hook test later
    // sets data on edge ids 1 and 2, which it describes as the two edges of the start.
    graph.add_edges(edges);
}

// Grid size shared by most tests, giving 30 nodes. The target lists 22..30 and 23..30 below are
// picked from this range.
constexpr uint32_t kWidth = 6;
constexpr uint32_t kHeight = 5;
constexpr uint32_t kCorner = kWidth * kHeight;  // the node opposite node 1

// The route most tests use: one start at node 1 and one target at node 30. Every other field keeps
// route_case's default, and `method` is passed through unchecked, so refusal cases can set bad
// values later.
route_case corner_to_corner(uint32_t method) {
    route_case c;
    c.run.starts = {1};
    c.targets = {kCorner};
    c.method = method;
    return c;
}

// Zeroed, with `size` set to the full struct, so the library may fill every report field it knows.
graph_graph_route_report_t empty_report() {
    graph_graph_route_report_t report{};
    report.size = sizeof report;
    return report;
}

// One factor per edge type, 256 entries, and 65536 for all types but `type`. The fallback cases
// treat 65536 as the index's own scale, so 65535 counts as below it and 65537 as above it.
std::vector<int64_t> scale_with(uint32_t type, int64_t factor) {
    std::vector<int64_t> scale(256, 65536);
    scale[type] = factor;
    return scale;
}

// Runs `c` as a route and expects the status OK and each distinct target at
// the full run's cost (or unreached in both). Returns the report.
graph_graph_route_report_t run_and_compare(const test_graph& graph, graph_graph_query_t* query, const route_case& c,
                                           const graph_graph_landmarks_t* index,
                                           route_test::potential* potential = nullptr) {
    // A separate query gives the reference run, so its table does not overwrite the table that
    // `query` returns for the route run.
    auto full_query = query_test::make_query(graph.get());
    // Reference results are indexed by node id, like the route table, so `full[t]` and `table[t]`
    // describe the same node.
    const auto full = route_test::full_run(full_query.get(), graph, c);
    // The potential function is passed only with a potential object; without one, no potential is
    // offered and POTENTIAL cannot be chosen.
    route_call call(c, index, potential ? route_test::potential_fn : nullptr, potential);
    graph_graph_route_report_t report = empty_report();
    graph_graph_query_node_t* table = nullptr;
    // A failed status is recorded, but checking continues whenever a table came back.
    EXPECT_EQ(graph_graph_query_run_route(query, &call.route, &report, &table), GRAPH_GRAPH_OK);
    // With no table there is nothing to compare, and indexing it would dereference null, so the
    // report is returned as is.
    if (table == nullptr) {
        ADD_FAILURE() << "no result table";
        return report;
    }
    for (const uint32_t t : c.targets) {
        // An origin of 0 marks an unreached node; both runs must agree on reachability before
        // costs are compared.
        EXPECT_EQ(table[t].origin == 0, full[t].origin == 0) << "target " << t;
        if (full[t].origin != 0) {
            // Only reached targets have a meaningful cost. For an unreached one, the agreement
            // above is the whole check.
            EXPECT_EQ(query_test::cost_of(table[t]), query_test::cost_of(full[t])) << "target " << t;
        }
        // A snapshot of every node slot, taken because `walk_back` takes a vector rather than the
        // library's raw table pointer.
        const std::vector<graph_graph_query_node_t> copy(table, table + graph.node_slots());
        // An empty string from `walk_back` counts as success; any other text is the failure
        // message for this target's chain.
        EXPECT_EQ(route_test::walk_back(graph, c, copy, t), "") << "target " << t;
    }
    // The caller inspects method and fallback from this report; the targets have been checked
    // here.
    return report;
}

// ---- refused calls --------------------------------------------------------

struct refusal {
    // Printed through SCOPED_TRACE, so a failing entry can be found among all the refusals.
    const char* name;
    // Edits the route_case before the call record is built from it, for faults that live in the
    // case: targets, method, hooks and flags.
    std::function<void(route_case&)> change_case;
    // Edits the built record afterwards, for faults the case cannot express: a null query, null
    // args, a bad size or a null pointer with a nonzero count.
    std::function<void(graph_graph_route_args_t&, graph_graph_query_t*&, bool& null_args)> change_call;
    // The exact status the refused call must return; each entry expects one specific error code.
    int status;
};

// No-op for entries whose fault is all in the case.
void no_call_change(graph_graph_route_args_t&, graph_graph_query_t*&, bool&) {}
// No-op for entries whose fault is all in the call record.
void no_case_change(route_case&) {}

// Each entry is applied to a DIJKSTRA corner-to-corner case built with a current index, so only
// the named change can cause the refusal.
const refusal kRefusals[] = {
    {"null query", no_case_change, [](auto&, auto*& query, bool&) { query = nullptr; }, GRAPH_GRAPH_ERROR_ARGUMENT},
    {"null args", no_case_change, [](auto&, auto*&, bool& null_args) { null_args = true; }, GRAPH_GRAPH_ERROR_ARGUMENT},
    {"null run record", no_case_change, [](auto& args, auto*&, bool&) { args.run = nullptr; },
     GRAPH_GRAPH_ERROR_ARGUMENT},
    {"size 63", no_case_change, [](auto& args, auto*&, bool&) { args.size = 63; }, GRAPH_GRAPH_ERROR_ARGUMENT},
    {"size 0", no_case_change, [](auto& args, auto*&, bool&) { args.size = 0; }, GRAPH_GRAPH_ERROR_ARGUMENT},
    {"targets null with a count", no_case_change, [](auto& args, auto*&, bool&) { args.target_nodes = nullptr; },
     GRAPH_GRAPH_ERROR_ARGUMENT},
    {"target 0", [](route_case& c) { c.targets = {0}; }, no_call_change, GRAPH_GRAPH_ERROR_NODE},
    {"target just beyond the node table", [](route_case& c) { c.targets = {kCorner + 1}; }, no_call_change,
     GRAPH_GRAPH_ERROR_NODE},
    {"target far beyond", [](route_case& c) { c.targets = {UINT32_MAX}; }, no_call_change, GRAPH_GRAPH_ERROR_NODE},
    {"a good target, then 0",
     [](route_case& c) {
         // The first target is valid and the second is 0, yet the whole call is refused with a
         // node error; every target is checked, not just the first.
         c.targets = {kCorner, 0};
     },
     no_call_change, GRAPH_GRAPH_ERROR_NODE},
    {"a good target, then one beyond",
     [](route_case& c) {
         c.method = GRAPH_GRAPH_ROUTE_LANDMARKS;
         // Target 7 is in range but kCorner + 5 = 35 is past the 30-node table, so a bad third
         // target still refuses a LANDMARKS run.
         c.targets = {kCorner, 7, kCorner + 5};
     },
     no_call_change, GRAPH_GRAPH_ERROR_NODE},
    {"method 5", [](route_case& c) { c.method = 5; }, no_call_change, GRAPH_GRAPH_ERROR_METHOD},
    {"method UINT32_MAX", [](route_case& c) { c.method = UINT32_MAX; }, no_call_change, GRAPH_GRAPH_ERROR_METHOD},
    {"BIDIRECTIONAL with an edge hook",
     [](route_case& c) {
         // BIDIRECTIONAL refuses an edge hook outright. Under the promise it is still refused, as
         // a later entry shows, unlike LANDMARKS.
         c.method = GRAPH_GRAPH_ROUTE_BIDIRECTIONAL;
         c.rules = edge_rules::raising;
     },
     no_call_change, GRAPH_GRAPH_ERROR_METHOD},
    {"BIDIRECTIONAL with a node hook",
     [](route_case& c) {
         c.method = GRAPH_GRAPH_ROUTE_BIDIRECTIONAL;
         // A node hook alone is enough to refuse BIDIRECTIONAL, though AUTO uses LANDMARKS with
         // one.
         c.node_hook = true;
     },
     no_call_change, GRAPH_GRAPH_ERROR_METHOD},
    {"BIDIRECTIONAL with two targets",
     [](route_case& c) {
         c.method = GRAPH_GRAPH_ROUTE_BIDIRECTIONAL;
         // BIDIRECTIONAL accepts exactly one target, and two distinct ones are refused.
         c.targets = {kCorner, 7};
     },
     no_call_change, GRAPH_GRAPH_ERROR_METHOD},
    {"BIDIRECTIONAL without an index", [](route_case& c) { c.method = GRAPH_GRAPH_ROUTE_BIDIRECTIONAL; },
     [](auto& args, auto*&, bool&) { args.landmarks = nullptr; }, GRAPH_GRAPH_ERROR_METHOD},
    {"BIDIRECTIONAL from two starts",
     [](route_case& c) {
         c.method = GRAPH_GRAPH_ROUTE_BIDIRECTIONAL;
         // BIDIRECTIONAL also needs exactly one start.
         c.run.starts = {1, 2};
     },
     no_call_change, GRAPH_GRAPH_ERROR_METHOD},
    {"LANDMARKS for nine targets",
     [](route_case& c) {
         c.method = GRAPH_GRAPH_ROUTE_LANDMARKS;
         // Nine distinct targets, 22..30, one more than LANDMARKS takes. The AUTO cases show that
         // nine entries naming only four nodes are accepted.
         c.targets = {22, 23, 24, 25, 26, 27, 28, 29, 30};
     },
     no_call_change, GRAPH_GRAPH_ERROR_METHOD},
    {"LANDMARKS without an index", [](route_case& c) { c.method = GRAPH_GRAPH_ROUTE_LANDMARKS; },
     [](auto& args, auto*&, bool&) { args.landmarks = nullptr; }, GRAPH_GRAPH_ERROR_METHOD},
    {"POTENTIAL without potential_fn", [](route_case& c) { c.method = GRAPH_GRAPH_ROUTE_POTENTIAL; }, no_call_change,
     GRAPH_GRAPH_ERROR_METHOD},
    // An edge hook may lower a step the bound never sees: the index serves
    // a named goal-directed run beside one only under the caller's promise.
    {"LANDMARKS with an edge hook, no promise",
     [](route_case& c) {
         c.method = GRAPH_GRAPH_ROUTE_LANDMARKS;
         c.rules = edge_rules::raising;
     },
     no_call_change, GRAPH_GRAPH_ERROR_METHOD},
    {"LANDMARKS with an edge hook, steps declared to fall, no promise",
     [](route_case& c) {
         c.method = GRAPH_GRAPH_ROUTE_LANDMARKS;
         c.rules = edge_rules::lowering;
         // Even lowering rules with STEPS_MAY_FALL set leave a named LANDMARKS run refused,
         // because the hook promise flag is absent.
         c.flags = GRAPH_GRAPH_ROUTE_STEPS_MAY_FALL;
     },
     no_call_change, GRAPH_GRAPH_ERROR_METHOD},
    {"BIDIRECTIONAL with an edge hook under the promise",
     [](route_case& c) {
         c.method = GRAPH_GRAPH_ROUTE_BIDIRECTIONAL;
         c.rules = edge_rules::raising;
         // The promise lets LANDMARKS use an index with an edge hook, as the AUTO cases show, but
         // BIDIRECTIONAL still refuses.
         c.flags = GRAPH_GRAPH_ROUTE_HOOKS_NEVER_LOWER;
     },
     no_call_change, GRAPH_GRAPH_ERROR_METHOD},
    // What this library does not know, a newer caller may have meant.
    {"flag bit 2", [](route_case& c) { c.flags = 4; }, no_call_change, GRAPH_GRAPH_ERROR_UNSUPPORTED},
    {"flag bit 31, with the known ones",
     [](route_case& c) {
         // One unknown bit is enough for UNSUPPORTED, even when both known flags are set beside
         // it.
         c.flags = 0x80000000u | GRAPH_GRAPH_ROUTE_STEPS_MAY_FALL | GRAPH_GRAPH_ROUTE_HOOKS_NEVER_LOWER;
     },
     no_call_change, GRAPH_GRAPH_ERROR_UNSUPPORTED},
    {"reserved not 0", no_case_change, [](auto& args, auto*&, bool&) { args.reserved = 1; },
     GRAPH_GRAPH_ERROR_UNSUPPORTED},
};

// Each refusal runs on the same query after a good run, checking that a refused call neither
// replaces nor alters the table the query holds.
TEST(RouteRunTest, RefusedCallsSearchNothingAndLeaveTheTable) {
    test_graph graph;
    add_grid(graph, kWidth, kHeight);
    // An empty scale argument; the fallback cases show a run at 65536 per type counts as matching
    // this index.
    auto index = route_test::build_landmarks(graph, {});
    ASSERT_NE(index, nullptr);
    auto query = query_test::make_query(graph.get());
    for (const refusal& r : kRefusals) {
        SCOPED_TRACE(r.name);
        // A table from an earlier route run, which the refused call must
        // leave as it is.
        route_case earlier = corner_to_corner(GRAPH_GRAPH_ROUTE_DIJKSTRA);
        // Starting at node 8 gives a table different from a run from node 1, so if a refused call
        // searched anyway, the byte comparison would catch it.
        earlier.run.starts = {8};
        route_call first(earlier, nullptr, nullptr, nullptr);
        graph_graph_query_node_t* table = nullptr;
        // A null report pointer is accepted on a good call.
        ASSERT_EQ(graph_graph_query_run_route(query.get(), &first.route, nullptr, &table), GRAPH_GRAPH_OK);
        // A copy of the earlier table's contents for the byte comparison afterwards.
        const std::vector<graph_graph_query_node_t> before(table, table + graph.node_slots());

        route_case c = corner_to_corner(GRAPH_GRAPH_ROUTE_DIJKSTRA);
        // The case is changed before the call record is built, since route_call reads the case
        // when constructed.
        r.change_case(c);
        route_call call(c, index.get(), nullptr, nullptr);
        graph_graph_query_t* target_query = query.get();
        bool null_args = false;
        // Call-level changes come after, acting on the built record and on a local copy of the
        // query pointer, so `query` itself stays valid for the checks.
        r.change_call(call.route, target_query, null_args);
        graph_graph_route_report_t report = empty_report();
        graph_graph_query_node_t* result = nullptr;
        // `null_args` swaps the whole record for nullptr.
        EXPECT_EQ(graph_graph_query_run_route(target_query, null_args ? nullptr : &call.route, &report, &result),
                  r.status);
        graph_graph_query_node_t* after = nullptr;
        // Reads the table the query currently holds, independent of what the refused call wrote to
        // `result`.
        graph_graph_query_get_result(query.get(), &after);
        // The same pointer as the earlier run's table: a refused call must not hand the query a
        // new table.
        ASSERT_EQ(after, table);
        // Byte-for-byte equal contents: nothing was searched into the old table.
        EXPECT_EQ(std::memcmp(after, before.data(), before.size() * sizeof before[0]), 0) << "the table changed";
    }
}

// ---- the report and the record sizes ------------------------------------------

TEST(RouteRunTest, ReportIsFilledUpToItsSizeAndNoFurther) {
    // Each size has a 48-byte buffer prefilled with 0xA5; the library must write exactly `size`
    // bytes and zero the part it has no fields for.
    test_graph graph;
    add_grid(graph, kWidth, kHeight);
    auto query = query_test::make_query(graph.get());
    const route_case c = corner_to_corner(GRAPH_GRAPH_ROUTE_DIJKSTRA);
    // A newer caller's report is longer: what this library does not know
    // of reads as 0.
    const struct {
        uint32_t size;
        size_t filled;  // bytes that must hold the report, the size field included
    } cases[] = {{8, 8}, {12, 12}, {16, 16}, {32, 32}, {40, 40}};
    // Sizes 8, 12, 16 and 32 cut the report at field edges; 40 reaches past the fields this
    // library knows.
    for (const auto& size_case : cases) {
        SCOPED_TRACE(testing::Message() << "report size " << size_case.size);
        route_call call(c, nullptr, nullptr, nullptr);
        // Larger than any tested size, so writes beyond the declared size land in 0xA5 bytes and
        // show up.
        uint8_t bytes[48];
        std::memset(bytes, 0xA5, sizeof bytes);
        // The only byte content the test writes before the call is the size; every other byte
        // starts as 0xA5.
        std::memcpy(bytes, &size_case.size, sizeof size_case.size);
        auto* report = reinterpret_cast<graph_graph_route_report_t*>(bytes);
        // A null table pointer is accepted; only the report matters here.
        ASSERT_EQ(graph_graph_query_run_route(query.get(), &call.route, report, nullptr), GRAPH_GRAPH_OK);
        graph_graph_route_report_t full{};
        // Copied into an aligned struct for reading. Fields past `filled` still hold 0xA5 and are
        // checked only under the size conditions below.
        std::memcpy(&full, bytes, sizeof full);
        // `method` sits within the first 8 bytes, so every tested size must carry it.
        EXPECT_EQ(full.method, GRAPH_GRAPH_ROUTE_DIJKSTRA);
        if (size_case.filled >= 12) {
            // `fallback` sits within the first 12 bytes.
            EXPECT_EQ(full.fallback, GRAPH_GRAPH_FALLBACK_NONE);
        }
        if (size_case.filled >= 16) {
            // `targets_reached` sits within the first 16 bytes; the one target, node 30, is
            // reached.
            EXPECT_EQ(full.targets_reached, 1u);
        }
        if (size_case.filled >= 32) {
            // The two 64-bit counters fit within 32 bytes. Something was settled, settled is never
            // above reached, and reached is at most the 30 grid nodes.
            EXPECT_GT(full.settled, 0u);
            EXPECT_LE(full.settled, full.reached);
            EXPECT_LE(full.reached, uint64_t{kCorner});
        }
        // Only for sizes past the struct: those bytes are fields the library does not know and
        // must read as 0.
        for (size_t b = sizeof full; b < size_case.filled; ++b) {
            ASSERT_EQ(bytes[b], 0) << "byte " << b << ", past the fields this library knows";
        }
        // Nothing past the caller's declared size may be touched.
        for (size_t b = size_case.filled; b < sizeof bytes; ++b) {
            ASSERT_EQ(bytes[b], 0xA5) << "byte " << b << " written beyond the report's size";
        }
    }
}

// A newer caller's record is longer. Bytes beyond the fields this library
// knows are fields it cannot honour: read only while all of them are 0.
TEST(RouteRunTest, LongerArgumentRecordIsReadOnlyWhenItsTailIsZero) {
    // Three cases on one query: a zero tail that must run, and a set first or last tail byte that
    // must be refused, leaving the earlier table.
    test_graph graph;
    add_grid(graph, kWidth, kHeight);
    auto query = query_test::make_query(graph.get());
    const route_case c = corner_to_corner(GRAPH_GRAPH_ROUTE_DIJKSTRA);
    const struct {
        const char* name;
        // Positions 1..16 select later[0..15]; 0 leaves the tail zero.
        size_t tail_byte;  // the one byte of the tail set to non-zero; 0: none
        int status;
    } cases[] = {
        {"tail all zero", 0, GRAPH_GRAPH_OK},
        {"first tail byte set", 1, GRAPH_GRAPH_ERROR_UNSUPPORTED},
        {"last tail byte set", 16, GRAPH_GRAPH_ERROR_UNSUPPORTED},
    };
    for (const auto& tail_case : cases) {
        SCOPED_TRACE(tail_case.name);
        // A table from an earlier run, which a refused call must leave.
        route_case earlier = c;
        // From node 8, so the table differs from what the refused corner run would produce.
        earlier.run.starts = {8};
        route_call first(earlier, nullptr, nullptr, nullptr);
        graph_graph_query_node_t* table = nullptr;
        ASSERT_EQ(graph_graph_query_run_route(query.get(), &first.route, nullptr, &table), GRAPH_GRAPH_OK);
        const std::vector<graph_graph_query_node_t> before(table, table + graph.node_slots());

        route_call call(c, nullptr, nullptr, nullptr);
        // The known record followed by 16 extra bytes, laid out as a newer caller's longer record
        // would be.
        struct {
            graph_graph_route_args_t known;
            uint8_t later[16];
        } longer{call.route, {}};
        // The declared size covers the tail, so the library must inspect it.
        longer.known.size = sizeof longer;
        // For example, tail_byte 16 sets later[15], the last byte of the record.
        if (tail_case.tail_byte != 0) longer.later[tail_case.tail_byte - 1] = 0x01;
        graph_graph_route_report_t report = empty_report();
        // The pointer to the first member is the start of the whole longer record.
        EXPECT_EQ(graph_graph_query_run_route(query.get(), &longer.known, &report, nullptr), tail_case.status);
        // A zero tail runs normally, with the same report as a record of exact size.
        if (tail_case.status == GRAPH_GRAPH_OK) {
            EXPECT_EQ(report.targets_reached, 1u);
            EXPECT_EQ(report.method, GRAPH_GRAPH_ROUTE_DIJKSTRA);
            continue;
        }
        // A refused longer record must leave the earlier table's contents alone.
        EXPECT_EQ(std::memcmp(table, before.data(), before.size() * sizeof before[0]), 0) << "the table changed";
    }
}

// The index's records follow the same rule: a longer build record is read
// only while its tail is zero, a longer info record gets zeros past what
// this library knows.
TEST(RouteRunTest, LongerIndexRecordsAreReadOnlyWithAZeroTailAndAnsweredWithZeros) {
    // A build record with 8 extra bytes, once zero and once not; then an info request 8 bytes
    // longer than the struct.
    test_graph graph;
    add_grid(graph, kWidth, kHeight);
    for (const bool tail_set : {false, true}) {
        SCOPED_TRACE(tail_set ? "tail set" : "tail zero");
        struct {
            graph_graph_landmarks_args_t known;
            uint8_t later[8];
        } longer{};
        // The declared size covers the tail, so the build must inspect those 8 bytes.
        longer.known.size = sizeof longer;
        // Two landmarks on one thread, which keeps the build small.
        longer.known.landmark_count = 2;
        longer.known.graph = graph.get();
        longer.known.thread_count = 1;
        // One nonzero byte in the middle of the tail is enough to refuse the build.
        if (tail_set) longer.later[3] = 1;
        // Starts as a non-OK value, so the checks show that `create` wrote the status.
        int status = 1;
        route_test::landmarks_ptr index(graph_graph_landmarks_create(&longer.known, &status));
        if (tail_set) {
            // A refused build both sets the status and returns no index.
            EXPECT_EQ(status, GRAPH_GRAPH_ERROR_UNSUPPORTED);
            EXPECT_EQ(index, nullptr);
            continue;
        }
        ASSERT_EQ(status, GRAPH_GRAPH_OK);
        ASSERT_NE(index, nullptr);
        // 16 bytes past the struct: 8 inside the declared size, which must be zeroed, and 8
        // outside it, which must stay 0xA5.
        uint8_t bytes[sizeof(graph_graph_landmarks_info_t) + 16];
        std::memset(bytes, 0xA5, sizeof bytes);
        const uint32_t size = sizeof(graph_graph_landmarks_info_t) + 8;
        std::memcpy(bytes, &size, sizeof size);
        graph_graph_landmarks_get_info(index.get(), reinterpret_cast<graph_graph_landmarks_info_t*>(bytes));
        graph_graph_landmarks_info_t info{};
        std::memcpy(&info, bytes, sizeof info);
        EXPECT_EQ(info.landmark_count, 2u);
        // A fresh index on an unchanged graph reports itself current.
        EXPECT_EQ(info.current, 1u);
        // Bytes between the struct and the declared size: fields this library does not know,
        // written as 0.
        for (size_t b = sizeof info; b < size; ++b) EXPECT_EQ(bytes[b], 0) << "byte " << b;
        // Past the declared size: untouched.
        for (size_t b = size; b < sizeof bytes; ++b) EXPECT_EQ(bytes[b], 0xA5) << "byte " << b;
    }
}

// ---- AUTO ------------------------------------------------------------------------

// Which hooks a run has: a node hook only adds or bars, an edge hook may
// lower a step unless the caller promises it never does.
enum class hooks_given { none, node, edge, edge_promised };

// One AUTO scenario: what the run is given and which method and fallback the report must name.
struct auto_case {
    const char* name;
    std::vector<uint32_t> targets;
    hooks_given hooks = hooks_given::none;
    // False runs with no index pointer, though an index is still built.
    bool index = true;
    // Adds an edge after the build, which leaves the index stale.
    bool stale = false;
    // Passes the potential function; a potential is built every time but only handed over when
    // this is set.
    bool potential = false;
    uint32_t flags = 0;
    // 1 starts at node 1 only; 2 starts at nodes 1 and 2.
    uint32_t starts = 1;
    uint32_t method = GRAPH_GRAPH_ROUTE_AUTO;
    // The fallback named in the report. It stays NONE when the index could not have served the
    // run's shape anyway.
    uint32_t fallback = GRAPH_GRAPH_FALLBACK_NONE;
};

// Eight distinct targets, 23..30: the most LANDMARKS takes, so AUTO may still use the index.
const std::vector<uint32_t> kEight = {23, 24, 25, 26, 27, 28, 29, 30};
// Nine distinct targets, 22..30: one too many. With a potential AUTO then picks POTENTIAL,
// otherwise DIJKSTRA, naming no fallback since the index never fit.
const std::vector<uint32_t> kNine = {22, 23, 24, 25, 26, 27, 28, 29, 30};

// The fallback is named only when the index could have served the run's
// shape (one to eight distinct targets) and something else kept it out.
const auto_case kAutoCases[] = {
    {.name = "one target, no hooks, current index", .targets = {kCorner}, .method = GRAPH_GRAPH_ROUTE_BIDIRECTIONAL},
    {.name = "one target, no hooks, index and potential",
     .targets = {kCorner},
     .potential = true,
     .method = GRAPH_GRAPH_ROUTE_BIDIRECTIONAL},
    {.name = "one target, node hook, current index",
     .targets = {kCorner},
     .hooks = hooks_given::node,
     .method = GRAPH_GRAPH_ROUTE_LANDMARKS},
    {.name = "one target, edge hook, current index",
     .targets = {kCorner},
     .hooks = hooks_given::edge,
     .method = GRAPH_GRAPH_ROUTE_DIJKSTRA,
     .fallback = GRAPH_GRAPH_FALLBACK_HOOKS},
    {.name = "one target, edge hook, index and potential",
     .targets = {kCorner},
     .hooks = hooks_given::edge,
     .potential = true,
     .method = GRAPH_GRAPH_ROUTE_POTENTIAL,
     .fallback = GRAPH_GRAPH_FALLBACK_HOOKS},
    {.name = "one target, edge hook promised never to lower, current index",
     .targets = {kCorner},
     .hooks = hooks_given::edge_promised,
     .method = GRAPH_GRAPH_ROUTE_LANDMARKS},
    {.name = "two starts, one target, current index",
     .targets = {kCorner},
     .starts = 2,
     .method = GRAPH_GRAPH_ROUTE_LANDMARKS},
    {.name = "three targets, current index", .targets = {kCorner, 9, 17}, .method = GRAPH_GRAPH_ROUTE_LANDMARKS},
    {.name = "eight targets, current index and potential",
     .targets = kEight,
     .potential = true,
     .method = GRAPH_GRAPH_ROUTE_LANDMARKS},
    {.name = "eight targets, edge hook, current index",
     .targets = kEight,
     .hooks = hooks_given::edge,
     .method = GRAPH_GRAPH_ROUTE_DIJKSTRA,
     .fallback = GRAPH_GRAPH_FALLBACK_HOOKS},
    {.name = "nine targets naming four nodes",
     .targets = {23, 24, 25, 26, 23, 24, 25, 26, 23},
     .method = GRAPH_GRAPH_ROUTE_LANDMARKS},
    {.name = "nine targets, index and potential",
     .targets = kNine,
     .potential = true,
     .method = GRAPH_GRAPH_ROUTE_POTENTIAL},
    {.name = "nine targets, index only", .targets = kNine, .method = GRAPH_GRAPH_ROUTE_DIJKSTRA},
    {.name = "nine targets, edge hook, current index",
     .targets = kNine,
     .hooks = hooks_given::edge,
     .method = GRAPH_GRAPH_ROUTE_DIJKSTRA},
    {.name = "no targets, current index", .targets = {}, .method = GRAPH_GRAPH_ROUTE_DIJKSTRA},
    {.name = "stale index and potential",
     .targets = {kCorner},
     .stale = true,
     .potential = true,
     .method = GRAPH_GRAPH_ROUTE_POTENTIAL,
     .fallback = GRAPH_GRAPH_FALLBACK_STALE_INDEX},
    {.name = "stale index only",
     .targets = {kCorner},
     .stale = true,
     .method = GRAPH_GRAPH_ROUTE_DIJKSTRA,
     .fallback = GRAPH_GRAPH_FALLBACK_STALE_INDEX},
    {.name = "stale index, edge hook",
     .targets = {kCorner},
     .hooks = hooks_given::edge,
     .stale = true,
     .method = GRAPH_GRAPH_ROUTE_DIJKSTRA,
     .fallback = GRAPH_GRAPH_FALLBACK_STALE_INDEX},
    {.name = "stale index, nine targets", .targets = kNine, .stale = true, .method = GRAPH_GRAPH_ROUTE_DIJKSTRA},
    {.name = "potential only",
     .targets = {kCorner},
     .index = false,
     .potential = true,
     .method = GRAPH_GRAPH_ROUTE_POTENTIAL},
    {.name = "steps declared to fall, index and potential",
     .targets = {kCorner},
     .potential = true,
     .flags = GRAPH_GRAPH_ROUTE_STEPS_MAY_FALL,
     .method = GRAPH_GRAPH_ROUTE_DIJKSTRA,
     .fallback = GRAPH_GRAPH_FALLBACK_DECLARED},
    {.name = "steps declared to fall, potential only",
     .targets = {kCorner},
     .index = false,
     .potential = true,
     .flags = GRAPH_GRAPH_ROUTE_STEPS_MAY_FALL,
     .method = GRAPH_GRAPH_ROUTE_DIJKSTRA,
     .fallback = GRAPH_GRAPH_FALLBACK_DECLARED},
    {.name = "nothing",
     .targets = {kCorner, 9},
     .hooks = hooks_given::edge,
     .index = false,
     .method = GRAPH_GRAPH_ROUTE_DIJKSTRA},
};

// The expected rows encode AUTO's order: BIDIRECTIONAL for one start, one target and no hooks;
// LANDMARKS for other index-shaped runs; then POTENTIAL; then DIJKSTRA. A hook case keeps the
// potential in use while naming HOOKS.
TEST(RouteRunTest, AutoPicksByTargetsHooksIndexAndPotential) {
    for (const auto_case& a : kAutoCases) {
        SCOPED_TRACE(a.name);
        // A fresh graph and index per case, since the stale cases change the graph after the
        // build.
        test_graph graph;
        add_grid(graph, kWidth, kHeight);
        auto index = route_test::build_landmarks(graph, {});
        ASSERT_NE(index, nullptr);
        // A dear edge added after the build leaves every route as it was
        // and the index stale.
        if (a.stale) graph.add_edge({1, kCorner, 1000});
        // The query is made after any stale edge is added, so it searches the changed graph.
        auto query = query_test::make_query(graph.get());
        route_case c = corner_to_corner(GRAPH_GRAPH_ROUTE_AUTO);
        c.targets = a.targets;
        c.flags = a.flags;
        // Two starts make BIDIRECTIONAL impossible, and AUTO moves to LANDMARKS.
        if (a.starts == 2) c.run.starts = {1, 2};
        // A node hook counts as an index-compatible hook; only an edge hook triggers the HOOKS
        // fallback.
        c.node_hook = a.hooks == hooks_given::node;
        if (a.hooks == hooks_given::edge || a.hooks == hooks_given::edge_promised) c.rules = edge_rules::raising;
        // The promise flag is added to any flags from the case, not put in their place.
        if (a.hooks == hooks_given::edge_promised) c.flags |= GRAPH_GRAPH_ROUTE_HOOKS_NEVER_LOWER;
        // Built for every case and passed only when `a.potential` is set.
        route_test::potential potential = route_test::make_potential(graph, c, 1, 1);
        const graph_graph_route_report_t report =
            run_and_compare(graph, query.get(), c, a.index ? index.get() : nullptr, a.potential ? &potential : nullptr);
        // `run_and_compare` has already checked every target against the full run, so only the
        // choice is checked here.
        EXPECT_EQ(report.method, a.method);
        EXPECT_EQ(report.fallback, a.fallback);
    }
}

// ---- falling back ------------------------------------------------------------------

bool halve_on_data_hook(void*, const graph_graph_edge_t* edge, int64_t* step, const graph_graph_query_args_t*) {
    // Halves the step of each edge whose data is 1, lowering it below the cost the index bounds
    // assumed; an odd step rounds toward zero, 3 giving 1.
    if (edge->data == 1) *step /= 2;
    return true;
}

bool negative_on_data_hook(void*, const graph_graph_edge_t* edge, int64_t* step, const graph_graph_query_args_t*) {
    // Sets the step to -2 for edges with data 1, dropping it below any stored edge cost.
    if (edge->data == 1) *step = -2;
    return false;  // false: the edge costs what the cell holds, negative or not
}

struct fallback_case {
    // Printed through SCOPED_TRACE.
    const char* name;
    // The method the case names; a run that falls back reports DIJKSTRA instead.
    uint32_t method;
    // Runs between the build and the route run; may change the case.
    std::function<void(test_graph&, route_case&)> after_build;
    // The reason the report must give; NONE means the named method ran.
    uint32_t fallback;
    bool current;  // the index's own report afterwards
};

// No change: the index stays current and the named method runs.
void nothing(test_graph&, route_case&) {}

// Merges in a one-node graph, optionally with one edge, then mirrors the new node and edge into
// test_graph's own records so the reference run and `walk_back` see them.
void merge_with(test_graph& graph, bool with_edge) {
    graph_graph_node_t node{};
    node.id = 77;
    const graph_graph_edge_t edge{0, 0, 0, 77, 1, 0, 5};
    uint32_t node_id = 0;
    uint32_t edge_id = 0;
    // The new node's id comes back in `node_id`, and the new edge's id in `edge_id` when the edge
    // is included.
    graph_graph_add_graph(graph.get(), &node, 1, &node_id, 4, &edge, with_edge ? 1 : 0, &edge_id, 4);
    // The mirror grows to hold the new node, whose id is one past the grid's 30.
    if (node_id > graph.nodes.size()) graph.nodes.resize(node_id);
    graph.nodes[node_id - 1] = {};
    if (with_edge) {
        if (edge_id > graph.edges.size()) graph.edges.resize(edge_id);
        // The mirrored edge runs from the merged node to node 1 at cost 5.
        graph.edges[edge_id - 1] = {node_id, 1, 5};
    }
}

// Adding edges, or merging with one, makes the index stale. Removals, nodes alone, data updates
// under a kept promise, and run scales at or above the index's leave it usable.
const fallback_case kFallbackCases[] = {
    {"current index", GRAPH_GRAPH_ROUTE_LANDMARKS, nothing, GRAPH_GRAPH_FALLBACK_NONE, true},
    {"current index, both ways", GRAPH_GRAPH_ROUTE_BIDIRECTIONAL, nothing, GRAPH_GRAPH_FALLBACK_NONE, true},
    {"a shortcut added", GRAPH_GRAPH_ROUTE_LANDMARKS,
     [](test_graph& g, route_case&) {
         // A cost-1 edge from start to corner undercuts every bound the index holds for node 30.
         g.add_edge({1, kCorner, 1});
     },
     GRAPH_GRAPH_FALLBACK_STALE_INDEX, false},
    {"a shortcut added, both ways", GRAPH_GRAPH_ROUTE_BIDIRECTIONAL,
     [](test_graph& g, route_case&) {
         g.add_edge({1, kCorner, 1});
     },
     GRAPH_GRAPH_FALLBACK_STALE_INDEX, false},
    {"a dear edge added", GRAPH_GRAPH_ROUTE_LANDMARKS,
     [](test_graph& g, route_case&) {
         // An edge of cost 500 cannot shorten any route, yet it still makes the index stale. Any
         // added edge counts, as the shortening-count cases show.
         g.add_edge({2, 3, 500});
     },
     GRAPH_GRAPH_FALLBACK_STALE_INDEX, false},
    {"merged with an edge", GRAPH_GRAPH_ROUTE_LANDMARKS, [](test_graph& g, route_case&) { merge_with(g, true); },
     GRAPH_GRAPH_FALLBACK_STALE_INDEX, false},
    {"merged, nodes only", GRAPH_GRAPH_ROUTE_LANDMARKS, [](test_graph& g, route_case&) { merge_with(g, false); },
     GRAPH_GRAPH_FALLBACK_NONE, true},
    {"edges removed", GRAPH_GRAPH_ROUTE_LANDMARKS,
     [](test_graph& g, route_case&) {
         // Removing edges only lengthens routes, so the index's bounds still hold and it stays
         // current.
         g.remove_edges({2, 7, 12}, false);
     },
     GRAPH_GRAPH_FALLBACK_NONE, true},
    {"nodes removed and recycled", GRAPH_GRAPH_ROUTE_BIDIRECTIONAL,
     [](test_graph& g, route_case&) {
         // Removed nodes are recycled before the run; BIDIRECTIONAL still uses the index, and it
         // stays current.
         g.remove_nodes({8, 15}, false);
         g.recycle();
     },
     GRAPH_GRAPH_FALLBACK_NONE, true},
    {"isolated nodes added", GRAPH_GRAPH_ROUTE_LANDMARKS,
     [](test_graph& g, route_case& c) { c.targets.push_back(g.add_nodes(3)); }, GRAPH_GRAPH_FALLBACK_NONE, true},
    {"data updated, a hook that only raises, promised", GRAPH_GRAPH_ROUTE_LANDMARKS,
     [](test_graph& g, route_case& c) {
         // Data 3 on edges 1..3, with the hook that only raises and the promise it never lowers,
         // so the index's bounds still hold.
         const uint32_t ids[] = {1, 2, 3};
         const uint32_t values[] = {3, 3, 3};
         graph_graph_update_edge_data(g.get(), ids, values, 3);
         // The mirror's data is updated too, so the reference run applies the same hook input.
         for (const uint32_t e : ids) g.edges[e - 1].data = 3;
         c.rules = edge_rules::raising;  // data 3: the step doubles
         c.flags = GRAPH_GRAPH_ROUTE_HOOKS_NEVER_LOWER;
     },
     GRAPH_GRAPH_FALLBACK_NONE, true},
    {"node data updated, a node hook", GRAPH_GRAPH_ROUTE_LANDMARKS,
     [](test_graph& g, route_case& c) {
         // Node data 3, 3 and 7 on nodes 2, 7 and 8, next to the start; the node hook only adds
         // cost on entry, so the index stays usable.
         const uint32_t ids[] = {2, 7, 8};
         const uint32_t values[] = {3, 3, 7};
         graph_graph_update_node_data(g.get(), ids, values, 3);
         // Mirrored per id, since values differ by node.
         for (size_t i = 0; i < 3; ++i) g.nodes[ids[i] - 1].data = values[i];
         c.node_hook = true;  // data 3 and 7: entering costs 3 and 7 more
     },
     GRAPH_GRAPH_FALLBACK_NONE, true},
    {"run scale above the index's", GRAPH_GRAPH_ROUTE_LANDMARKS,
     [](test_graph&, route_case& c) { c.run.scale = scale_with(0, 65537); }, GRAPH_GRAPH_FALLBACK_NONE, true},
    {"run scale below the index's", GRAPH_GRAPH_ROUTE_LANDMARKS,
     [](test_graph&, route_case& c) { c.run.scale = scale_with(0, 65535); }, GRAPH_GRAPH_FALLBACK_SCALE, true},
    {"run scale below, both ways", GRAPH_GRAPH_ROUTE_BIDIRECTIONAL,
     [](test_graph&, route_case& c) { c.run.scale = scale_with(0, 32768); }, GRAPH_GRAPH_FALLBACK_SCALE, true},
    {"declared, landmarks", GRAPH_GRAPH_ROUTE_LANDMARKS,
     [](test_graph&, route_case& c) { c.flags = GRAPH_GRAPH_ROUTE_STEPS_MAY_FALL; }, GRAPH_GRAPH_FALLBACK_DECLARED,
     true},
    {"declared, both ways", GRAPH_GRAPH_ROUTE_BIDIRECTIONAL,
     [](test_graph&, route_case& c) { c.flags = GRAPH_GRAPH_ROUTE_STEPS_MAY_FALL; }, GRAPH_GRAPH_FALLBACK_DECLARED,
     true},
    {"declared, potential", GRAPH_GRAPH_ROUTE_POTENTIAL,
     [](test_graph&, route_case& c) { c.flags = GRAPH_GRAPH_ROUTE_STEPS_MAY_FALL; }, GRAPH_GRAPH_FALLBACK_DECLARED,
     true},
};

// Each case builds a three-landmark index, applies its change, then runs the named method with
// index and potential both supplied, so the only reasons to fall back are the ones the case
// introduces.
TEST(RouteRunTest, EachReasonToFallBack) {
    for (const fallback_case& f : kFallbackCases) {
        SCOPED_TRACE(f.name);
        test_graph graph;
        add_grid(graph, kWidth, kHeight);
        auto index = route_test::build_landmarks(graph, {}, 3);
        ASSERT_NE(index, nullptr);
        route_case c = corner_to_corner(f.method);
        // May change the graph and the case, for example adding hooks, flags, targets or a run
        // scale.
        f.after_build(graph, c);
        // Made after the change so the query sees the changed graph.
        auto query = query_test::make_query(graph.get());
        route_test::potential potential = route_test::make_potential(graph, c, 1, 1);
        const graph_graph_route_report_t report = run_and_compare(graph, query.get(), c, index.get(), &potential);
        EXPECT_EQ(report.fallback, f.fallback);
        // Any fallback means the run was done as DIJKSTRA, whichever method was named.
        EXPECT_EQ(report.method, f.fallback == GRAPH_GRAPH_FALLBACK_NONE ? f.method : GRAPH_GRAPH_ROUTE_DIJKSTRA);
        // Falling back for scale or a declared flag leaves the index current; only graph changes
        // make it stale.
        EXPECT_EQ(route_test::info_of(index.get()).current, f.current ? 1u : 0u);
    }
}

// The same graph built twice: the other's index would give right bounds,
// but it belongs to another graph and must not be trusted.
TEST(RouteRunTest, AnotherGraphsIndexIsStale) {
    // Two grids built the same way; the index comes from the twin but runs on `graph`.
    test_graph graph;
    test_graph twin;
    add_grid(graph, kWidth, kHeight);
    add_grid(twin, kWidth, kHeight);
    auto twin_index = route_test::build_landmarks(twin, {});
    ASSERT_NE(twin_index, nullptr);
    auto query = query_test::make_query(graph.get());
    // Both index-using methods must fall back rather than use the twin's index, and
    // `run_and_compare` still checks the results.
    for (const uint32_t method : {GRAPH_GRAPH_ROUTE_LANDMARKS, GRAPH_GRAPH_ROUTE_BIDIRECTIONAL}) {
        SCOPED_TRACE(method);
        const graph_graph_route_report_t report =
            run_and_compare(graph, query.get(), corner_to_corner(method), twin_index.get());
        EXPECT_EQ(report.fallback, GRAPH_GRAPH_FALLBACK_STALE_INDEX);
        EXPECT_EQ(report.method, GRAPH_GRAPH_ROUTE_DIJKSTRA);
    }
}

// Doubles the step on data-1 edges, only ever raising it, so index bounds stay valid under the
// promise.
bool double_on_data_hook(void*, const graph_graph_edge_t* edge, int64_t* step, const graph_graph_query_args_t*) {
    if (edge->data == 1) *step *= 2;
    return true;
}

// Hooks that lower a step on the cheapest route below what the index
// assumed, and one that only raises. Without the caller's promise an edge
// hook keeps the index out: a named LANDMARKS run is refused and AUTO runs
// the plain search, saying why. Under the promise the index is used; a
// hook that breaks it is caught when the run meets the lowered step, and the
// run starts over as DIJKSTRA.
TEST(RouteRunTest, EdgeHookKeepsTheIndexOutUnlessPromisedAndABrokenPromiseFallsBack) {
    // Two hooks that lower steps and one that only raises, each run through four method and flag
    // combinations.
    const struct {
        const char* name;
        graph_graph_query_edge_fn hook;
        bool lowers;
    } hooks[] = {{"halved", halve_on_data_hook, true},
                 {"negative, returned false", negative_on_data_hook, true},
                 {"doubled", double_on_data_hook, false}};
    for (const auto& h : hooks) {
        test_graph graph;
        add_grid(graph, kWidth, kHeight);
        auto index = route_test::build_landmarks(graph, {});
        ASSERT_NE(index, nullptr);
        // Data 1 on both edges of the start, so the first pop meets it.
        const uint32_t ids[] = {1, 2};
        const uint32_t values[] = {1, 1};
        // Sets data 1 on edge ids 1 and 2. Node 1's right and down edges are pushed first in the
        // grid build.
        graph_graph_update_edge_data(graph.get(), ids, values, 2);
        auto query = query_test::make_query(graph.get());
        // A second query holds the reference table, so the route runs on `query` cannot overwrite
        // `full`.
        auto full_query = query_test::make_query(graph.get());
        const route_case c = corner_to_corner(GRAPH_GRAPH_ROUTE_LANDMARKS);
        // The reference run uses only the run record from this call, with the same hook, so `want`
        // is the plain search's record for node 30.
        route_call full_call(c, nullptr, nullptr, nullptr);
        full_call.run.edge_fn = h.hook;
        graph_graph_query_node_t* full = nullptr;
        graph_graph_query_run(full_query.get(), &full_call.run, &full);
        // Kept as a description, so the records after a fallback can be compared as a whole, not
        // just by cost.
        const std::string want = route_test::describe(full[kCorner]);

        const struct {
            uint32_t method;
            uint32_t flags;
        } runs[] = {{GRAPH_GRAPH_ROUTE_LANDMARKS, 0},
                    {GRAPH_GRAPH_ROUTE_AUTO, 0},
                    {GRAPH_GRAPH_ROUTE_LANDMARKS, GRAPH_GRAPH_ROUTE_HOOKS_NEVER_LOWER},
                    {GRAPH_GRAPH_ROUTE_AUTO, GRAPH_GRAPH_ROUTE_HOOKS_NEVER_LOWER}};
        // LANDMARKS and AUTO, each with and without the promise.
        for (const auto& r : runs) {
            SCOPED_TRACE(testing::Message()
                         << h.name << ", method " << r.method << (r.flags != 0 ? ", promised" : ", no promise"));
            route_call call(c, index.get(), nullptr, nullptr);
            // Method, flags and hook are set on the built record, after route_call has read the
            // case.
            call.route.method = r.method;
            call.route.flags = r.flags;
            call.run.edge_fn = h.hook;
            graph_graph_route_report_t report = empty_report();
            graph_graph_query_node_t* table = nullptr;
            const int status = graph_graph_query_run_route(query.get(), &call.route, &report, &table);
            // A named LANDMARKS run with an edge hook and no promise is refused, whichever hook it
            // is.
            if (r.flags == 0 && r.method == GRAPH_GRAPH_ROUTE_LANDMARKS) {
                EXPECT_EQ(status, GRAPH_GRAPH_ERROR_METHOD);
                continue;
            }
            ASSERT_EQ(status, GRAPH_GRAPH_OK);
            // AUTO without the promise keeps the index out before searching and names HOOKS.
            if (r.flags == 0) {
                EXPECT_EQ(report.fallback, GRAPH_GRAPH_FALLBACK_HOOKS);
                EXPECT_EQ(report.method, GRAPH_GRAPH_ROUTE_DIJKSTRA);
            } else if (h.lowers) {
                EXPECT_EQ(report.fallback, GRAPH_GRAPH_FALLBACK_STEP_FELL);
                EXPECT_EQ(report.method, GRAPH_GRAPH_ROUTE_DIJKSTRA);
            } else {
                EXPECT_EQ(report.fallback, GRAPH_GRAPH_FALLBACK_NONE);
                EXPECT_EQ(report.method, GRAPH_GRAPH_ROUTE_LANDMARKS);
                EXPECT_EQ(query_test::cost_of(table[kCorner]), query_test::cost_of(full[kCorner]));
                continue;
            }
            // Done as DIJKSTRA: the target's record is the full run's.
            EXPECT_EQ(route_test::describe(table[kCorner]), want);
        }
    }
}

// An index built with a type left out knows nothing of that type's edges;
// a run that follows them has cheaper routes than the index's bounds allow.
TEST(RouteRunTest, IndexWithoutATypeDoesNotMisleadARunThatHasIt) {
    // The index is built with type 1 scaled to 0 and the run uses the default scale, so the run
    // follows an edge the index's bounds did not count.
    test_graph graph;
    add_grid(graph, kWidth, kHeight);
    // A type-1 shortcut from the start almost to the far corner.
    graph.add_edge({1, kCorner - 1, 1, 1});
    // Type 1 is scaled to 0 for the build only; every other type stays at 65536.
    auto index = route_test::build_landmarks(graph, scale_with(1, 0));
    ASSERT_NE(index, nullptr);
    auto query = query_test::make_query(graph.get());
    for (const uint32_t method : {GRAPH_GRAPH_ROUTE_LANDMARKS, GRAPH_GRAPH_ROUTE_BIDIRECTIONAL}) {
        SCOPED_TRACE(method);
        // No fallback is asserted, only that each target's cost and chain match the full run.
        run_and_compare(graph, query.get(), corner_to_corner(method), index.get());
    }
}

// ---- starts, targets and limits, for every method -------------------------------

// Path 1 - 2 - 3 - 4 - 5 (costs 4, 6, 1, 3), node 6 on its own, node 7
// removed; node 8 joined to 5 one way only (5 -> 8, cost 2).
void path_fixture(test_graph& graph) {
    // Eight node slots; node 7 is removed below, leaving 6 with no edges.
    graph.add_nodes(8);
    // Undirected path edges, then the one-way 5 -> 8, then 6-7, which goes when node 7 is removed.
    graph.add_edges({{1, 2, 4}, {2, 3, 6}, {3, 4, 1}, {4, 5, 3}, {5, 8, 2, 0, 0, true}, {6, 7, 1}});
    // Node 7 becomes an empty slot, the case "a target on an empty slot".
    graph.remove_nodes({7}, false);
}

struct target_case {
    const char* name;
    std::vector<uint32_t> starts;
    // Empty leaves every start at cost 0.
    std::vector<int64_t> start_costs;
    // 0 sets no limit. Otherwise a target at exactly the limit is reached: node 4 costs 11 and is
    // reached with limit 11 but not with limit 10.
    int64_t limit;
    // Follows edges against their direction; only this lets a run from 8 reach node 1 over the
    // one-way edge.
    bool reverse;
    std::vector<uint32_t> targets;
    std::vector<int64_t> costs;  // per target; -1: unreached
};

// Worked costs on the path: 1 -> 5 is 4 + 6 + 1 + 3 = 14, and 1 -> 8 adds 2, giving 16. With start
// 5 at cost 5, node 4 costs 5 + 3 = 8 against 11 from node 1, and node 8 costs 7. With starts 3 at
// 10 and 4 at 0, node 3 costs 1. Reversed from starts 1 and 8, node 3 costs 2 + 3 + 1 = 6 via 5
// and 4, against 10 from 1.
const target_case kTargetCases[] = {
    {"one start, one target", {1}, {}, 0, false, {5}, {14}},
    {"start is the target", {3}, {}, 0, false, {3}, {0}},
    {"start is the target, at its start cost", {3}, {7}, 0, false, {3}, {7}},
    {"another start reaches a start cheaper", {3, 4}, {10, 0}, 0, false, {3}, {1}},
    {"several starts and targets", {1, 5}, {0, 5}, 0, false, {2, 4, 8}, {4, 8, 7}},
    {"a target repeated", {1}, {}, 0, false, {4, 4, 2}, {11, 11, 4}},
    {"a target beyond the limit", {1}, {}, 10, false, {4}, {-1}},
    {"a target at the limit", {1}, {}, 11, false, {4}, {11}},
    {"one target within, one beyond", {1}, {}, 11, false, {4, 5}, {11, -1}},
    {"a target in another component", {1}, {}, 0, false, {6}, {-1}},
    {"a target on an empty slot", {1}, {}, 0, false, {7}, {-1}},
    {"a one-way edge, forward", {1}, {}, 0, false, {8}, {16}},
    {"a one-way edge, reverse", {8}, {}, 0, true, {1}, {16}},
    {"a one-way edge against its way", {8}, {}, 0, false, {1}, {-1}},
    {"two starts, one target", {1, 8}, {}, 0, true, {3}, {6}},
    {"nine targets, three repeated", {3}, {}, 0, false, {1, 2, 3, 4, 5, 8, 1, 2, 5}, {10, 6, 0, 1, 4, 6, 10, 6, 4}},
};

// One index and query serve every case and method, so each run also shows that the previous run's
// table does not leak into the next.
TEST(RouteRunTest, StartsTargetsAndLimitsForEveryMethod) {
    test_graph graph;
    path_fixture(graph);
    auto index = route_test::build_landmarks(graph, {});
    ASSERT_NE(index, nullptr);
    auto query = query_test::make_query(graph.get());
    for (const target_case& t : kTargetCases) {
        // Walks the method constants in numeric order from AUTO to BIDIRECTIONAL, so the loop
        // relies on them being consecutive.
        for (uint32_t method = GRAPH_GRAPH_ROUTE_AUTO; method <= GRAPH_GRAPH_ROUTE_BIDIRECTIONAL; ++method) {
            // BIDIRECTIONAL takes one start and one target, LANDMARKS up
            // to eight targets; the refusals have their own cases.
            if (method == GRAPH_GRAPH_ROUTE_BIDIRECTIONAL && (t.targets.size() != 1 || t.starts.size() != 1)) continue;
            if (method == GRAPH_GRAPH_ROUTE_LANDMARKS && t.targets.size() > 8) continue;
            SCOPED_TRACE(testing::Message() << t.name << ", method " << method);
            route_case c;
            c.run.starts = t.starts;
            c.run.start_costs = t.start_costs;
            c.run.max_cost = t.limit;
            c.run.reverse = t.reverse;
            c.targets = t.targets;
            c.method = method;
            route_test::potential potential = route_test::make_potential(graph, c, 1, 1);
            // Index and potential are passed together, so each method has what it needs and AUTO
            // may pick any of them.
            route_call call(c, index.get(), route_test::potential_fn, &potential);
            graph_graph_route_report_t report = empty_report();
            graph_graph_query_node_t* table = nullptr;
            const int status = graph_graph_query_run_route(query.get(), &call.route, &report, &table);
            EXPECT_EQ(status, GRAPH_GRAPH_OK);
            // A failed status has no table to check; the failure is already recorded.
            if (status != GRAPH_GRAPH_OK) continue;
            const std::vector<graph_graph_query_node_t> copy(table, table + graph.node_slots());
            std::set<uint32_t> reached;
            for (size_t i = 0; i < t.targets.size(); ++i) {
                const uint32_t target = t.targets[i];
                // -1 marks a target that must stay unreached, with origin 0.
                if (t.costs[i] < 0) {
                    EXPECT_EQ(table[target].origin, 0u) << "target " << target;
                    continue;
                }
                reached.insert(target);
                EXPECT_NE(table[target].origin, 0u) << "target " << target;
                EXPECT_EQ(query_test::cost_of(table[target]), t.costs[i]) << "target " << target;
                // Reached targets must also have a chain that walks back correctly.
                EXPECT_EQ(route_test::walk_back(graph, c, copy, target), "") << "target " << target;
            }
            // The graph never changes after the build, so no case should fall back.
            EXPECT_EQ(report.fallback, GRAPH_GRAPH_FALLBACK_NONE);
            // A target named twice counts once.
            EXPECT_EQ(report.targets_reached, reached.size());
        }
    }
}

// ---- the count of changes that can shorten a route ---------------------------------

struct count_case {
    // Printed through SCOPED_TRACE.
    const char* name;
    // One graph change, made through the library's own calls.
    std::function<void(test_graph&)> change;
    // The expected rise in the count. Each call that adds edges raises it by 1, whatever the
    // number of edges or their cost.
    uint64_t moves_by;
};

const count_case kCountCases[] = {
    {"one edge added",
     [](test_graph& g) {
         // A parallel edge 1-2 at cost 3: one call, one step up.
         g.add_edge({1, 2, 3});
     },
     1},
    {"three edges in one call",
     [](test_graph& g) {
         // Three edges in one call still raise it by 1.
         g.add_edges({{1, 2, 3}, {2, 3, 3}, {3, 4, 3}});
     },
     1},
    {"a dear edge added",
     [](test_graph& g) {
         // A cost of 1000000 shortens nothing, yet the count rises, because it follows added
         // edges, not whether a route got shorter.
         g.add_edge({1, 2, 1000000});
     },
     1},
    {"no edge in the call", [](test_graph& g) { graph_graph_add_edges(g.get(), nullptr, 0, nullptr, 0); }, 0},
    {"merged with an edge", [](test_graph& g) { merge_with(g, true); }, 1},
    {"merged, nodes only", [](test_graph& g) { merge_with(g, false); }, 0},
    {"nodes added", [](test_graph& g) { g.add_nodes(4); }, 0},
    {"edges removed",
     [](test_graph& g) {
         // Removal never raises the count.
         g.remove_edges({1, 2}, true);
     },
     0},
    {"nodes removed", [](test_graph& g) { g.remove_nodes({5}, false); }, 0},
    {"node data updated",
     [](test_graph& g) {
         const uint32_t id = 3;
         const uint32_t value = 9;
         // Node data changes leave the count alone.
         graph_graph_update_node_data(g.get(), &id, &value, 1);
     },
     0},
    {"edge data updated",
     [](test_graph& g) {
         const uint32_t id = 3;
         const uint32_t value = 9;
         // Edge data changes also leave the count alone; it is hooks that decide what data does to
         // a step.
         graph_graph_update_edge_data(g.get(), &id, &value, 1);
     },
     0},
    {"removed and recycled",
     [](test_graph& g) {
         // Removal followed by recycling leaves the count alone.
         g.remove_edges({4}, false);
         g.recycle();
     },
     0},
};

// Each case starts from a fresh grid, so one case's changes cannot reach the next.
TEST(RouteRunTest, ShorteningCountMovesOnlyWithAddedEdges) {
    for (const count_case& k : kCountCases) {
        SCOPED_TRACE(k.name);
        test_graph graph;
        add_grid(graph, kWidth, kHeight);
        // Read first, so only the change is measured, not the count a fresh grid starts with.
        const uint64_t before = graph_graph_get_shortening_count(graph.get());
        k.change(graph);
        EXPECT_EQ(graph_graph_get_shortening_count(graph.get()), before + k.moves_by);
    }
}

// ---- the index's own report -------------------------------------------------------

struct info_case {
    // Printed through SCOPED_TRACE.
    const char* name;
    std::function<void(test_graph&)> build;
    // 0 asks for as many landmarks as fit.
    uint32_t requested;
    // 1 when every edge is undirected and 2 once a one-way edge exists, as the one-way cases show.
    uint32_t directions;
};

const info_case kInfoCases[] = {
    {"undirected grid, four landmarks", [](test_graph& g) { add_grid(g, kWidth, kHeight); }, 4, 1},
    {"undirected grid, one landmark", [](test_graph& g) { add_grid(g, kWidth, kHeight); }, 1, 1},
    {"undirected grid, as many as fit", [](test_graph& g) { add_grid(g, kWidth, kHeight); }, 0, 1},
    {"grid with one one-way edge",
     [](test_graph& g) {
         add_grid(g, kWidth, kHeight);
         // A one-way edge 3 -> 10 turns the index to two directions.
         g.add_edge({3, 10, 4, 0, 0, true});
     },
     4, 2},
    {"one-way edge since removed",
     [](test_graph& g) {
         add_grid(g, kWidth, kHeight);
         // `add_edge` returns the new edge's id, which is removed straight away; with no one-way
         // edge left, the index is back to one direction.
         g.remove_edges({g.add_edge({3, 10, 4, 0, 0, true})}, false);
     },
     4, 1},
};

TEST(RouteRunTest, IndexReportsWhatItHolds) {
    for (const info_case& i : kInfoCases) {
        SCOPED_TRACE(i.name);
        test_graph graph;
        i.build(graph);
        int status = 1;
        // Builds with the case's landmark request and reports its status.
        auto index = route_test::build_landmarks(graph, {}, i.requested, 1, 7, &status);
        ASSERT_NE(index, nullptr);
        EXPECT_EQ(status, GRAPH_GRAPH_OK);
        const graph_graph_landmarks_info_t info = route_test::info_of(index.get());
        if (i.requested != 0) {
            EXPECT_EQ(info.landmark_count, i.requested);
        } else {
            // As many as fit: at least 1, and at most 32 with one direction or 16 with two.
            EXPECT_GE(info.landmark_count, 1u);
            EXPECT_LE(info.landmark_count, info.directions == 1 ? 32u : 16u);
        }
        EXPECT_EQ(info.directions, i.directions);
        // One entry per node slot, matching the graph's slot count.
        EXPECT_EQ(info.node_slots, graph.node_slots());
        EXPECT_GT(info.bytes, 0u);
        EXPECT_GT(info.graph_bytes, 0u);
        EXPECT_EQ(info.current, 1u);
        // Only the bytes the caller gave are written.
        uint8_t bytes[sizeof(graph_graph_landmarks_info_t)];
        std::memset(bytes, 0xA5, sizeof bytes);
        // Declares 8 bytes: the size field and the landmark count, nothing more.
        const uint32_t size = 8;
        std::memcpy(bytes, &size, sizeof size);
        graph_graph_landmarks_get_info(index.get(), reinterpret_cast<graph_graph_landmarks_info_t*>(bytes));
        uint32_t count = 0;
        // The landmark count sits at byte offset 4, straight after the size field.
        std::memcpy(&count, bytes + 4, sizeof count);
        EXPECT_EQ(count, info.landmark_count);
        // Every byte past the declared 8 keeps its 0xA5 fill.
        for (size_t b = 8; b < sizeof bytes; ++b) ASSERT_EQ(bytes[b], 0xA5) << "byte " << b;
    }
}

// ---- refused and cancelled builds ----------------------------------------------------

struct progress_log {
    // The thread that called `create`; every progress call must come from it.
    std::thread::id caller;
    uint32_t cancel_at = 0;  // the call that returns false; 0: none
    // Every progress call in order, as (done, total) pairs.
    std::vector<std::pair<uint64_t, uint64_t>> calls;
    // Counts calls from any other thread; the build test expects 0.
    uint64_t foreign_thread_calls = 0;
};

// Logs each call and cancels on the call numbered `cancel_at`; with cancel_at 0 the count, at
// least 1 after the push, never matches.
bool progress(void* user, uint64_t done, uint64_t total) {
    auto* log = static_cast<progress_log*>(user);
    if (std::this_thread::get_id() != log->caller) ++log->foreign_thread_calls;
    log->calls.push_back({done, total});
    // False only on call number `cancel_at`, for example the third call when cancel_at is 3.
    return log->calls.size() != log->cancel_at;
}

// One build scenario: a change to the args, where to cancel, and the status that must come back.
struct build_case {
    const char* name;
    // May damage the args or set `null_args` to pass nullptr.
    std::function<void(graph_graph_landmarks_args_t&, bool& null_args)> change;
    // The progress call that returns false; 0 never cancels.
    uint32_t cancel_at;
    // Only GRAPH_GRAPH_OK comes with an index.
    int status;
};

const build_case kBuildCases[] = {
    {"null args", [](auto&, bool& null_args) { null_args = true; }, 0, GRAPH_GRAPH_ERROR_ARGUMENT},
    {"null graph", [](auto& args, bool&) { args.graph = nullptr; }, 0, GRAPH_GRAPH_ERROR_ARGUMENT},
    {"size 47", [](auto& args, bool&) { args.size = 47; }, 0, GRAPH_GRAPH_ERROR_ARGUMENT},
    {"size 0", [](auto& args, bool&) { args.size = 0; }, 0, GRAPH_GRAPH_ERROR_ARGUMENT},
    {"cancelled at once", [](auto&, bool&) {}, 1, GRAPH_GRAPH_ERROR_CANCELLED},
    {"cancelled after two landmarks", [](auto&, bool&) {}, 3, GRAPH_GRAPH_ERROR_CANCELLED},
    {"on four threads, cancelled", [](auto& args, bool&) { args.thread_count = 4; }, 1, GRAPH_GRAPH_ERROR_CANCELLED},
    {"never cancelled", [](auto&, bool&) {}, 0, GRAPH_GRAPH_OK},
    {"never cancelled, four threads", [](auto& args, bool&) { args.thread_count = 4; }, 0, GRAPH_GRAPH_OK},
};

// Builds five landmarks per case on one grid, with progress logged through `progress`.
TEST(RouteRunTest, BuildsRefusedCancelledAndDone) {
    test_graph graph;
    add_grid(graph, kWidth, kHeight);
    for (const build_case& b : kBuildCases) {
        SCOPED_TRACE(b.name);
        progress_log log;
        log.caller = std::this_thread::get_id();
        log.cancel_at = b.cancel_at;
        // Zeroed so unset fields read 0, including the reserved ones the library refuses when
        // nonzero.
        graph_graph_landmarks_args_t args{};
        args.size = sizeof args;
        args.landmark_count = 5;
        args.graph = graph.get();
        // One thread unless the case asks for four.
        args.thread_count = 1;
        args.progress_fn = progress;
        args.progress_user = &log;
        bool null_args = false;
        // The change comes last, so it overrides the defaults just set.
        b.change(args, null_args);
        int status = 1;
        route_test::landmarks_ptr index(graph_graph_landmarks_create(null_args ? nullptr : &args, &status));
        EXPECT_EQ(status, b.status);
        // An index comes back exactly when the status is OK.
        EXPECT_EQ(index != nullptr, b.status == GRAPH_GRAPH_OK);
        // Even with four threads, progress is reported only on the calling thread.
        EXPECT_EQ(log.foreign_thread_calls, 0u);
        if (b.cancel_at != 0) {
            // After progress returns false, no further progress calls are made.
            EXPECT_EQ(log.calls.size(), b.cancel_at) << "progress called after it cancelled";
        }
        if (b.status == GRAPH_GRAPH_OK) {
            // On one thread a call per landmark; on more, one per batch.
            // Either way the count done climbs to a total that stays put.
            ASSERT_FALSE(log.calls.empty());
            if (args.thread_count == 1) {
                // Five landmarks on one thread give exactly five progress calls.
                EXPECT_EQ(log.calls.size(), 5u);
            }
            for (size_t k = 1; k < log.calls.size(); ++k) {
                // Strictly rising done counts, against the total the first call gave.
                EXPECT_LT(log.calls[k - 1].first, log.calls[k].first);
                EXPECT_EQ(log.calls[k].second, log.calls[0].second);
            }
            // A finished build's last call reports done equal to total.
            EXPECT_EQ(log.calls.back().first, log.calls.back().second);
        }
    }
    // status may be null.
    graph_graph_landmarks_args_t args{};
    // landmark_count is left at 0, asking for as many as fit.
    args.size = sizeof args;
    args.graph = graph.get();
    args.thread_count = 1;
    // A null status pointer is accepted on a good build.
    route_test::landmarks_ptr index(graph_graph_landmarks_create(&args, nullptr));
    EXPECT_NE(index, nullptr);
    // With both null, no index is made and nothing is written.
    EXPECT_EQ(graph_graph_landmarks_create(nullptr, nullptr), nullptr);
    // Destroying null is a no-op.
    graph_graph_landmarks_destroy(nullptr);
}

// ---- DIJKSTRA is the full run, cut short ----------------------------------------------

TEST(RouteRunTest, DijkstraCallsHooksAsTheFullRunCutShort) {
    // Counts seeds where the route run made fewer hook calls than the full run.
    uint64_t shorter = 0;
    // Forty random graphs, each fixed by its seed, so a failure can be rerun.
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        uint64_t state = seed;
        // A value in [0, n) from the shared splitmix state. The calls' order fixes the whole
        // graph, so reordering them changes every seed's graph.
        const auto next = [&](uint64_t n) { return graph_test::splitmix(state) % n; };
        test_graph graph;
        // 20 to 99 nodes.
        const auto count = static_cast<uint32_t>(20 + next(80));
        for (uint32_t i = 0; i < count; ++i) {
            // About one node in three gets data 1..30; the rest get 0.
            graph.add_nodes(1, next(3) == 0 ? 1 + static_cast<uint32_t>(next(30)) : 0u);
        }
        std::vector<edge_spec> edges;
        // Three edges per node, with endpoints drawn at random, so self-loops and repeated pairs
        // can occur. Costs run 0..19, types 0..3, about half the edges get data 1..40, and about
        // one in four is one-way.
        for (uint32_t i = 0; i < 3 * count; ++i) {
            edge_spec edge{1 + static_cast<uint32_t>(next(count)), 1 + static_cast<uint32_t>(next(count)),
                           static_cast<int64_t>(next(20))};
            edge.type = static_cast<uint32_t>(next(4));
            edge.data = next(2) == 0 ? 1 + static_cast<uint32_t>(next(40)) : 0;
            edge.directed = next(4) == 0;
            edges.push_back(edge);
        }
        graph.add_edges(edges);
        route_case c;
        // Two starts, which may be the same node.
        c.run.starts = {1 + static_cast<uint32_t>(next(count)), 1 + static_cast<uint32_t>(next(count))};
        c.run.reverse = next(2) == 0;
        // Either rule set, with a node hook every time, so both edge and node hook calls are
        // recorded.
        c.rules = next(2) == 0 ? edge_rules::raising : edge_rules::lowering;
        c.node_hook = true;
        // One to three targets, which may repeat.
        for (uint64_t t = 1 + next(3); t > 0; --t) c.targets.push_back(1 + static_cast<uint32_t>(next(count)));

        auto full_query = query_test::make_query(graph.get());
        route_call full_call(c, nullptr, nullptr, nullptr);
        // Records each hook call, so the sequence of calls can be compared with the route run's.
        full_call.tape.record = true;
        graph_graph_query_node_t* full = nullptr;
        // The full run searches everything reachable, giving the longest sequence of calls.
        graph_graph_query_run(full_query.get(), &full_call.run, &full);

        auto query = query_test::make_query(graph.get());
        // The method is left at route_case's default; the test name and hooks make this the
        // DIJKSTRA route run.
        route_call call(c, nullptr, nullptr, nullptr);
        call.tape.record = true;
        graph_graph_route_report_t report = empty_report();
        graph_graph_query_node_t* table = nullptr;
        ASSERT_EQ(graph_graph_query_run_route(query.get(), &call.route, &report, &table), GRAPH_GRAPH_OK);
        const std::vector<uint64_t>& all = full_call.tape.calls;
        const std::vector<uint64_t>& cut = call.tape.calls;
        // The route run can stop early but never make more calls.
        ASSERT_LE(cut.size(), all.size());
        // The position of the first differing call; it equals cut.size() when the route run's
        // calls are a prefix of the full run's.
        const auto first_difference = std::mismatch(cut.begin(), cut.end(), all.begin()).first - cut.begin();
        EXPECT_EQ(static_cast<size_t>(first_difference), cut.size()) << "hook calls part at call " << first_difference;
        for (const uint32_t t : c.targets) {
            // Each target's record is the full run's, so stopping early changes nothing the caller
            // asked for.
            EXPECT_EQ(route_test::describe(table[t]), route_test::describe(full[t])) << "target " << t;
        }
        // Counts the seeds where the route run stopped before the full run finished.
        shorter += cut.size() < all.size() ? 1 : 0;
    }
    // The run must stop once its targets are settled, not search on.
    EXPECT_GT(shorter, 10u);
}

}  // namespace
