// Moves one bundle from the source into the destination directory and logs
// the move: a rename within one filesystem, a copy and delete across them.
#pragma once

#include <string>

#include "transfer/failure.h"

namespace transfer {

inline constexpr std::size_t kCopyChunk = 8192;

// `name` is the bare file name; both directories end in the separator.
// On success the bundle lies in the destination under its own name and the
// move is logged; on failure the bundle is still whole in the source (or, if
// only the log failed, in both places).
Outcome move_bundle(const std::string& name, const std::string& source_dir,
                    const std::string& dest_dir);

// Flushes to disk, once after the last move of a run, what the moves left
// only in memory: renamed and deleted directory entries and the log lines.
// A copy flushes the bundle and its directory itself before the source is
// deleted, so a crash before this loses no bundle, at most log lines, and a
// renamed bundle may be found back in the source.
Outcome make_moves_last(const std::string& source_dir, const std::string& dest_dir);

}  // namespace transfer
