// TEMPORARY development stand-in, linked against the system METIS.
#include "graph/indexes/shortcuts/nested_dissection.h"

#include <metis.h>

#include <vector>

namespace graph {

bool nested_dissection_order(uint32_t vertex_count, const uint32_t* offsets, const uint32_t* neighbours,
                             uint32_t* order) {
    if (vertex_count == 0) return true;
    idx_t n = static_cast<idx_t>(vertex_count);
    std::vector<idx_t> xadj(offsets, offsets + vertex_count + 1);
    std::vector<idx_t> adj(neighbours, neighbours + offsets[vertex_count]);
    if (adj.empty()) adj.push_back(0);
    std::vector<idx_t> perm(vertex_count), iperm(vertex_count);
    idx_t options[METIS_NOPTIONS];
    METIS_SetDefaultOptions(options);
    options[METIS_OPTION_SEED] = 1;
    const int status = METIS_NodeND(&n, xadj.data(), adj.data(), nullptr, options, perm.data(), iperm.data());
    if (status != METIS_OK) return false;
    for (uint32_t i = 0; i < vertex_count; ++i) order[i] = static_cast<uint32_t>(perm[i]);
    return true;
}

}  // namespace graph
