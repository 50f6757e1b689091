// Side-by-side comparison of this library with Boost.Graph, LEMON and igraph.
//
// For every graph, each round runs every library once, in turn, each in a
// forked child (so that heaps, caches and memory figures stay apart); the
// order of the libraries rotates from round to round. The table shows the
// median of the rounds and the ratios of those medians. All libraries must
// agree on the checksums of every piece of work, or the program fails.
//
// Every child runs on one processor, the lowest the program may use unless
// --cpu names another: on a virtual machine the processors need not be
// alike (on the one this was tuned on, a search that misses the cache ran
// 30% slower on one of the two), and a library whose children the
// scheduler happened to place on the slower one would look slower for it.
//
//   peers_compare [--rounds N] [--graphs grid,random,gothenburg] [--gothenburg FILE] [--cpu N]
//                 [--only LIBRARY --graph NAME]   (one library in-process, for profilers)
//                 [--side-by-side]   (only the limited searches, the libraries taking turns in one process)
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/peers/libraries.h"
#include "bench/peers/side_by_side.h"
#include "bench/peers/table_format.h"

namespace peers {
namespace {

struct library {
    const char* key;
    const char* title;
    std::function<report(const workload&)> run;
    bool ours;
    bool mutable_graph;
};

const std::vector<library>& libraries() {
    static const std::vector<library> all = {
        {"ours-directed", "ours", [](const workload& w) { return run_ours(w, false); }, true, true},
        {"ours-undirected", "ours", [](const workload& w) { return run_ours(w, true); }, true, true},
        {"boost-csr", "Boost CSR", run_boost_csr, false, false},
        {"boost-adjlist", "Boost adjacency_list", run_boost_adjacency_list, false, true},
        {"lemon-static", "LEMON StaticDigraph", run_lemon_static, false, false},
        {"lemon-list", "LEMON ListDigraph", run_lemon_list, false, true},
        {"igraph", "igraph", run_igraph, false, true},
    };
    return all;
}
constexpr size_t kOursDirected = 0;
constexpr size_t kOursUndirected = 1;
constexpr size_t kBoostCsr = 2;
constexpr size_t kLemonStatic = 4;
constexpr size_t kLemonList = 5;

// The undirected form differs only where arcs pair up.
bool applies(size_t lib, const workload& w) { return lib != kOursUndirected || w.paired_links > 0; }

report run_in_child(const library& lib, const workload& w) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
        std::perror("pipe");
        std::exit(2);
    }
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        std::exit(2);
    }
    if (child == 0) {
        close(pipe_ends[0]);
        const report r = lib.run(w);
        const auto* bytes = reinterpret_cast<const char*>(&r);
        for (size_t done = 0; done < sizeof r;) {
            const ssize_t wrote = write(pipe_ends[1], bytes + done, sizeof r - done);
            if (wrote <= 0) _exit(3);
            done += static_cast<size_t>(wrote);
        }
        _exit(0);
    }
    close(pipe_ends[1]);
    report r;
    auto* bytes = reinterpret_cast<char*>(&r);
    size_t done = 0;
    while (done < sizeof r) {
        const ssize_t got = read(pipe_ends[0], bytes + done, sizeof r - done);
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (done != sizeof r || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "FAILED: %s on %s did not finish (status %d)\n", lib.key, w.name.c_str(), status);
        std::exit(1);
    }
    if (!r.ran) {
        std::fprintf(stderr, "FAILED: %s on %s: %s\n", lib.key, w.name.c_str(), r.note);
        std::exit(1);
    }
    return r;
}

