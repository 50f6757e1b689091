// The nested-dissection order from METIS's multilevel node separators
// (METIS_NodeND), built into the plug-in by cmake/metis.cmake.
#include "graph/indexes/shortcuts/nested_dissection.h"

#include <metis.h>

#include <atomic>
#include <cstring>
#include <limits>

#include "zorv_sys.h"

namespace graph {
namespace {

static_assert(sizeof(idx_t) == sizeof(uint32_t), "the METIS built for the plug-in has 32-bit indices");

// METIS counts vertices and adjacency entries in its signed index.
constexpr uint64_t kIndexLimit = std::numeric_limits<idx_t>::max();

// METIS draws at random while it coarsens and separates: one fixed seed
// makes the order a function of the graph alone.
constexpr idx_t kSeed = 1;

// METIS computes this many separators at every level and keeps the smallest.
// On the Gothenburg road network (99,574 vertices) three rather than METIS's
// one leave about 1.5% fewer edges in the filled graph, for every seed tried,
// and a tree no taller, in twice the time (0.7 s rather than 0.35 s); five
// gain nothing more over three.
constexpr idx_t kSeparatorTries = 3;

// METIS can first merge vertices with the same neighbourhood; a road network
// has too few of them for the merge to happen (Gothenburg's order is the same
// either way), and the scan that looks for them adds up each vertex's
// neighbour numbers in METIS's 32-bit index, which overflows (undefined
// behaviour) once they pass 2^31: a hub of 70,000 neighbours is enough.
constexpr idx_t kCompress = 0;

// One METIS call at a time in the process. During a call METIS puts handlers
// of its own on SIGABRT and SIGTERM, restoring the previous ones at the end,
// and its random generator is one for the whole process: overlapping calls
// would restore each other's handlers and share one sequence of draws, so
// that an order would depend on timing. A flag, and a waiter that looks
// again every millisecond (a call takes milliseconds to seconds): a mutex of
// the system library would have to be created and destroyed across loads of
// the plug-in, and the standard library's atomic waits keep shared state of
// their own that would stop the plug-in from ever unloading.
constinit std::atomic_flag metis_busy;

class metis_turn {
  public:
    metis_turn() {
        while (metis_busy.test_and_set(std::memory_order_acquire)) threadlocal_sleep(1);
    }
    ~metis_turn() { metis_busy.clear(std::memory_order_release); }
    metis_turn(const metis_turn&) = delete;
    metis_turn& operator=(const metis_turn&) = delete;
};

}  // namespace

bool nested_dissection_order(uint32_t vertex_count, const uint32_t* offsets, const uint32_t* neighbours,
                             uint32_t* order) {
    // METIS divides by the vertex count, so an empty graph must not reach
    // it; a single vertex has one order.
    if (vertex_count <= 1) {
        if (vertex_count == 1) order[0] = 0;
        return true;
    }
    if (vertex_count > kIndexLimit) return false;
    const uint64_t entries = offsets[vertex_count];
    if (entries > kIndexLimit) return false;

    // METIS takes the arrays as writable signed indices: it gets copies, the
    // same bits since every value is below 2^31, released as soon as it
    // returns. Its inverse order, which the caller has no use for, lies in
    // the same block.
    const uint64_t xadj_words = uint64_t{vertex_count} + 1;
    auto* block = static_cast<idx_t*>(sys_malloc((xadj_words + entries + vertex_count) * sizeof(idx_t)));
    idx_t* xadj = block;
    idx_t* adjncy = xadj + xadj_words;
    idx_t* inverse = adjncy + entries;
    std::memcpy(xadj, offsets, xadj_words * sizeof(idx_t));
    if (entries != 0) std::memcpy(adjncy, neighbours, entries * sizeof(idx_t));

    idx_t options[METIS_NOPTIONS];
    METIS_SetDefaultOptions(options);
    options[METIS_OPTION_NUMBERING] = 0;
    options[METIS_OPTION_SEED] = kSeed;
    options[METIS_OPTION_NSEPS] = kSeparatorTries;
    options[METIS_OPTION_COMPRESS] = kCompress;

    // METIS's perm[i] is the vertex at position i of the new numbering, the
    // i-th eliminated: the order itself, written in place (a uint32_t may be
    // written through its signed counterpart).
    idx_t nvtxs = static_cast<idx_t>(vertex_count);
    int status;
    {
        metis_turn turn;
        status = METIS_NodeND(&nvtxs, xadj, adjncy, nullptr, options, reinterpret_cast<idx_t*>(order), inverse);
    }
    sys_free(block);
    return status == METIS_OK;
}

}  // namespace graph
