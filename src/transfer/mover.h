// Moves bundles from the source into the destination directory and logs each
// move: a rename within one filesystem, a copy and delete across them.
//
// Copies are committed in small batches: each is written to an unnamed file
// in the destination, then the batch is flushed to disk at once, named, its
// directory flushed, logged, and only then are the sources deleted. No source
// is deleted before its copy and name are on disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/file_io.h"
#include "transfer/activity_log.h"
#include "transfer/failure.h"

namespace transfer {

// A batch is committed when it holds this many bundles or bytes, so that a
// crash costs at most a few seconds of copying.
inline constexpr std::size_t kBatchBundles = 64;
inline constexpr std::uint64_t kBatchBytes = 64u << 20;

// The failure a move gives when a signal asked the run to stop; never shown.
inline constexpr const char* kStopped = "Stopped by a signal";

struct PendingCopy {
  std::string name;
  platform::File temp;  // the complete copy, not yet named
  std::uint64_t size = 0;
};

// What the moves of one run share. The directories are open and end in the
// separator; the driver owns them and the log.
struct Mover {
  const platform::File& source_dir;
  const platform::File& dest_dir;
  bool same_drive = false;
  ActivityLog& log;
  std::vector<PendingCopy> batch;
  std::uint64_t batch_bytes = 0;
};

// Takes one bundle (its bare file name): shows its 'Moving' line, renames it
// or copies it into the batch. On failure everything before it is completed
// and logged, and the bundle is whole in the source (or, if only its log line
// failed, in both directories).
// `found`, where given, is what the caller saw of the bundle just before (a
// plain file): on one filesystem it is renamed without looking again.
[[nodiscard]] Outcome move_bundle(Mover& mover, const std::string& name,
                                  const platform::Status* found = nullptr);

// Drops what is batched and not yet named, for a run stopped by a signal:
// the copies vanish and their sources stay.
void drop_moves(Mover& mover);

// Completes what is still batched and flushes the directories and the log:
// once, after the last bundle of a run.
[[nodiscard]] Outcome finish_moves(Mover& mover);

}  // namespace transfer
