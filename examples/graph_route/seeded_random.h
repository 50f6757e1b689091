// The generator behind --pairs and --table-random: splitmix64, small, and
// fixed by the seed on every platform, so that a drawn batch or table can be
// drawn again elsewhere.
#pragma once

#include <cstdint>

namespace graph_route {

inline uint64_t next_random(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace graph_route
