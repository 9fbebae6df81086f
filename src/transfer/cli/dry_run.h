// A run that decides everything and changes nothing: no lock, no probe
// file, no screen, no log, no flag or metrics file. Standard output gets a
// line "leftover <path> <size>" for each hidden temporary a dead run left in
// the destination (a real run removes them), then one line per bundle,
// "move <name> <size> <destination path>" or "keep <name> <size> <reason>"
// (reason quota, free-space, top-up, settle, strict, tic or resume), then
// "limit <bytes>" with the limit as read.
#pragma once

#include <cstdint>
#include <string>

#include "transfer/cli/options.h"

namespace transfer {

// The directories are prepared (they end in the separator). Returns the exit
// code: 0, or 1 with the failure's message on standard error.
int dry_run(const std::string& source_dir, const std::string& dest_dir, std::uint32_t max_size,
            const Options& options);

}  // namespace transfer
