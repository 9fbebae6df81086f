#include "transfer/mover.h"

#include <cerrno>

#include "platform/console.h"
#include "platform/file_io.h"
#include "platform/signals.h"
#include "transfer/same_content.h"

namespace transfer {
namespace {

using platform::EntryKind;
using platform::Error;

constexpr const char* kSourceOpenFailed = "Unable to Open Source File";
constexpr const char* kDestOpenFailed = "Unable to Open Destination File";
// A copy this large takes long enough that its 'Moving' line must be seen
// while it runs.
constexpr std::uint64_t kLongCopy = 1u << 20;

bool same_file(const platform::Status& a, const platform::Status& b) {
  return a.device == b.device && a.inode == b.inode;
}

// The source as found: a plain file, never through a link or a FIFO.
Error open_source(const platform::File& dir, const std::string& name, platform::File* file,
                  platform::Status* status) {
  if (Error e = platform::open_bundle(dir, name, file)) return e;
  if (Error e = platform::file_status(*file, status)) return e;
  if (status->kind == EntryKind::directory) return EISDIR;
  if (status->kind != EntryKind::regular) return EINVAL;
  return 0;
}

BundleOutcome failed(Failure failure) {
  return BundleOutcome{Fate::failed, std::move(failure)};
}

}  // namespace

Mover::Mover(const platform::File& source_dir, const platform::File& dest_dir, bool same_drive,
             ActivityLog& log)
    : source_dir_(source_dir), dest_dir_(dest_dir), same_drive_(same_drive), log_(log) {}

std::string Mover::source_path(const std::string& name) const {
  return source_dir_.path() + name;
}
std::string Mover::dest_path(const std::string& name) const {
  return dest_dir_.path() + name;
}

// Whether the destination may hold a file of this name: its listing, read
// once, says so where it can be read (a drop box cannot).
bool Mover::may_be_waiting(const std::string& name) {
  if (!dest_listed_) {
    dest_listed_ = true;
    std::vector<std::string> names;
    if (platform::list_files(
            dest_dir_, [](std::string_view) { return true; }, &names) == 0)
      dest_names_.emplace(std::make_move_iterator(names.begin()),
                          std::make_move_iterator(names.end()));
  }
  return !dest_names_ || dest_names_->contains(name);
}

// The source and the destination are one directory (given twice, or written
// two ways): then a file under both names is one name, not two.
bool Mover::one_directory() {
  if (!one_directory_) {
    platform::Status source, dest;
    // Directories that cannot be told apart count as one: nothing is deleted.
    one_directory_ = platform::file_status(source_dir_, &source) != 0 ||
                     platform::file_status(dest_dir_, &dest) != 0 || same_file(source, dest);
  }
  return *one_directory_;
}

// Looks through the destination names a bundle may have been given for what
// a move cut short left there: an identical copy, or the source itself under
// a second name of a rename that had to link and then unlink. The first such
// is taken; `other` says only that some name is taken by something else.
Mover::WaitingCopy Mover::find_waiting_copy(const std::string& bundle, const platform::File& source,
                                            const platform::Status& source_status,
                                            const std::vector<std::string>& candidates) {
  WaitingCopy found;
  bool source_read = false;
  for (const std::string& name : candidates) {
    platform::Status existing;
    if (Error e = platform::entry_status(dest_dir_, name, &existing)) {
      found = {Waiting::other, name, {}, e};
      continue;
    }
    if (existing.kind == EntryKind::missing) continue;
    if (found.kind == Waiting::none) found = {Waiting::other, name, {}, 0};
    if (existing.kind != EntryKind::regular) continue;
    if (same_file(existing, source_status)) {
      // Two names in two directories are a rename cut short; the one file
      // under one directory written two ways is the only copy there is.
      if (existing.links == 2 && !one_directory()) return {Waiting::same_file, name, {}, 0};
      continue;
    }
    if (existing.size != source_status.size) continue;
    // Open to be flushed too, also when it is read-only.
    platform::File copy;
    if (platform::open_copy(dest_dir_, name, &copy) != 0) continue;
    // Each comparison reads the source from its start.
    platform::File again;
    platform::Status again_status;
    if (source_read && (open_source(source_dir_, bundle, &again, &again_status) != 0 ||
                        !same_file(again_status, source_status)))
      break;
    bool same = false;
    const Error e = same_content(source_read ? again : source, copy, &same);
    source_read = true;
    if (e != 0) found = {Waiting::other, name, {}, e};
    if (e != 0 || !same) continue;
    return {Waiting::identical, name, std::move(copy), 0};
  }
  return found;
}

// Completes a move cut short: the copy (or second name) is made durable,
// logged, and the source deleted. A line that cannot be written takes the
// copy back, so that the bundle is in the source only.
Outcome Mover::complete_waiting(const std::string& name, const platform::Status& source_status,
                                WaitingCopy& waiting) {
  const platform::File* copy = waiting.file.is_open() ? &waiting.file : nullptr;
  if (copy != nullptr)
    if (Error e = platform::flush_file(*copy)) return Failure{kDestOpenFailed, e};
  if (Error e = platform::flush_directory(dest_dir_, copy)) return Failure{kDestOpenFailed, e};
  if (Error e = source_unchanged(name, source_status)) {
    // The copy is of what the source was. A second name of the source
    // itself is left as it stands: under it is the only copy of the file.
    if (waiting.kind == Waiting::identical) unname(waiting.name, copy);
    return fail_copy(name, e);
  }
  if (Outcome logged = log_event(log_, "Moved file " + dest_path(waiting.name))) {
    unname(waiting.name, copy);
    return logged;
  }
  return delete_source(name, waiting.name, copy);
}

// 0 when the source's name still holds the very file copied, unchanged
// (looked at without following a link), or nothing at all (the copy is then
// the only one); EBUSY when it holds another file or a changed one.
Error Mover::source_unchanged(const std::string& name, const platform::Status& copied) const {
  platform::Status now;
  if (Error e = platform::entry_status(source_dir_, name, &now)) return e;
  if (now.kind == EntryKind::missing) return 0;
  if (now.kind != EntryKind::regular || !same_file(now, copied) || now.size != copied.size ||
      now.modified_ns != copied.modified_ns)
    return EBUSY;
  return 0;
}

// Removes a copy that was named but is not to stay, and flushes that.
void Mover::unname(const std::string& name, const platform::File* file_in_it) {
  if (platform::remove_entry(dest_dir_, name) == 0)
    (void)platform::flush_directory(dest_dir_, file_in_it);
}

// The source is deleted last. When that is refused, the copy goes again, so
// that the bundle is in one place only: the source.
Outcome Mover::delete_source(const std::string& name, const std::string& copy_name,
                             const platform::File* file_in_dest) {
  const Error e = platform::remove_entry(source_dir_, name);
  if (e == 0) return std::nullopt;
  // A source someone else deleted meanwhile (another run that completed this
  // move) leaves the copy as the only one: it stays, and the move is done.
  if (e == ENOENT) return std::nullopt;
  unname(copy_name, file_in_dest);
  const std::string message = "ERROR Deleting " + source_path(name);
  if (Outcome logged = log_event(log_, message)) return logged;
  return Failure{message, e};
}

// A copy that failed: logged, then the partial copy goes and the source
// stays.
Outcome Mover::fail_copy(const std::string& name, Error error) {
  const std::string message = "ERROR Copying " + source_path(name) + " to " + dest_path(name);
  if (Outcome logged = log_event(log_, message)) return logged;
  return Failure{message, error};
}

// Undoes the batch from `first` on: named copies lose their name again and
// unnamed ones vanish; their sources were never touched.
void Mover::abandon_batch(std::size_t first, std::size_t named) {
  bool removed = false;
  for (std::size_t i = first; i < batch_.size(); ++i) {
    if (i < named) removed |= platform::remove_entry(dest_dir_, batch_[i].name) == 0;
    platform::discard_temporary(batch_[i].temp);
  }
  if (removed) (void)platform::flush_directory(dest_dir_);
  batch_.clear();
  batch_bytes_ = 0;
}

// Flushes the batch's copies together, names them, flushes the directory
// once, then logs each and deletes its source, in the order taken. On a
// failure the bundles before the failing one are completed and the rest are
// undone, so the log and the directories say what a run that moved the
// bundles one by one would have left.
Outcome Mover::commit_batch() {
  std::vector<PendingCopy>& batch = batch_;
  if (batch.empty()) return std::nullopt;

  std::size_t complete = batch.size();  // the bundles before this one complete
  Error error = 0;                      // what stopped bundle `complete`
  platform::update_display();           // the flush may take a while
  std::vector<const platform::File*> copies;
  for (const PendingCopy& copy : batch) copies.push_back(&copy.temp);
  if (Error e = platform::flush_files(copies)) {
    complete = 0;
    error = e;
  }
  std::size_t named = 0;
  bool naming_refused = false;  // the name itself, not the source, was refused
  for (; named < complete; ++named) {
    // A source that changed since its copy (a mailer appending, another file
    // renamed under its name) keeps its bundle: the copy is not named.
    Error e = source_unchanged(batch[named].name, batch[named].copied);
    if (e == 0) {
      e = platform::name_temporary(batch[named].temp, dest_dir_, batch[named].name);
      naming_refused = e != 0;
    }
    if (e != 0) {
      complete = named;
      error = e;
      break;
    }
  }
  if (named > 0) {
    if (Error e = platform::flush_directory(dest_dir_, &batch[0].temp)) {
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
    // Looked at again just before the line and the deletion: a change in
    // between is caught up to a few calls before the source goes.
    if (Error e = source_unchanged(batch[i].name, batch[i].copied)) {
      const std::string name = batch[i].name;
      abandon_batch(i, named);
      return fail_copy(name, e);
    }
    if (Outcome logged = log_event(log_, "Moved file " + dest_path(batch[i].name))) {
      // No source goes without its line: this copy is taken back too.
      abandon_batch(i, named);
      return logged;
    }
    if (Outcome refused = delete_source(batch[i].name, batch[i].name, nullptr)) {
      abandon_batch(i + 1, named);
      return refused;
    }
  }
  Outcome failure;
  if (complete < batch.size()) {
    const std::string& name = batch[complete].name;
    if (error == EEXIST) {
      // A name taken while the copy ran: as if the destination could not be
      // opened.
      failure = Failure{kDestOpenFailed, EEXIST};
    } else if (error == EOPNOTSUPP && naming_refused && named == complete) {
      // Said once for the run, not as a failed copy of each bundle.
      failure = Failure{"Unable to name copies in destination dir " + dest_dir_.path() +
                            ": it neither renames without replacing nor takes hard links",
                        error};
    } else {
      failure = fail_copy(name, error);
    }
  }
  abandon_batch(complete, named);
  return failure;
}

// Renames a bundle within one filesystem. The rename is kept only for the
// plain file that was looked at, and only once its line is written. Empty
// when the rename failed (name taken, another filesystem after all, a source
// that may not be moved): not reported, the copy follows and says why.
std::optional<BundleOutcome> Mover::rename_bundle(const std::string& name,
                                                  const platform::Status& entry) {
  if (platform::rename_entry(source_dir_, name, dest_dir_, name) != 0) return std::nullopt;
  platform::Status now;
  const bool looked_at = platform::entry_status(dest_dir_, name, &now) == 0 &&
                         now.kind == EntryKind::regular && same_file(now, entry);
  // A FIFO, link or other file swapped in under the name between the look
  // and the rename goes back; it is no bundle.
  Outcome logged;
  if (looked_at) {
    logged = log_event(log_, "Moved file " + dest_path(name));
    if (!logged) return BundleOutcome{};
  }
  if (Error e = platform::rename_entry(dest_dir_, name, source_dir_, name)) {
    // The source's name was taken again meanwhile: what was renamed stays.
    const std::string where = dest_path(name);
    if (!looked_at) return failed({"Unable to move " + where + " back: it is no bundle", e});
    return failed({logged->message + ": " + where + " was moved but not logged", logged->error});
  }
  if (!looked_at) return BundleOutcome{Fate::no_bundle};
  return failed(std::move(*logged));
}

// Copies one bundle into an unnamed file of the destination and adds it to
// the batch.
BundleOutcome Mover::take_copy(const std::string& name) {
  platform::File source;
  platform::Status before;
  if (Error e = open_source(source_dir_, name, &source, &before))
    return failed({kSourceOpenFailed, e});

  WaitingCopy waiting = find_waiting_copy(name, source, before, {name});
  // Anything else under the name stays as it is and ends the run.
  if (waiting.kind == Waiting::other)
    return failed({kDestOpenFailed, waiting.error != 0 ? waiting.error : EEXIST});
  if (waiting.kind != Waiting::none) {
    // Earlier copies are completed first, so the log keeps the order taken.
    if (Outcome failure = commit_batch()) return failed(std::move(*failure));
    return BundleOutcome::of(complete_waiting(name, before, waiting));
  }

  PendingCopy copy{name, {}, before};
  if (Error e = platform::create_temporary(dest_dir_, &copy.temp))
    return failed({kDestOpenFailed, e});
  if (before.size >= kLongCopy) platform::update_display();
  std::uint64_t copied = 0;
  Error e = platform::copy_data(source, copy.temp, &copy_methods_, &copied);
  // A bundle still being written (a mailer receiving it under its final
  // name) is left for a later run, once it is complete.
  platform::Status after;
  if (e == 0 && (e = platform::file_status(source, &after)) == 0 &&
      (copied != before.size || after.size != before.size ||
       after.modified_ns != before.modified_ns))
    e = EBUSY;
  if (e == 0) e = platform::copy_attributes(source, copy.temp);
  if (e == 0) e = platform::start_writeback(copy.temp);
  if (e != 0) {
    // A copy cut short by a signal is no failed copy: nothing is completed or
    // logged, and the driver drops the batch.
    if (platform::stop_requested()) {
      platform::discard_temporary(copy.temp);
      return BundleOutcome{Fate::stopped};
    }
    // Logged while the files are open, after what was taken before.
    Outcome failure = commit_batch();
    if (!failure) failure = fail_copy(name, e);
    platform::discard_temporary(copy.temp);
    return BundleOutcome::of(std::move(failure));
  }
  batch_bytes_ += before.size;
  batch_.push_back(std::move(copy));
  return {};
}

BundleOutcome Mover::resume_bundle(const std::string& name, std::uint64_t* size) {
  *size = 0;
  if (!may_be_waiting(name)) return BundleOutcome{Fate::no_bundle};
  platform::File source;
  platform::Status status;
  // A source that cannot be opened is the quota's turn to report.
  if (open_source(source_dir_, name, &source, &status) != 0) return BundleOutcome{Fate::no_bundle};
  WaitingCopy waiting = find_waiting_copy(name, source, status, {name});
  if (waiting.kind == Waiting::none || waiting.kind == Waiting::other)
    return BundleOutcome{Fate::no_bundle};
  platform::cprintf("'Moving' %s\r\n", name.c_str());
  if (Outcome failure = complete_waiting(name, status, waiting)) return failed(std::move(*failure));
  *size = status.size;
  return {};
}

BundleOutcome Mover::move_bundle(const std::string& name, const platform::Status* found) {
  platform::cprintf("'Moving' %s\r\n", name.c_str());

  if (same_drive_) {
    // Copies taken before are completed first, so the log keeps the order.
    if (Outcome failure = commit_batch()) return failed(std::move(*failure));
    // Only a plain file is renamed: a link or FIFO put under the bundle's
    // name after it was found goes to the copy, which refuses it. The
    // caller's look, just before, is that check.
    platform::Status entry;
    if (found != nullptr)
      entry = *found;
    else if (platform::entry_status(source_dir_, name, &entry) != 0)
      entry = {};
    if (entry.kind == EntryKind::regular)
      if (std::optional<BundleOutcome> renamed = rename_bundle(name, entry)) return *renamed;
  }

  BundleOutcome taken = take_copy(name);
  if (taken.fate == Fate::failed) {
    // What was taken before is completed first; the failure is the one to
    // report.
    if (Outcome earlier = commit_batch()) return failed(std::move(*earlier));
    return taken;
  }
  if (taken.fate == Fate::moved && (batch_.size() >= kBatchBundles || batch_bytes_ >= kBatchBytes))
    return BundleOutcome::of(commit_batch());
  return taken;
}

void Mover::drop_moves() {
  abandon_batch(0, 0);
}

Outcome Mover::finish_moves() {
  platform::update_display();  // the flushes may take a while
  Outcome failure = commit_batch();
  // Not reported, as for any directory flush after the fact: every copy and
  // its name were flushed before its source was deleted.
  (void)platform::flush_directory(dest_dir_);
  (void)platform::flush_directory(source_dir_);
  Outcome log_flushed = flush_log(log_);
  return failure ? failure : log_flushed;
}

}  // namespace transfer