// Every library that ran a piece of work must match the first one that did.
void check_agreement(const workload& w, const std::vector<report>& round) {
    struct part {
        const char* name;
        checksum report::*field;
        bool needs_removal;
    };
    const part parts[] = {{"(a) full searches", &report::full, false},
                          {"(b) limited searches", &report::limited, false},
                          {"search after (d)", &report::after_links, true},
                          {"search after (e)", &report::after_nodes, true}};
    bool failed = false;
    for (const part& p : parts) {
        if (!w.full_work && p.field != &report::limited) continue;
        const report* reference = nullptr;
        size_t reference_lib = 0;
        for (size_t lib = 0; lib < round.size(); ++lib) {
            const report& r = round[lib];
            if (!r.ran || (p.needs_removal && !r.removes)) continue;
            if (reference == nullptr) {
                reference = &r;
                reference_lib = lib;
                continue;
            }
            const checksum& a = reference->*p.field;
            const checksum& b = r.*p.field;
            if (!(a == b)) {
                std::fprintf(
                    stderr, "CHECKSUM MISMATCH on %s, %s: %s has %llu nodes / cost sum %llu, %s has %llu / %llu\n",
                    w.name.c_str(), p.name, libraries()[reference_lib].key, static_cast<unsigned long long>(a.reached),
                    static_cast<unsigned long long>(a.cost_sum), libraries()[lib].key,
                    static_cast<unsigned long long>(b.reached), static_cast<unsigned long long>(b.cost_sum));
                failed = true;
            }
        }
    }
    if (failed) std::exit(1);
}

// What this library's tables need at the least for the graph: 24-byte edge
// records and 4-byte edge identifier slots; 8-byte node records, 16-byte
// adjacency entries and 4-byte node identifier slots (slot 0 included); each
// list's 4-byte entries rounded up to blocks of 4.
double layout_floor(const workload& w, bool undirected) {
    std::vector<uint32_t> degree(w.node_count, 0);
    uint64_t edges = 0;
    auto count_edge = [&](const arc& a) {
        ++degree[a.from];
        ++degree[a.to];
        ++edges;
    };
    if (undirected) {
        for (const link& l : w.links) count_edge(w.arcs[l.first]);
    } else {
        for (const arc& a : w.arcs) count_edge(a);
    }
    double bytes = static_cast<double>(w.node_count + 1) * (8 + 16 + 4) + static_cast<double>(edges + 1) * (24 + 4);
    for (uint32_t d : degree) bytes += (d + 3) / 4 * 16.0;
    return bytes;
}

struct summary {
    std::vector<std::vector<report>> rounds;  // [round][library]
    double value(size_t lib, double report::*field) const {
        std::vector<double> values;
        for (const auto& round : rounds) {
            if (round[lib].ran) values.push_back(round[lib].*field);
        }
        return values.empty() ? NAN : median(values);
    }
};

summary measure(const workload& w, int rounds) {
    summary s;
    const size_t count = libraries().size();
    for (int round = 0; round < rounds; ++round) {
        std::vector<report> reports(count);
        for (size_t k = 0; k < count; ++k) {
            const size_t lib = (k + static_cast<size_t>(round)) % count;
            if (!applies(lib, w)) continue;
            std::fprintf(stderr, "  round %d: %s on %s\n", round + 1, libraries()[lib].key, w.name.c_str());
            reports[lib] = run_in_child(libraries()[lib], w);
        }
        check_agreement(w, reports);
        s.rounds.push_back(std::move(reports));
    }
    return s;
}

struct row_spec {
    std::string work;
    double report::*field;
    double scale;  // e.g. bytes → bytes per arc
    bool needs_removal;
};

// One markdown row per form of this library. Ratios are peer ÷ ours: above
// 1 means this library is faster (or smaller).
void print_rows(const workload& w, const summary& s, const row_spec& spec,
                const std::function<std::string(size_t ours, const summary&)>& verdict) {
    for (size_t ours : {kOursDirected, kOursUndirected}) {
        if (!applies(ours, w)) continue;
        std::printf("| %s | %s | %s | %s |", w.name.c_str(), ours == kOursDirected ? "directed" : "undirected",
                    spec.work.c_str(), cell(s.value(ours, spec.field) * spec.scale).c_str());
        for (size_t lib = kBoostCsr; lib < libraries().size(); ++lib) {
            const bool has = !spec.needs_removal || libraries()[lib].mutable_graph;
            std::printf(" %s |", has ? cell(s.value(lib, spec.field) * spec.scale).c_str() : "n/a");
        }
        const double mine = s.value(ours, spec.field);
        const double best_static = std::min(s.value(kBoostCsr, spec.field), s.value(kLemonStatic, spec.field));
        std::printf(" %s | %s | %s |\n", ratio(s.value(kLemonList, spec.field), mine).c_str(),
                    spec.needs_removal ? "–" : ratio(best_static, mine).c_str(), verdict(ours, s).c_str());
    }
}

