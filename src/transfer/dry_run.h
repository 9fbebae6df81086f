// A run that decides everything and changes nothing: no lock, no probe
// file, no screen, no log. Standard output gets one line per bundle,
// "move <name> <size> <destination path>" or "keep <name> <size> <reason>",
// then "limit <bytes>" with the limit as read.
#pragma once

#include <cstdint>
#include <string>

namespace transfer {

// The directories are prepared (they end in the separator). Returns the exit
// code: 0, or 1 with the failure's message on standard error.
int dry_run(const std::string& source_dir, const std::string& dest_dir, std::uint32_t max_size);

}  // namespace transfer
