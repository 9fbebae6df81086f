// The copies of one batch and where each stands in its commit. The commit
// takes every copy through these states in turn (mover.h shows what a
// failure or a crash leaves at each):
//
//   copied          whole in an unnamed file of the destination
//   flushed         the batch's files made durable together
//   named           under its name, the directory flushed once for all
//   logged          its line written
//   source_deleted  done: the bundle is in the destination only
//   undone          its copy is gone again (or never named); the source stays
//
// A copy the commit skips (its source changed, its name taken, no room) is
// undone alone; a failure completes the copies before the failing one and
// undoes the rest.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/file_io.h"
#include "transfer/engine/failure.h"

namespace transfer {

// A batch is committed when it holds this many bundles or bytes, or when
// its first copy was added this long ago: a crash costs at most the copying
// of one batch and of those under way (about a second), while each commit's
// flushes are shared by many copies (one flush of a filesystem takes tens of
// milliseconds on a disk). Each copy holds its file open until the commit:
// the run asks for room for that many open files, and where it has less a
// batch holds fewer (see Batch::hold_at_most).
inline constexpr std::size_t kBatchBundles = 2000;
inline constexpr std::uint64_t kBatchBytes = 256u << 20;
inline constexpr std::chrono::milliseconds kBatchTime{500};
// The files a run holds open besides its batch's copies: directories, the
// log, the locks, the copies under way and their sources.
inline constexpr std::size_t kFilesBesidesBatch = 64;

enum class CopyState : std::uint8_t { copied, flushed, named, logged, source_deleted, undone };

struct BatchCopy {
  std::string name;         // the bundle's, in the source
  platform::File temp;      // the complete copy
  platform::Status copied;  // the source as copied
  std::string target;       // the name it is to go under in the destination
  std::uint64_t inode = 0;  // of the copy, once named (0: not known)
  CopyState state = CopyState::copied;
  std::optional<SkipReason> skip;  // why its commit skips it
  platform::Error skip_error = 0;

  // Under its name in the destination, not yet done.
  bool named() const { return state == CopyState::named || state == CopyState::logged; }
  void skip_for(std::optional<SkipReason> reason, platform::Error error) {
    skip = reason;
    skip_error = error;
  }
};

class Batch {
 public:
  using Clock = std::chrono::steady_clock;

  void add(BatchCopy copy, Clock::time_point now = Clock::now()) {
    if (copies_.empty()) started_ = now;
    bytes_ += copy.copied.size;
    copies_.push_back(std::move(copy));
  }
  bool empty() const { return copies_.empty(); }
  std::size_t size() const { return copies_.size(); }
  std::uint64_t bytes() const { return bytes_; }
  bool full(Clock::time_point now = Clock::now()) const {
    return size() >= most_bundles_ || bytes_ >= kBatchBytes ||
           (!empty() && now - started_ >= kBatchTime);
  }
  // Fewer bundles than kBatchBundles, where fewer files may be open.
  void hold_at_most(std::size_t bundles) { most_bundles_ = std::max<std::size_t>(bundles, 1); }
  BatchCopy& operator[](std::size_t i) { return copies_[i]; }
  std::vector<BatchCopy>::iterator begin() { return copies_.begin(); }
  std::vector<BatchCopy>::iterator end() { return copies_.end(); }
  // The copies' files, for one flush of them all.
  std::vector<const platform::File*> files() const;
  void clear() {
    copies_.clear();
    bytes_ = 0;
  }

 private:
  std::vector<BatchCopy> copies_;
  std::uint64_t bytes_ = 0;
  std::size_t most_bundles_ = kBatchBundles;
  Clock::time_point started_;
};

}  // namespace transfer