void print_graph(const workload& w, const summary& measured, const workload& small, const summary& small_s) {
    const double arcs = static_cast<double>(w.arcs.size());
    auto faster_than_list = [](double report::*field) {
        return [field](size_t ours, const summary& s) {
            const double r = s.value(kLemonList, field) / s.value(ours, field);
            char text[64];
            std::snprintf(text, sizeof text, "(List ÷ ours %.2f, need ≥ 1)", r);
            return met(r >= 1, text);
        };
    };
    print_rows(w, measured, {"(a) 20 full searches, ms", &report::full_ms, 1, false},
               [](size_t ours, const summary& s) {
                   const double mine = s.value(ours, &report::full_ms);
                   const double list = s.value(kLemonList, &report::full_ms) / mine;
                   const double stat =
                       mine / std::min(s.value(kBoostCsr, &report::full_ms), s.value(kLemonStatic, &report::full_ms));
                   char text[96];
                   std::snprintf(text, sizeof text, "(List ÷ ours %.2f need > 1; ours ÷ best static %.2f need ≤ 1.3)",
                                 list, stat);
                   return met(list > 1 && stat <= 1.3, text);
               });
    char work[128];
    std::snprintf(work, sizeof work, "(b) 1,000 limited searches (≈%.0f nodes each), ms", w.limited_reach);
    // The 2x target is for tables of a million records, where clearing the
    // whole table on every run would dominate a search of 1,000 nodes.
    const bool table_bound = w.node_count >= 1000000;
    print_rows(w, measured, {work, &report::limited_ms, 1, false}, [table_bound](size_t ours, const summary& s) {
        double best = INFINITY;
        for (size_t lib = kBoostCsr; lib < libraries().size(); ++lib) {
            best = std::min(best, s.value(lib, &report::limited_ms));
        }
        const double r = best / s.value(ours, &report::limited_ms);
        char text[80];
        if (!table_bound) {
            std::snprintf(text, sizeof text, "no target below 1M nodes (fastest peer ÷ ours %.2f)", r);
            return std::string(text);
        }
        std::snprintf(text, sizeof text, "(fastest peer ÷ ours %.2f, need ≥ 2)", r);
        return met(r >= 2, text);
    });
    // The 10,000-node graphs are also graphs of their own (grid-10k, ...),
    // which have no smaller version.
    if (!small.arcs.empty()) {
        std::snprintf(work, sizeof work, "(b) same on %s (%u nodes, ≈%.0f reached), ms", small.name.c_str(),
                      small.node_count, small.limited_reach);
        print_rows(small, small_s, {work, &report::limited_ms, 1, false},
                   [](size_t, const summary&) { return std::string("no target: shows what grows with the table"); });
    }
    std::snprintf(work, sizeof work, "(c) build: %u nodes, %zu arcs, ms", w.node_count, w.arcs.size());
    print_rows(w, measured, {work, &report::build_ms, 1, false}, faster_than_list(&report::build_ms));
    std::snprintf(work, sizeof work, "(d) remove 10%% of links (%zu), ms", w.removed_links.size());
    print_rows(w, measured, {work, &report::remove_links_ms, 1, true}, faster_than_list(&report::remove_links_ms));
    std::snprintf(work, sizeof work, "(e) remove 1%% of nodes (%zu), ms", w.removed_nodes.size());
    print_rows(w, measured, {work, &report::remove_nodes_ms, 1, true}, faster_than_list(&report::remove_nodes_ms));
    print_rows(w, measured, {"(f) peak memory of the build, bytes/arc", &report::peak_bytes, 1 / arcs, false},
               [&w, arcs](size_t ours, const summary& s) {
                   const bool undirected = ours == kOursUndirected;
                   const double floor = layout_floor(w, undirected) / arcs;
                   const double mine = s.value(ours, &report::peak_bytes) / arcs;
                   const double list = s.value(kLemonList, &report::peak_bytes) / arcs;
                   const bool pairs = undirected;
                   char text[128];
                   std::snprintf(text, sizeof text, "(floor %.1f B/arc, ours ÷ floor %.2f need ≤ 1.25%s)", floor,
                                 mine / floor, pairs ? "; need < List" : "");
                   return met(mine <= 1.25 * floor && (!pairs || mine < list), text);
               });
    print_rows(w, measured, {"(f) resident after the build, bytes/arc", &report::resident_bytes, 1 / arcs, false},
               [](size_t, const summary&) { return std::string("–"); });
}

