// The time the rules compare entry times with, and the run's waits on it.
#pragma once

#include <cstdint>

namespace transfer {

// The time now, in the nanoseconds since 1970 that entry times are given in.
std::int64_t now_ns();

// Waits whole seconds, or less once a signal asks the program to stop:
// true when the time passed, false for a stop.
bool sleep_seconds(std::uint64_t seconds);

// A clock of the tests' own, read by now_ns and slept on by sleep_seconds.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t now_ns() = 0;
  virtual bool sleep_seconds(std::uint64_t seconds) = 0;
};
// For tests: `clock` from now on (nullptr: the system's).
void set_clock(Clock* clock);

}  // namespace transfer
