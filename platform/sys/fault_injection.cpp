/*
 * Counts allocation and file-read calls so that a test can make one chosen call fail.
 */
#include "fault_injection.h"

#include <atomic>

#include "zorv_sys.h"

namespace {

// Countdown to the failing call; 0 means off.
std::atomic<uint64_t> malloc_countdown{0};
std::atomic<uint64_t> short_read_countdown{0};

// The countdown runs from n to 0. After storing 3, calls one and two go on and call three fails,
// which also turns the countdown off.
bool count_down(std::atomic<uint64_t>& countdown) {
    uint64_t left = countdown.load(std::memory_order_relaxed);
    while (left != 0) {
        if (countdown.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) return left == 1;
    }
    return false;
}

}  // namespace

namespace zorv_sys {
bool fault_malloc_now() { return count_down(malloc_countdown); }
bool fault_short_read_now() { return count_down(short_read_countdown); }
}  // namespace zorv_sys

extern "C" void sys_fault_fail_malloc_at(uint64_t n) { malloc_countdown.store(n); }
extern "C" void sys_fault_short_read_at(uint64_t n) { short_read_countdown.store(n); }
