/*
 * Judges whether a file has been left unchanged long enough, from its change time and a current
 * time that the caller passes in.
 */
#include "transfer/settle.h"

#include <chrono>

namespace transfer {

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::uint64_t seconds_since(std::int64_t then_ns, std::int64_t now_ns) {
  // A change time at or after now counts as age 0, so the unsigned subtraction below cannot wrap.
  if (then_ns >= now_ns) return 0;
  // In unsigned arithmetic the difference of any two times fits.
  const std::uint64_t elapsed =
      static_cast<std::uint64_t>(now_ns) - static_cast<std::uint64_t>(then_ns);
  return elapsed / 1'000'000'000;
}

bool has_settled(const platform::Status& status, std::int64_t now_ns,
                 std::uint64_t settle_seconds) {
  return seconds_since(status.changed_ns, now_ns) >= settle_seconds;
}

}  // namespace transfer