// The minor page faults each mutable library took during the removals,
// medians, as "(d) / (e)": a removal that fills a log may touch fresh pages
// of it, which on this kind of machine can outweigh the removal itself.
std::string fault_header() {
    std::string header = "| graph |";
    std::string rule = "|---|";
    for (size_t lib = 0; lib < libraries().size(); ++lib) {
        if (!libraries()[lib].mutable_graph) continue;
        header += std::string(" ") + libraries()[lib].title;
        if (libraries()[lib].ours) header += lib == kOursDirected ? ", directed" : ", undirected";
        header += " |";
        rule += "---:|";
    }
    return header + "\n" + rule + "\n";
}

std::string fault_row(const workload& w, const summary& s) {
    std::string row = "| " + w.name + " |";
    for (size_t lib = 0; lib < libraries().size(); ++lib) {
        if (!libraries()[lib].mutable_graph) continue;
        if (!applies(lib, w)) {
            row += " – |";
            continue;
        }
        char text[64];
        std::snprintf(text, sizeof text, " %s / %s |", cell(s.value(lib, &report::remove_links_faults)).c_str(),
                      cell(s.value(lib, &report::remove_nodes_faults)).c_str());
        row += text;
    }
    return row + "\n";
}

struct graph_pair {
    workload whole;
    workload small;
};

int run_only(const std::string& key, const workload& w) {
    for (const library& lib : libraries()) {
        if (key != lib.key) continue;
        const report r = lib.run(w);
        std::printf(
            "%s on %s: build %.1f ms, full %.1f ms (%llu nodes), limited %.1f ms (%llu nodes), "
            "remove links %.1f ms, remove nodes %.1f ms, peak %.1f B/arc, arcs relaxed %llu + %llu %s\n",
            lib.key, w.name.c_str(), r.build_ms, r.full_ms, static_cast<unsigned long long>(r.full.reached),
            r.limited_ms, static_cast<unsigned long long>(r.limited.reached), r.remove_links_ms, r.remove_nodes_ms,
            r.peak_bytes / static_cast<double>(w.arcs.size()), static_cast<unsigned long long>(r.full_relaxed),
            static_cast<unsigned long long>(r.limited_relaxed), r.note);
        return r.ran ? 0 : 1;
    }
    std::fprintf(stderr, "unknown library %s\n", key.c_str());
    return 2;
}

// Pins this process, and so every child it forks, to processor `cpu`, or
// to the lowest one it may use when cpu is negative. Returns the processor
// chosen, or -1 when pinning failed.
int pin_to_one_cpu(int cpu) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        std::perror("sched_getaffinity");
        return -1;
    }
    if (cpu < 0) {
        for (int c = 0; c < CPU_SETSIZE && cpu < 0; ++c) {
            if (CPU_ISSET(c, &allowed)) cpu = c;
        }
    }
    if (cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &allowed)) {
        std::fprintf(stderr, "processor %d is not one this program may use\n", cpu);
        return -1;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) {
        std::perror("sched_setaffinity");
        return -1;
    }
    return cpu;
}

}  // namespace
}  // namespace peers

