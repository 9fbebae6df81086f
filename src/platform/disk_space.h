// Which filesystem a directory lies on and how much room it has.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The device number of the filesystem holding `directory` ("" for ".").
std::optional<std::uint64_t> drive_of(const std::string& directory);

struct dfree {
  std::uint64_t free_bytes;   // available to an unprivileged user
  std::uint64_t total_bytes;
};

// Free and total space of the filesystem holding `directory`.
std::optional<dfree> getdfree(const std::string& directory);

}  // namespace platform
