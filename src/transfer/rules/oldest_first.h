// The order of a run that takes the oldest mail first, whatever its
// weekday: by modification time (what a tosser that sorts its inbound goes
// by), then by name.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace transfer {

struct FoundBundle {
  std::string_view name;
  std::int64_t modified_ns = 0;
  std::uint32_t index = 0;  // the caller's, carried along
};

// Oldest modification time first; bundles of the same time by name, byte by
// byte, so that every run takes them in the same order.
void sort_oldest_first(std::vector<FoundBundle>* bundles);

}  // namespace transfer
