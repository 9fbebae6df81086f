/*
 * Gives the time and the waits from one replaceable source, so a test clock set here governs both;
 * otherwise the system clock and a stoppable pause serve.
 */
#include "transfer/engine/clock.h"

#include <chrono>

#include "platform/signals.h"

namespace transfer {
namespace {

Clock* test_clock = nullptr;

}  // namespace

std::int64_t now_ns() {
  if (test_clock != nullptr) return test_clock->now_ns();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool sleep_seconds(std::uint64_t seconds) {
  if (test_clock != nullptr) return test_clock->sleep_seconds(seconds);
  return platform::pause_unless_stopped(static_cast<long long>(seconds) * 1'000'000'000);
}

void set_clock(Clock* clock) {
  // Only the pointer is kept: the clock must outlive its use.
  test_clock = clock;
}

}  // namespace transfer
