#include "transfer/rules/settle.h"

namespace transfer {

std::uint64_t seconds_since(std::int64_t then_ns, std::int64_t now_ns) {
  if (then_ns >= now_ns) return 0;
  // In unsigned arithmetic the difference of any two times fits.
  const std::uint64_t elapsed =
      static_cast<std::uint64_t>(now_ns) - static_cast<std::uint64_t>(then_ns);
  return elapsed / 1'000'000'000;
}

}  // namespace transfer
