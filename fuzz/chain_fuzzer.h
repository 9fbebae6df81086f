// A fuzz target for a reader of a format read as a chain from the start:
// the shared rules, then the reader's model.
#pragma once

#include "archive_checks.h"

namespace archive_fuzz {

struct Model {
  bool whole = false;
  std::uint64_t members = 0;
  std::uint64_t unpacked = 0;
};

inline std::uint32_t le32_at(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace archive_fuzz
