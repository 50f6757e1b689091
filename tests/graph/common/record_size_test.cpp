// Records that open with their size: every size from the first published
// one to the current one is taken, the fields beyond the size given read as
// 0; a longer record is taken only when what lies beyond is zero; answer
// records are filled up to the size given and not a byte further.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "tests/graph/support/route_test_support.h"

namespace {

using query_test::test_graph;

// A record laid in a buffer longer than the library knows, so that a size
// larger than the record's can be given with a chosen tail.
struct laid_record {
    // Aligned to 8 so that the pointer handed out by as() is aligned for the record, and 256 bytes
    // long so that it holds any record plus the 40 extra bytes of the longest argument case and
    // the 24 of the longest answer case.
    alignas(8) unsigned char bytes[256];

    template <class Record>
    laid_record(const Record& record, uint32_t size, unsigned char tail) {
        // The order matters: the tail fills everything first, the record then covers its own
        // bytes, and the size last overwrites the record's size field. If sizeof record were 48
        // and size 88 with tail 0x5A, bytes 0..3 hold 88, 4..47 the record, and 48..87 forty bytes
        // of 0x5A that the library is told are part of the record.
        std::memset(bytes, tail, sizeof bytes);
        std::memcpy(bytes, &record, sizeof record);
        // Some callers leave the record's own size at 0, so this write is what gives every case
        // its size.
        std::memcpy(bytes, &size, sizeof size);
    }
    template <class Record>
    const Record* as() const {
        // The pointer is into this object's buffer: the laid_record must outlive the library call
        // that reads it.
        return reinterpret_cast<const Record*>(bytes);
    }
};

struct size_case {
    const char* name;
    uint32_t size;
    unsigned char tail;  // bytes beyond sizeof(record)
    int status;
};

// The sizes every argument record must answer as listed.
std::vector<size_case> argument_sizes(uint32_t first, uint32_t current) {
    // Sizes below the first one are argument errors; sizes from the first up to the current one
    // are accepted; longer ones depend on the tail alone. For "one byte longer, non-zero", the
    // single byte at offset current is 1, so the call must be refused as unsupported.
    return {{"first size", first, 0, GRAPH_GRAPH_OK},
            {"first size less one", first - 1, 0, GRAPH_GRAPH_ERROR_ARGUMENT},
            {"8", 8, 0, GRAPH_GRAPH_ERROR_ARGUMENT},
            {"current size", current, 0, GRAPH_GRAPH_OK},
            {"longer, zero tail", current + 40, 0, GRAPH_GRAPH_OK},
            {"longer, non-zero tail", current + 40, 0x5A, GRAPH_GRAPH_ERROR_UNSUPPORTED},
            {"one byte longer, non-zero", current + 1, 1, GRAPH_GRAPH_ERROR_UNSUPPORTED}};
}

// A path 1 - 2 - 3 - 4 of undirected edges costing 5 each, with an index.
struct path_fixture {
    test_graph graph;
    route_test::landmarks_ptr index;
    uint32_t start = 1;
    uint32_t target = 4;
    // run.start_nodes points at this object's own start, so the fixture is used where it is built
    // rather than copied.
    graph_graph_query_args_t run{};

    path_fixture() {
        graph.add_nodes(4);
        graph.add_edges({{1, 2, 5}, {2, 3, 5}, {3, 4, 5}});
        // Built with an empty scale; the route, update and info tests share this index.
        index = route_test::build_landmarks(graph, {});
        run.start_nodes = &start;
        run.start_count = 1;
    }

    // A 1 x 1 table from start to target on one worker, into *cell.
    graph_graph_table_args_t table_into(int64_t* cell) const {
        graph_graph_table_args_t table{};
        // The current size; laid_record replaces it with each case's size.
        table.size = sizeof table;
        table.thread_count = 1;
        table.graph = graph.get();
        table.run = &run;
        table.target_nodes = &target;
        table.target_count = 1;
        // The run writes its one cost here, so *cell must outlive the call.
        table.costs = cell;
        return table;
    }

