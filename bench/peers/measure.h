// What one library reports for one graph, and the clocks and memory probes
// that fill it. Every figure is measured inside the child process that ran
// the library, so no library's heap or caches leak into another's figures.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/peers/workload.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define PEERS_TOGGLE_COUNT() CALLGRIND_TOGGLE_COLLECT
#else
#define PEERS_TOGGLE_COUNT() ((void)0)
#endif

namespace peers {

// Sum of the costs and number of the nodes a search reached: two libraries
// that agree on both for every search agree on the costs in practice.
struct checksum {
    uint64_t cost_sum = 0;
    uint64_t reached = 0;
    void add(int64_t cost) {
        cost_sum += static_cast<uint64_t>(cost);
        ++reached;
    }
    bool operator==(const checksum& other) const { return cost_sum == other.cost_sum && reached == other.reached; }
};

struct report {
    bool ran = false;
    double build_ms = 0;        // (c) nodes, then arcs or edges
    double peak_bytes = 0;      // (f) resident high-water mark of the build, above the baseline
    double resident_bytes = 0;  // (f) resident after the build
    double full_ms = 0;         // (a) all full searches
    checksum full;
    double limited_ms = 0;  // (b) all limited searches
    checksum limited;
    // Out-arcs of the nodes the searches settled: the edges a search relaxes.
    uint64_t full_relaxed = 0;
    uint64_t limited_relaxed = 0;
    bool removes = false;
    double remove_links_ms = 0;  // (d)
    checksum after_links;
    double remove_nodes_ms = 0;  // (e)
    checksum after_nodes;
    // Minor page faults taken during (d) and (e): pages the step touched for
    // the first time, such as the fresh end of a growing log.
    double remove_links_faults = 0;
    double remove_nodes_faults = 0;
    char note[96] = {};
};

// A counted stopwatch also brackets what it times for callgrind, so that
// `PEERS_COUNT_SEARCHES=1 valgrind --tool=callgrind --collect-atstart=no
// peers_compare --only ...` counts the instructions of the searches alone.
// Without the variable (or outside valgrind) it only times.
class stopwatch {
  public:
    explicit stopwatch(bool counted = false) : counted_(counted && std::getenv("PEERS_COUNT_SEARCHES") != nullptr) {}
    void start() {
        if (counted_) PEERS_TOGGLE_COUNT();
        begin_ = std::chrono::steady_clock::now();
    }
    // Adds the time since start() to the total.
    void stop() {
        total_ += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin_).count();
        if (counted_) PEERS_TOGGLE_COUNT();
    }
    double ms() const { return total_; }

  private:
    std::chrono::steady_clock::time_point begin_;
    double total_ = 0;
    bool counted_;
};

// Minor page faults of this process so far. On this kind of virtual
// machine one costs tens of microseconds, the time of dozens of trips to
// memory, so a short step that touches a few fresh pages is timed mostly in
// faults; the comparison shows the count beside the time.
inline double minor_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_minflt);
}

// Times one step and counts the minor page faults taken during it. The
// counter is read outside the timed span.
class step_meter {
  public:
    void start() {
        faults_ = minor_faults();
        clock_.start();
    }
    void stop() {
        clock_.stop();
        faults_ = minor_faults() - faults_;
    }
    double ms() const { return clock_.ms(); }
    double faults() const { return faults_; }

  private:
    stopwatch clock_;
    double faults_ = 0;
};

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
inline double status_bytes(const char* field) {
    std::FILE* file = std::fopen("/proc/self/status", "r");
    if (file == nullptr) return 0;
    char line[256];
    double bytes = 0;
    const size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, file) != nullptr) {
        if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
            bytes = std::strtod(line + length + 1, nullptr) * 1024;
            break;
        }
    }
    std::fclose(file);
    return bytes;
}

// Resets the high-water mark to the current resident size, so that VmHWM
// afterwards is the peak of what follows.
inline void reset_peak() {
    if (std::FILE* file = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", file);
        std::fclose(file);
    }
}

// Brackets a build: the baseline is taken after the caller has prepared its
// input, so only the graph's own storage counts.
class memory_probe {
  public:
    void start() {
        reset_peak();
        baseline_ = status_bytes("VmRSS");
    }
    void stop(report& r) const {
        r.peak_bytes = status_bytes("VmHWM") - baseline_;
        r.resident_bytes = status_bytes("VmRSS") - baseline_;
    }

  private:
    double baseline_ = 0;
};

constexpr size_t kBatch = 65536;

}  // namespace peers