int main(int argc, char** argv) {
    using namespace peers;
    int rounds = 3;
    std::string graphs = "grid,random,gothenburg";
    std::string gothenburg = default_gothenburg();
    std::string only;
    std::string only_graph;
    int cpu = -1;
    bool side_by_side = false;
    for (int i = 1; i < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--side-by-side") {
            side_by_side = true;
            --i;  // takes no value
            continue;
        }
        if (i + 1 == argc) {
            std::fprintf(stderr, "%s needs a value\n", flag.c_str());
            return 2;
        }
        if (flag == "--rounds") {
            rounds = std::max(1, std::atoi(argv[i + 1]));
        } else if (flag == "--graphs") {
            graphs = argv[i + 1];
        } else if (flag == "--gothenburg") {
            gothenburg = argv[i + 1];
        } else if (flag == "--only") {
            only = argv[i + 1];
        } else if (flag == "--graph") {
            only_graph = argv[i + 1];
        } else if (flag == "--cpu") {
            cpu = std::atoi(argv[i + 1]);
            if (cpu < 0) {
                std::fprintf(stderr, "--cpu takes a processor number\n");
                return 2;
            }
        } else {
            std::fprintf(stderr, "unknown option %s\n", flag.c_str());
            return 2;
        }
    }

    auto make = [&](const std::string& name) {
        graph_pair p;
        if (name == "grid") {
            p.whole = make_grid(1000, 1);
            p.small = make_grid(100, 2);
        } else if (name == "random") {
            p.whole = make_random(1000000, 4000000, 3);
            p.small = make_random(10000, 40000, 4);
        } else if (name == "gothenburg" || name == "gothenburg-10k") {
            p.whole = read_dimacs(gothenburg, "Gothenburg");
            p.small = take_region(p.whole, 10000, "Gothenburg 10k");
        } else if (name == "grid-10k") {
            p.whole = make_grid(100, 2);
        } else if (name == "random-10k") {
            p.whole = make_random(10000, 40000, 4);
        } else {
            std::fprintf(stderr, "unknown graph %s\n", name.c_str());
            std::exit(2);
        }
        if (name == "gothenburg-10k") p.whole = p.small;
        prepare(p.whole, 11, true);
        if (!p.small.arcs.empty()) prepare(p.small, 12, false);
        return p;
    };

    const auto is_gothenburg = [](const std::string& name) { return name == "gothenburg" || name == "gothenburg-10k"; };
    if (!only.empty()) {
        const std::string graph = only_graph.empty() ? "grid-10k" : only_graph;
        if (is_gothenburg(graph) && !gothenburg_readable("peers_compare", gothenburg, "run another --graph")) return 2;
        const graph_pair p = make(graph);
        return run_only(only, p.whole);
    }

    cpu = pin_to_one_cpu(cpu);
    if (cpu < 0) return 2;
    std::vector<std::string> names;
    for (size_t begin = 0; begin <= graphs.size();) {
        const size_t end = std::min(graphs.find(',', begin), graphs.size());
        if (end > begin) names.push_back(graphs.substr(begin, end - begin));
        begin = end + 1;
    }
    // The road network is read after the other graphs have run; a path that
    // does not open should stop the run before that work, not after it.
    if (std::any_of(names.begin(), names.end(), is_gothenburg) &&
        !gothenburg_readable("peers_compare", gothenburg, "leave it out with --graphs grid,random")) {
        return 2;
    }
    if (side_by_side) {
        print_side_by_side_header();
        for (const std::string& name : names) {
            std::fprintf(stderr, "preparing %s\n", name.c_str());
            const graph_pair p = make(name);
            print_side_by_side(p.whole, rounds);
            if (!p.small.arcs.empty()) print_side_by_side(p.small, rounds);
        }
        print_side_by_side_footer(rounds, cpu);
        return 0;
    }
    std::printf(
        "| graph | ours as | work | ours | Boost CSR | Boost adjacency_list | LEMON StaticDigraph | "
        "LEMON ListDigraph | igraph | List ÷ ours | best static ÷ ours | target |\n");
    std::printf("|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---|\n");
    std::fflush(stdout);
    std::string fault_rows;
    for (const std::string& name : names) {
        std::fprintf(stderr, "preparing %s\n", name.c_str());
        const graph_pair p = make(name);
        std::fprintf(stderr, "%s: %u nodes, %zu arcs, %zu links (%llu paired)\n", p.whole.name.c_str(),
                     p.whole.node_count, p.whole.arcs.size(), p.whole.links.size(),
                     static_cast<unsigned long long>(p.whole.paired_links));
        const summary whole = measure(p.whole, rounds);
        const summary small = p.small.arcs.empty() ? summary{} : measure(p.small, rounds);
        print_graph(p.whole, whole, p.small, small);
        if (p.whole.full_work) fault_rows += fault_row(p.whole, whole);
        std::fflush(stdout);
    }
    std::printf(
        "\nMedians of %d rounds, every child on processor %d; every library agreed on every checksum. "
        "Ratios are peer ÷ ours (above 1: ours is faster or smaller).\n",
        rounds, cpu);
    if (!fault_rows.empty()) {
        std::printf("\nMinor page faults during the removals, medians, (d) / (e):\n\n%s%s", fault_header().c_str(),
                    fault_rows.c_str());
    }
    return 0;
}