    // A batch of the one pair (start, target) on one worker.
    graph_graph_batch_args_t batch_of(const uint32_t (&pair)[2]) const {
        graph_graph_batch_args_t batch{};
        batch.size = sizeof batch;
        batch.thread_count = 1;
        batch.graph = graph.get();
        batch.run = &run;
        // Points at the caller's array, which must stay alive while the batch runs.
        batch.pairs = pair;
        batch.pair_count = 1;
        return batch;
    }
};

TEST(RecordSizeTest, RouteArgumentsAtEverySize) {
    path_fixture f;
    auto query = query_test::make_query(f.graph.get());
    // size is left 0 here: laid_record writes it for each case.
    graph_graph_route_args_t args{};
    args.method = GRAPH_GRAPH_ROUTE_AUTO;
    args.run = &f.run;
    args.target_nodes = &f.target;
    args.target_count = 1;
    args.landmarks = f.index.get();
    for (const size_case& c : argument_sizes(GRAPH_GRAPH_ROUTE_ARGS_FIRST_SIZE, sizeof args)) {
        SCOPED_TRACE(c.name);
        const laid_record laid(args, c.size, c.tail);
        graph_graph_route_report_t report{};
        // The report stays at its current size so that only the argument record's size varies.
        report.size = sizeof report;
        graph_graph_query_node_t* table = nullptr;
        ASSERT_EQ(graph_graph_query_run_route(query.get(), laid.as<graph_graph_route_args_t>(), &report, &table),
                  c.status);
        if (c.status == GRAPH_GRAPH_OK) {
            // Three edges of 5 from node 1 to node 4 give 15; table is indexed by node id.
            EXPECT_EQ(query_test::cost_of(table[f.target]), 15);
        }
    }
}

TEST(RecordSizeTest, UnknownFlagsAndReservedWordsAreRefusedAsUnsupported) {
    path_fixture f;
    auto query = query_test::make_query(f.graph.get());
    const struct {
        const char* name;
        uint32_t flags;
        uint32_t reserved;
    } cases[] = {{"flag bit 2", 4u, 0}, {"flag bit 31", 1u << 31, 0}, {"reserved", 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        graph_graph_route_args_t args{};
        args.size = sizeof args;
        args.run = &f.run;
        args.target_nodes = &f.target;
        args.target_count = 1;
        args.flags = c.flags;
        args.reserved = c.reserved;
        // Null report and table: only the status is checked, for all three entry points alike.
        EXPECT_EQ(graph_graph_query_run_route(query.get(), &args, nullptr, nullptr), GRAPH_GRAPH_ERROR_UNSUPPORTED);

        int64_t cell = 0;
        graph_graph_table_args_t table = f.table_into(&cell);
        table.flags = c.flags;
        table.reserved = c.reserved;
        EXPECT_EQ(graph_graph_table_run(&table, nullptr), GRAPH_GRAPH_ERROR_UNSUPPORTED);

        const uint32_t pair[2] = {f.start, f.target};
        graph_graph_batch_args_t batch = f.batch_of(pair);
        batch.flags = c.flags;
        batch.reserved = c.reserved;
        int status = 0;
        // A refused batch comes back null with its status written through the pointer.
        EXPECT_EQ(graph_graph_batch_run(&batch, &status), nullptr);
        EXPECT_EQ(status, GRAPH_GRAPH_ERROR_UNSUPPORTED);
    }
}

TEST(RecordSizeTest, TableAndBatchArgumentsAtEverySize) {
    path_fixture f;
    int64_t cell = 0;
    const graph_graph_table_args_t table = f.table_into(&cell);
    for (const size_case& c : argument_sizes(GRAPH_GRAPH_TABLE_ARGS_FIRST_SIZE, sizeof table)) {
        SCOPED_TRACE(testing::Message() << "table, " << c.name);
        // Reset to -1 each time so that a refused call that still wrote a cost would show.
        cell = -1;
        const laid_record laid(table, c.size, c.tail);
        ASSERT_EQ(graph_graph_table_run(laid.as<graph_graph_table_args_t>(), nullptr), c.status);
        EXPECT_EQ(cell, c.status == GRAPH_GRAPH_OK ? 15 : -1);
    }

    const uint32_t pair[2] = {f.start, f.target};
    const graph_graph_batch_args_t batch = f.batch_of(pair);
    for (const size_case& c : argument_sizes(GRAPH_GRAPH_BATCH_ARGS_FIRST_SIZE, sizeof batch)) {
        SCOPED_TRACE(testing::Message() << "batch, " << c.name);
        const laid_record laid(batch, c.size, c.tail);
        // Preset to 100, a value no case expects, so a call that leaves status untouched fails.
        int status = 100;
        graph_graph_batch_t* made = graph_graph_batch_run(laid.as<graph_graph_batch_args_t>(), &status);
        ASSERT_EQ(status, c.status);
        // A batch is made exactly when the status is OK.
        ASSERT_EQ(made != nullptr, c.status == GRAPH_GRAPH_OK);
        if (made == nullptr) continue;
        graph_graph_batch_result_t result{};
        result.size = sizeof result;
        graph_graph_batch_get_result(made, &result);
        // The batch's single pair (1, 4) costs 15.
        EXPECT_EQ(result.costs[0], 15);
        // Each batch made is destroyed here; refused ones were skipped by the continue.
        graph_graph_batch_destroy(made);
    }
}

TEST(RecordSizeTest, LandmarkArgumentsAtEverySize) {
    path_fixture f;
    graph_graph_landmarks_args_t args{};
    // Two landmarks on the four-node path; an accepted record must give an index that reports 2.
    args.landmark_count = 2;
    args.graph = f.graph.get();
    args.thread_count = 1;
    for (const size_case& c : argument_sizes(GRAPH_GRAPH_LANDMARKS_ARGS_FIRST_SIZE, sizeof args)) {
        SCOPED_TRACE(c.name);
        const laid_record laid(args, c.size, c.tail);
        int status = 100;
        // landmarks_ptr owns the index and frees it at the end of each case.
        route_test::landmarks_ptr index(graph_graph_landmarks_create(laid.as<graph_graph_landmarks_args_t>(), &status));
        ASSERT_EQ(status, c.status);
        ASSERT_EQ(index != nullptr, c.status == GRAPH_GRAPH_OK);
        if (index != nullptr) {
            EXPECT_EQ(route_test::info_of(index.get()).landmark_count, 2u);
        }
    }
}

TEST(RecordSizeTest, IndexUpdateArgumentsAtEverySize) {
    path_fixture f;
    graph_graph_index_update_args_t args{};
    args.thread_count = 1;
    args.graph = f.graph.get();
    for (const size_case& c : argument_sizes(GRAPH_GRAPH_INDEX_UPDATE_ARGS_FIRST_SIZE, sizeof args)) {
        SCOPED_TRACE(c.name);
        // An edge added each time, so that every update has work to do.
        f.graph.add_edge({1, 4, 7});
        const laid_record laid(args, c.size, c.tail);
        ASSERT_EQ(graph_graph_landmarks_update(f.index.get(), laid.as<graph_graph_index_update_args_t>(), nullptr),
                  c.status);
        EXPECT_EQ(route_test::info_of(f.index.get()).current, c.status == GRAPH_GRAPH_OK ? 1u : 0u);
    }
}

// Fields appended later are read as 0 when the caller's size stops before
// them: a table record of the first size with a promise set beyond it runs
// as though no promise were made.
TEST(RecordSizeTest, FieldsBeyondTheSizeGivenAreNotRead) {
    path_fixture f;
    int64_t cells[1] = {0};
    graph_graph_table_args_t table = f.table_into(cells);
    table.landmarks = f.index.get();
    // These values would be refused if read, as the earlier test shows, so an OK result proves the
    // library stopped at the size given.
    table.flags = 0xFFFFFFFFu;  // unknown bits: refused if read
    table.reserved = 7;
    // The record's later fields, including the non-zero flags, lie in the bytes past this size;
    // they must not be taken as a non-zero tail either.
    const laid_record laid(table, GRAPH_GRAPH_TABLE_ARGS_FIRST_SIZE, 0);
    EXPECT_EQ(graph_graph_table_run(laid.as<graph_graph_table_args_t>(), nullptr), GRAPH_GRAPH_OK);
    EXPECT_EQ(cells[0], 15);
}

// An answer record: filled up to the size given (zeros past what the
// library knows), never a byte further.
void expect_filled(const char* name, uint32_t first, uint32_t current,
                   const std::function<void(unsigned char* bytes)>& answer) {
    // From the smallest answer size the library takes up to 24 bytes past the current one, so both
    // a short record and a zeroed tail are checked.
    for (const uint32_t size : {GRAPH_GRAPH_ANSWER_MINIMUM_SIZE, first, current, current + 24}) {
        SCOPED_TRACE(testing::Message() << name << ", size " << size);
        alignas(8) unsigned char bytes[256];
        // 0xA5 marks every byte the library leaves alone.
        std::memset(bytes, 0xA5, sizeof bytes);
        // The size goes in before the call, since the answer functions read it to know how far to
        // write.
        std::memcpy(bytes, &size, sizeof size);
        answer(bytes);
        uint32_t kept_size = 0;
        std::memcpy(&kept_size, bytes, sizeof kept_size);
        // The library must not change the size the caller gave.
        EXPECT_EQ(kept_size, size);
        // The word after the size is always a real field, never the filler.
        EXPECT_FALSE(bytes[4] == 0xA5 && bytes[5] == 0xA5 && bytes[6] == 0xA5 && bytes[7] == 0xA5);
        // Bytes the library does not know but the caller's size covers must be zeroed: at current
        // + 24, that is 24 bytes. When size is at most current, the loop does nothing.
        for (uint32_t b = current; b < size; ++b) ASSERT_EQ(bytes[b], 0) << "byte " << b << " past the known fields";
        // Nothing past the caller's size is touched, even when that size is the minimum.
        for (uint32_t b = size; b < sizeof bytes; ++b) ASSERT_EQ(bytes[b], 0xA5) << "byte " << b << " past the size";
    }
}

TEST(RecordSizeTest, AnswersAreFilledUpToTheSizeGiven) {
    path_fixture f;
    auto query = query_test::make_query(f.graph.get());
    // Arguments at full size; only the answer record's size varies below.
    graph_graph_route_args_t route{};
    route.size = sizeof route;
    route.run = &f.run;
    route.target_nodes = &f.target;
    route.target_count = 1;
    expect_filled("route report", GRAPH_GRAPH_ROUTE_REPORT_FIRST_SIZE, sizeof(graph_graph_route_report_t),
                  [&](unsigned char* bytes) {
                      ASSERT_EQ(graph_graph_query_run_route(
                                    query.get(), &route, reinterpret_cast<graph_graph_route_report_t*>(bytes), nullptr),
                                GRAPH_GRAPH_OK);
                  });
    expect_filled("landmark info", GRAPH_GRAPH_LANDMARKS_INFO_FIRST_SIZE, sizeof(graph_graph_landmarks_info_t),
                  [&](unsigned char* bytes) {
                      graph_graph_landmarks_get_info(f.index.get(),
                                                     reinterpret_cast<graph_graph_landmarks_info_t*>(bytes));
                  });
    // The table writes into this cell at each size, so it must outlive the expect_filled call.
    int64_t cell = 0;
    const graph_graph_table_args_t table = f.table_into(&cell);
    expect_filled("table report", GRAPH_GRAPH_TABLE_REPORT_FIRST_SIZE, sizeof(graph_graph_table_report_t),
                  [&](unsigned char* bytes) {
                      ASSERT_EQ(graph_graph_table_run(&table, reinterpret_cast<graph_graph_table_report_t*>(bytes)),
                                GRAPH_GRAPH_OK);
                  });
    graph_graph_index_update_args_t update{};
    update.size = sizeof update;
    update.thread_count = 1;
    update.graph = f.graph.get();
    expect_filled("index update report", GRAPH_GRAPH_INDEX_UPDATE_REPORT_FIRST_SIZE,
                  sizeof(graph_graph_index_update_report_t), [&](unsigned char* bytes) {
                      ASSERT_EQ(
                          graph_graph_landmarks_update(f.index.get(), &update,
                                                       reinterpret_cast<graph_graph_index_update_report_t*>(bytes)),
                          GRAPH_GRAPH_OK);
                  });
    const uint32_t pair[2] = {f.start, f.target};
    const graph_graph_batch_args_t batch_args = f.batch_of(pair);
    // One batch serves every size; its result is asked for four times.
    graph_graph_batch_t* batch = graph_graph_batch_run(&batch_args, nullptr);
    ASSERT_NE(batch, nullptr);
    expect_filled("batch result", GRAPH_GRAPH_BATCH_RESULT_FIRST_SIZE, sizeof(graph_graph_batch_result_t),
                  [&](unsigned char* bytes) {
                      graph_graph_batch_get_result(batch, reinterpret_cast<graph_graph_batch_result_t*>(bytes));
                  });
    // Destroyed only after expect_filled, whose lambda still uses it.
    graph_graph_batch_destroy(batch);
}

}  // namespace
