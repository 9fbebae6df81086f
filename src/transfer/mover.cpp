#include "transfer/mover.h"

#include <array>
#include <cerrno>

#include "platform/console.h"
#include "platform/file_io.h"
#include "platform/signals.h"

namespace transfer {
namespace {

using platform::EntryKind;
using platform::Error;

constexpr const char* kSourceOpenFailed = "Unable to Open Source File";
constexpr const char* kDestOpenFailed = "Unable to Open Destination File";
constexpr std::size_t kCompareChunk = 65536;
// A copy this large takes long enough that its 'Moving' line must be seen
// while it runs.
constexpr std::uint64_t kLongCopy = 1u << 20;

std::string source_path(const Mover& mover, const std::string& name) {
  return mover.source_dir.path() + name;
}
std::string dest_path(const Mover& mover, const std::string& name) {
  return mover.dest_dir.path() + name;
}
std::string copy_failed(const Mover& mover, const std::string& name) {
  return "ERROR Copying " + source_path(mover, name) + " to " + dest_path(mover, name);
}

bool same_file(const platform::Status& a, const platform::Status& b) {
  return a.device == b.device && a.inode == b.inode;
}

// The source as found: a plain file, never through a link or a FIFO.
Error open_source(const Mover& mover, const std::string& name, platform::File* file,
                  platform::Status* status) {
  if (Error e = platform::open_bundle(mover.source_dir, name, file)) return e;
  if (Error e = platform::file_status(*file, status)) return e;
  if (status->kind == EntryKind::directory) return EISDIR;
  if (status->kind != EntryKind::regular) return EINVAL;
  return 0;
}

// Byte for byte the same content; both files are read from their start.
Error same_content(const platform::File& a, const platform::File& b, bool* same) {
  *same = false;
  std::array<char, kCompareChunk> left, right;
  for (;;) {
    std::size_t got_left = 0, got_right = 0;
    if (Error e = platform::read_file(a, left.data(), left.size(), &got_left)) return e;
    if (Error e = platform::read_file(b, right.data(), right.size(), &got_right)) return e;
    if (got_left != got_right) return 0;  // sizes were compared first: this is a change
    if (got_left == 0) break;
    if (std::char_traits<char>::compare(left.data(), right.data(), got_left) != 0) return 0;
  }
  *same = true;
  return 0;
}

// Removes a copy that was named but is not to stay, and flushes that.
void unname(const Mover& mover, const std::string& name, const platform::File* file_in_it) {
  if (platform::remove_entry(mover.dest_dir, name) == 0)
    (void)platform::flush_directory(mover.dest_dir, file_in_it);
}

// The source is deleted last. When that is refused, the copy goes again, so
// that the bundle is in one place only: the source.
Outcome delete_source(Mover& mover, const std::string& name, const platform::File* file_in_dest) {
  const Error e = platform::remove_entry(mover.source_dir, name);
  if (e == 0) return std::nullopt;
  // A source someone else deleted meanwhile (another run that completed this
  // move) leaves the copy as the only one: it stays, and the move is done.
  if (e == ENOENT) return std::nullopt;
  unname(mover, name, file_in_dest);
  const std::string message = "ERROR Deleting " + source_path(mover, name);
  if (Outcome logged = log_event(mover.log, message)) return logged;
  return Failure{message, e};
}

// Undoes the batch from `first` on: named copies lose their name again and
// unnamed ones vanish; their sources were never touched.
void abandon_batch(Mover& mover, std::size_t first, std::size_t named) {
  bool removed = false;
  for (std::size_t i = first; i < mover.batch.size(); ++i) {
    if (i < named) removed |= platform::remove_entry(mover.dest_dir, mover.batch[i].name) == 0;
    platform::discard_temporary(mover.batch[i].temp);
  }
  if (removed) (void)platform::flush_directory(mover.dest_dir);
  mover.batch.clear();
  mover.batch_bytes = 0;
}

// A copy that failed: logged while its files are still open, then the
// partial copy goes and the source stays.
Outcome fail_copy(Mover& mover, const std::string& name, Error error) {
  const std::string message = copy_failed(mover, name);
  if (Outcome logged = log_event(mover.log, message)) return logged;
  return Failure{message, error};
}

// Flushes the batch's copies together, names them, flushes the directory
// once, then logs each and deletes its source, in the order taken. On a
// failure the bundles before the failing one are completed and the rest are
// undone, so the log and the directories say what a run that moved the
// bundles one by one would have left.
Outcome commit_batch(Mover& mover) {
  std::vector<PendingCopy>& batch = mover.batch;
  if (batch.empty()) return std::nullopt;

  std::size_t complete = batch.size();  // the bundles before this one complete
  Error error = 0;                      // what stopped bundle `complete`
  platform::update_display();           // the flush may take a while
  // One flush of the filesystem for a batch; a single copy is flushed alone.
  if (Error e = batch.size() == 1 ? platform::flush_file(batch[0].temp)
                                  : platform::flush_filesystem(batch[0].temp)) {
    complete = 0;
    error = e;
  }
  std::size_t named = 0;
  for (; named < complete; ++named) {
    if (Error e = platform::name_temporary(batch[named].temp, mover.dest_dir, batch[named].name)) {
      complete = named;
      error = e;
      break;
    }
  }
  if (named > 0) {
    if (Error e = platform::flush_directory(mover.dest_dir, &batch[0].temp)) {
      complete = 0;
      error = e;
    }
  }
  for (std::size_t i = 0; i < complete; ++i) {
    if (Error e = batch[i].temp.close()) {
      complete = i;
      error = e;
    }
  }
  for (std::size_t i = 0; i < complete; ++i) {
    if (Outcome logged = log_event(mover.log, "Moved file " + dest_path(mover, batch[i].name))) {
      // This copy is whole and named: it stays, and so does its source.
      abandon_batch(mover, i + 1, named);
      return logged;
    }
    if (Outcome refused = delete_source(mover, batch[i].name, nullptr)) {
      abandon_batch(mover, i + 1, named);
      return refused;
    }
  }
  Outcome failed;
  if (complete < batch.size()) {
    // A name taken while the copy ran: as if the destination could not be
    // opened.
    failed = error == EEXIST ? Outcome(Failure{kDestOpenFailed, EEXIST})
                             : fail_copy(mover, batch[complete].name, error);
  }
  abandon_batch(mover, complete, named);
  return failed;
}

// A file of the bundle's name already in the destination. The same bytes
// under it are a move that was cut short after naming its copy: it is
// completed. Anything else stays as it is and ends the run.
Outcome finish_interrupted_move(Mover& mover, const std::string& name, const platform::File& source,
                                const platform::Status& source_status,
                                const platform::Status& existing) {
  const Failure taken{kDestOpenFailed, EEXIST};
  // The source itself, under another way of writing its directory, is the
  // only copy there is.
  if (existing.kind != EntryKind::regular || same_file(existing, source_status) ||
      existing.size != source_status.size)
    return taken;
  platform::File copy;
  if (platform::open_copy(mover.dest_dir, name, &copy) != 0) return taken;
  bool same = false;
  if (Error e = same_content(source, copy, &same)) return Failure{kDestOpenFailed, e};
  if (!same) return taken;

  // Earlier copies are completed first, so the log keeps the order taken.
  if (Outcome failed = commit_batch(mover)) return failed;
  if (Error e = platform::flush_file(copy)) return Failure{kDestOpenFailed, e};
  if (Error e = platform::flush_directory(mover.dest_dir, &copy))
    return Failure{kDestOpenFailed, e};
  if (Outcome logged = log_event(mover.log, "Moved file " + dest_path(mover, name))) return logged;
  return delete_source(mover, name, &copy);
}

// Copies one bundle into an unnamed file of the destination and adds it to
// the batch.
Outcome take_copy(Mover& mover, const std::string& name) {
  platform::File source;
  platform::Status before;
  if (Error e = open_source(mover, name, &source, &before)) return Failure{kSourceOpenFailed, e};

  platform::Status existing;
  if (Error e = platform::entry_status(mover.dest_dir, name, &existing))
    return Failure{kDestOpenFailed, e};
  if (existing.kind != EntryKind::missing)
    return finish_interrupted_move(mover, name, source, before, existing);

  PendingCopy copy{name, {}, before.size};
  if (Error e = platform::create_temporary(mover.dest_dir, &copy.temp))
    return Failure{kDestOpenFailed, e};
  if (before.size >= kLongCopy) platform::update_display();
  std::uint64_t copied = 0;
  Error e = platform::copy_data(source, copy.temp, &copied);
  // A bundle still being written (a mailer receiving it under its final
  // name) is left for a later run, once it is complete.
  platform::Status after;
  if (e == 0 && (e = platform::file_status(source, &after)) == 0 &&
      (copied != before.size || after.size != before.size ||
       after.modified_ns != before.modified_ns))
    e = EBUSY;
  if (e == 0) e = platform::start_writeback(copy.temp);
  if (e != 0) {
    // A copy cut short by a signal is no failed copy: nothing is completed or
    // logged, and the driver drops the batch.
    if (platform::stop_requested()) {
      platform::discard_temporary(copy.temp);
      return Failure{kStopped, e};
    }
    // Logged while the files are open, after what was taken before.
    Outcome failed = commit_batch(mover);
    if (!failed) failed = fail_copy(mover, name, e);
    platform::discard_temporary(copy.temp);
    return failed;
  }
  mover.batch_bytes += copy.size;
  mover.batch.push_back(std::move(copy));
  return std::nullopt;
}

}  // namespace

Outcome move_bundle(Mover& mover, const std::string& name, const platform::Status* found) {
  platform::cprintf("'Moving' %s\r\n", name.c_str());

  if (mover.same_drive) {
    // Copies taken before are completed first, so the log keeps the order.
    if (Outcome failed = commit_batch(mover)) return failed;
    // Only a plain file is renamed: a link or FIFO put under the bundle's
    // name after it was found goes to the copy, which refuses it. The
    // caller's look, just before, is that check.
    platform::Status entry;
    if (found != nullptr)
      entry = *found;
    else if (platform::entry_status(mover.source_dir, name, &entry) != 0)
      entry = {};
    if (entry.kind == EntryKind::regular &&
        platform::rename_entry(mover.source_dir, name, mover.dest_dir, name) == 0) {
      // Atomic: after a crash the bundle is in one directory or the other.
      return log_event(mover.log, "Moved file " + dest_path(mover, name));
    }
    // A rename that failed (name taken, another filesystem after all, a
    // source that may not be moved) is not reported: the copy says why.
  }

  if (Outcome failed = take_copy(mover, name)) {
    if (platform::stop_requested()) return failed;
    // What was taken before is completed first; the failure is the one to
    // report.
    Outcome earlier = commit_batch(mover);
    return earlier ? earlier : failed;
  }
  if (mover.batch.size() >= kBatchBundles || mover.batch_bytes >= kBatchBytes)
    return commit_batch(mover);
  return std::nullopt;
}

void drop_moves(Mover& mover) {
  abandon_batch(mover, 0, 0);
}

Outcome finish_moves(Mover& mover) {
  platform::update_display();  // the flushes may take a while
  Outcome failed = commit_batch(mover);
  // Not reported, as for any directory flush after the fact: every copy and
  // its name were flushed before its source was deleted.
  (void)platform::flush_directory(mover.dest_dir);
  (void)platform::flush_directory(mover.source_dir);
  Outcome log_flushed = flush_log(mover.log);
  return failed ? failed : log_flushed;
}

}  // namespace transfer
