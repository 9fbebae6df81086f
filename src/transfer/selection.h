// Chooses the bundles to move: weekday by weekday, Sunday first, until the
// running total of their sizes passes the limit; the first bundle always.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "transfer/failure.h"

namespace transfer {

inline constexpr std::array<const char*, 7> day_masks = {"*.su*", "*.mo*", "*.tu*", "*.we*",
                                                         "*.th*", "*.fr*", "*.sa*"};

struct SelectionResult {
  std::uint64_t running_total = 0;  // sizes of every bundle found, moved or not
  int moved_count = 0;
  Outcome failure;  // the move that ended the run, if any
};

SelectionResult select_bundles(const std::string& source_dir, const std::string& dest_dir,
                               std::uint32_t max_size);

}  // namespace transfer
