// A few threads that copy bundles across filesystems while the run looks at
// the next ones: onto a disk, copies that overlap keep it busier than one
// stream does.
//
// Only the copy itself runs on them: the copy of the bytes, the look at the
// source once it is copied (a bundle that changed meanwhile fails with
// EBUSY), the source's owner, mode and times given to the copy, the start of
// the copy's writeback. Everything that orders the run (the quota, naming,
// flushing, logging, deleting) stays with the caller, which collects the
// outcomes in the order it handed the copies in, so that a run with several
// workers decides and logs exactly as a run with one does, given the same
// outcomes. A decision that depends on an unfinished copy waits for it
// (collect), and a free-space check counts the bytes still in flight.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/file.h"
#include "platform/file_io.h"

namespace transfer {

struct CopyJob {
  std::string name;       // the bundle's, for the caller
  std::string target;     // the name its copy is to go under, for the caller
  platform::File source;  // the open bundle, copied from its start; closed once copied
  platform::File temp;    // the empty temporary it is copied into, or none yet:
  // Where the worker makes it when there is none yet: making one costs a
  // new inode on the destination's filesystem, which the workers make side
  // by side rather than the caller one by one.
  const platform::File* temp_dir = nullptr;
  platform::Status before;  // the source as looked at before the copy
  std::uint64_t size = 0;   // what the caller counts for it: in flight until collected

  // The outcome: the copy's error, or the look's, the attributes' or the
  // writeback's; EBUSY for a source that changed while it was copied.
  platform::Error error = 0;
  // Which side `error` came from: the source's (reading it, or the look at
  // it once copied) or the copy's.
  platform::CopySide side = platform::CopySide::none;
  bool no_temporary = false;  // `error` is the making of the temporary's
  std::uint64_t copied = 0;
  platform::Status after;                                            // the source once copied
  platform::CopyMethod method = platform::CopyMethod::kernel_range;  // the one that copied it
};

class CopyPool {
 public:
  // `workers` threads, each starting its copies with `first`. With one (or
  // none) each copy is made at once on the caller's thread, in the same order
  // of calls as without a pool.
  CopyPool(unsigned workers, platform::CopyMethod first);
  // Waits for every copy handed in, then ends the workers.
  ~CopyPool();
  CopyPool(const CopyPool&) = delete;
  CopyPool& operator=(const CopyPool&) = delete;

  void submit(CopyJob job);
  // The oldest copy not yet collected, once it is done; false if none is left.
  [[nodiscard]] bool collect(CopyJob* done);
  // Waits until every copy handed in is done, without collecting them; so
  // that a stopped run can drop its temporaries once no thread writes them.
  // (A stop cuts the copies under way short and starts no other.)
  void wait_all();
  // The sizes of the copies handed in and not yet collected.
  [[nodiscard]] std::uint64_t bytes_in_flight() const;
  [[nodiscard]] std::size_t pending() const;

 private:
  struct Slot {
    CopyJob job;
    bool done = false;
  };
  void work();
  static void copy(CopyJob& job, platform::CopyMethods& methods);

  const platform::CopyMethod first_;
  platform::CopyMethods own_methods_;  // the caller's thread's, with one worker

  mutable std::mutex mutex_;
  std::condition_variable queued_, finished_;
  // In the order handed in; a deque keeps a slot in place while a worker
  // copies it and others are added or collected.
  std::deque<Slot> slots_;
  std::size_t started_ = 0;  // slots from the front a worker has taken
  std::uint64_t in_flight_ = 0;
  bool ending_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace transfer
