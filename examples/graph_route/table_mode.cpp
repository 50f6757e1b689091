/*
 * Turns a many-to-many search into a CSV file and a summary on standard output. run_table asks the
 * router for the whole table first, counts its unreached cells, and passes the costs to
 * write_table_csv, which writes the file and closes it. It then prints the network, the setup and
 * the table's report. A failing search or write goes to fail with its message.
 */
#include "table_mode.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "fail.h"

namespace graph_route {
namespace {

// Writes the table as CSV: a header row "source" and the target ids, then a
// row per source with its costs, an empty cell where the target is not
// reached.
bool write_table_csv(FILE* out, const std::string& file_name, const std::vector<uint32_t>& sources,
                     const std::vector<uint32_t>& targets, const std::vector<int64_t>& costs, std::string& message) {
    std::fputs("source", out);
    for (const uint32_t t : targets) std::fprintf(out, ",%u", t);
    std::fputc('\n', out);
    for (size_t i = 0; i < sources.size(); ++i) {
        std::fprintf(out, "%u", sources[i]);
        for (size_t j = 0; j < targets.size(); ++j) {
            // costs is row-major with one row per source: with 3 targets, source 1's cost to
            // target 2 is cell 1*3+2 = 5.
            const int64_t cost = costs[i * targets.size() + j];
            if (cost == GRAPH_GRAPH_TABLE_UNREACHED) {
                std::fputc(',', out);
            } else {
                std::fprintf(out, ",%" PRId64, cost);
            }
        }
        std::fputc('\n', out);
    }
    // The error flag is read before fclose, since the stream cannot be asked after closing; an
    // earlier failed write and a failed close both report here.
    const bool failed = std::ferror(out) != 0;
    if (std::fclose(out) != 0 || failed) {
        message = file_name + ": cannot write: " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

void run_table(router& router, const road_network& network, const route_request& request, const method_setup& setup,
               const std::vector<uint32_t>& sources, const std::vector<uint32_t>& targets, uint32_t threads,
               FILE* csv_file, const std::string& csv) {
    std::string message;
    table_answer table;
    if (!router.table(request, sources, targets, threads, /*show_progress=*/true, table, message)) fail(message);
    uint64_t unreached = 0;
    // Uses the same sentinel test as the writer, so this count equals the number of empty CSV
    // cells.
    for (const int64_t cost : table.costs) unreached += cost == GRAPH_GRAPH_TABLE_UNREACHED ? 1 : 0;
    if (!write_table_csv(csv_file, csv, sources, targets, table.costs, message)) fail(message);
    print_network(network, router.build_milliseconds(), stdout);
    print_setup(setup, stdout);
    std::printf("table: %zu source%s x %zu target%s, %zu cells, %" PRIu64 " unreached\n", sources.size(),
                sources.size() == 1 ? "" : "s", targets.size(), targets.size() == 1 ? "" : "s", table.costs.size(),
                unreached);
    // A limit of zero or below is reported as no limit.
    if (request.max_cost > 0) {
        std::printf("search: %s, cost limit %" PRId64 "\n", request.reverse ? "reverse" : "forward", request.max_cost);
    } else {
        std::printf("search: %s, no cost limit\n", request.reverse ? "reverse" : "forward");
    }
    std::printf("table method: %s\n", table_method_name(table.report.method));
    std::printf("workers: %u\n", table.report.workers);
    std::printf("table time: %.1f ms\n", table.milliseconds);
    // Bytes over 1e6 give decimal megabytes: 2500000 bytes prints "2.50 MB".
    std::printf("scratch: %.2f MB per worker\n", double(table.report.scratch_bytes) / 1e6);
    std::fprintf(stderr, "graph_route: wrote %s\n", csv.c_str());
}

}  // namespace graph_route
