// Time spent, for the figures an index reports.
#pragma once

#include <chrono>
#include <cstdint>

namespace graph {

// Nanoseconds on the steady clock since `start`. Flattened: a clock
// template the compiler left out of line would be a weak symbol of default
// visibility, which the library would export.
[[gnu::flatten]] inline uint64_t nanoseconds_since(std::chrono::steady_clock::time_point start) {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace graph
