// splitmix64: small, fast and the same on every platform, so that a fuzz
// input, a soak seed or a benchmark workload replays exactly, whatever the
// standard library's generators and distributions do.
#pragma once

#include <cstdint>

namespace graph_test {

inline uint64_t splitmix(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace graph_test
