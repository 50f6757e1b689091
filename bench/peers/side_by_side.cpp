// The limited searches (b) of this library and of the two static peers in
// one process, taking turns search by search. Timed in separate processes,
// as the main comparison does, each library meets the machine in its own
// state: on a shared virtual machine the speed of a memory-bound process
// moves by 20-40% from one process, or one minute, to the next, and a
// ratio near a target lands on either side of it from run to run. Taking
// turns, every library meets the same drift; which library goes first
// rotates from turn to turn and from round to round.
#include "bench/peers/side_by_side.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/peers/libraries.h"
#include "bench/peers/table_format.h"

namespace peers {
namespace {

struct contender {
    std::string title;
    std::unique_ptr<limited_searcher> searcher;
    std::vector<double> round_ms;
};

std::vector<contender> build_contenders(const workload& w) {
    std::vector<contender> all;
    auto add = [&](const char* title, std::unique_ptr<limited_searcher> searcher) {
        std::fprintf(stderr, "  built %s on %s\n", title, w.name.c_str());
        if (searcher == nullptr) std::exit(1);
        all.push_back({title, std::move(searcher), {}});
    };
    add("ours, directed", ours_limited_searcher(w, false));
    if (w.paired_links > 0) add("ours, undirected", ours_limited_searcher(w, true));
    add("LEMON StaticDigraph", lemon_static_limited_searcher(w));
    add("Boost CSR", boost_csr_limited_searcher(w));
    return all;
}

// Searches a library runs in a row before the next one takes its turn. A
// turn per search would let each library's searches push the others' tables
// out of the cache, which weighs most on a library whose every search
// touches the whole of its tables (the peers' per-node maps): a short run
// keeps what a library would find cached when running alone, while turns
// of a few milliseconds still share the machine's drift, which is slower.
constexpr size_t kTurn = 50;

// Runs every limited search once in each library per round; fails when two
// libraries disagree on a search.
void take_turns(const workload& w, std::vector<contender>& all, int rounds) {
    const size_t count = all.size();
    const size_t searches = w.limited_sources.size();
    std::vector<checksum> first(searches);
    for (int round = 0; round < rounds; ++round) {
        std::vector<stopwatch> clocks(count);
        for (size_t begin = 0; begin < searches; begin += kTurn) {
            const size_t end = std::min(searches, begin + kTurn);
            for (size_t k = 0; k < count; ++k) {
                const size_t lib = (k + begin / kTurn + static_cast<size_t>(round)) % count;
                for (size_t i = begin; i < end; ++i) {
                    const checksum one = all[lib].searcher->limited(i, clocks[lib]);
                    if (round == 0 && k == 0) {
                        first[i] = one;
                    } else if (!(one == first[i])) {
                        std::fprintf(stderr, "CHECKSUM MISMATCH on %s, limited search %zu: %s disagrees\n",
                                     w.name.c_str(), i, all[lib].title.c_str());
                        std::exit(1);
                    }
                }
            }
        }
        for (size_t lib = 0; lib < count; ++lib) all[lib].round_ms.push_back(clocks[lib].ms());
    }
}

}  // namespace

void print_side_by_side_header() {
    std::printf("| graph | library | (b) 1,000 limited searches, ms | fastest static peer ÷ this | target |\n");
    std::printf("|---|---|---:|---:|---|\n");
}

void print_side_by_side(const workload& w, int rounds) {
    std::vector<contender> all = build_contenders(w);
    take_turns(w, all, rounds);
    double fastest_peer = INFINITY;
    for (const contender& c : all) {
        if (c.title.rfind("ours", 0) != 0) fastest_peer = std::min(fastest_peer, median(c.round_ms));
    }
    // As in the main table: the 2x target is for tables of a million records.
    const bool table_bound = w.node_count >= 1000000;
    for (const contender& c : all) {
        const double ms = median(c.round_ms);
        const bool ours = c.title.rfind("ours", 0) == 0;
        std::string verdict = "–";
        if (ours) {
            char text[64];
            std::snprintf(text, sizeof text, "(fastest peer ÷ ours %.2f, need ≥ 2)", fastest_peer / ms);
            verdict = table_bound ? met(fastest_peer / ms >= 2, text) : "no target below 1M nodes";
        }
        std::printf("| %s | %s | %s | %s | %s |\n", w.name.c_str(), c.title.c_str(), cell(ms).c_str(),
                    ratio(fastest_peer, ms).c_str(), verdict.c_str());
    }
    std::fflush(stdout);
}

void print_side_by_side_footer(int rounds, int cpu) {
    std::printf(
        "\nMedians of %d rounds, in one process on processor %d, the libraries taking turns of %zu searches; "
        "every library agreed on every search.\n",
        rounds, cpu, kTurn);
}

}  // namespace peers
