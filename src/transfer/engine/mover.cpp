#include "transfer/engine/mover.h"

#include <algorithm>
#include <cerrno>

#include "platform/file_io.h"
#include "platform/host.h"
#include "platform/signals.h"
#include "transfer/engine/error_class.h"
#include "transfer/engine/lease_note.h"
#include "transfer/engine/same_content.h"
#include "transfer/engine/taken_elsewhere.h"

namespace transfer {
namespace {

using platform::EntryKind;
using platform::Error;

constexpr const char* kSourceOpenFailed = "Unable to Open Source File";
constexpr const char* kDestOpenFailed = "Unable to Open Destination File";
constexpr std::string_view kMovedFile = "Moved file ";
// A message that names what it is about.
std::string about(const char* message, const std::string& object) {
  std::string text = message;
  text += ' ';
  text += object;
  return text;
}
// The most renames whose lines wait for one write, and the longest they
// wait: the screen and the log stay that close to the moves.
constexpr std::size_t kRenameGroup = 256;
constexpr std::chrono::milliseconds kRenameGroupTime{500};
// The bytes under way beyond which each worker holds one copy, not two:
// big bundles need no second to keep a worker busy.
constexpr std::uint64_t kBytesInFlight = 64u << 20;
// A copy this large takes long enough that its 'Moving' line must be seen
// while it runs.
constexpr std::uint64_t kLongCopy = 1u << 20;

BundleOutcome failed(Failure failure) {
  return BundleOutcome{Fate::failed, std::move(failure)};
}

// Whether a failure is the bundle's own, which skips it while the run goes
// on, and why; empty for a failure every later bundle would meet too. The
// table is error_class.h's.
std::optional<SkipReason> own_failure(ErrorSite site, Error error) {
  return classify(site, error).skip;
}

// What a copy of `size` bytes takes in the destination: whole blocks of the
// size most filesystems use.
std::uint64_t space_taken(std::uint64_t size) {
  constexpr std::uint64_t kBlock = 4096;
  return (size + kBlock - 1) / kBlock * kBlock;
}

unsigned workers_set_by_test = 0;

}  // namespace

unsigned copy_workers(bool same_drive) {
  if (workers_set_by_test != 0) return workers_set_by_test;
  return same_drive ? 1 : std::max(platform::copy_parallelism(), 1u);
}

void set_copy_workers(unsigned workers) {
  workers_set_by_test = workers;
}

Mover::Mover(const platform::File& source_dir, const platform::File& dest_dir, bool same_drive,
             ActivityLog& log, unsigned workers, Events& events)
    : source_dir_(source_dir),
      dest_dir_(dest_dir),
      same_drive_(same_drive),
      log_(log),
      events_(events),
      copies_(workers, platform::CopyMethod::kernel_range),
      copy_workers_(std::max(workers, 1u)),
      destination_(source_dir, dest_dir, true),
      deliveries_(source_dir, dest_dir, log, events) {
  const std::size_t files = platform::open_files_allowed(kBatchBundles + kFilesBesidesBatch);
  batch_.hold_at_most(std::min(kBatchBundles, files > 2 * kFilesBesidesBatch
                                                  ? files - kFilesBesidesBatch
                                                  : kFilesBesidesBatch));
}

Mover::~Mover() {
  drop_copies();
  (void)end_group();
}

std::string Mover::source_path(const std::string& name) const {
  return source_dir_.path() + name;
}
std::string Mover::dest_path(const std::string& name) const {
  return dest_dir_.path() + name;
}

// Any line but a rename's: the lines of the renames before it go first.
Outcome Mover::log_line(const std::string& message) {
  if (deliveries_.waiting() > 0)
    if (Outcome unlogged = end_group()) return unlogged;
  return log_event(log_, message);
}

// Ends the group under way: its renames' lines go into the log in one
// write. Where they cannot, no rename stays without its line: each goes
// back; one that cannot is left to the next run, which finds it in the
// record and adds its line.
Outcome Mover::end_group() {
  if (!deliveries_.in_group()) return std::nullopt;
  std::vector<Delivery> unlogged;
  Outcome failure = deliveries_.end(&unlogged);
  if (!failure) return std::nullopt;
  std::string stayed;
  for (auto it = unlogged.rbegin(); it != unlogged.rend(); ++it)
    if (platform::rename_entry(dest_dir_, it->target, source_dir_, it->name) != 0)
      stayed = dest_path(it->target);
  deliveries_.undone(stayed.empty());
  if (!stayed.empty()) failure->message += ": " + stayed + " was moved but not logged";
  return failure;
}

// The bundles a group of renames written down now is for: this one and the
// turns after it, as far as a group goes; only this one where the turns are
// not known.
std::vector<Intent> Mover::intents_from(const std::string& name, const platform::Status& entry) {
  std::vector<Intent> intents;
  if (listed_turn(name)) {
    const std::vector<InboundEntry>& entries = inbound_->entries();
    for (std::size_t at = turn_; at < order_->size() && intents.size() < kRenameGroup; ++at) {
      const InboundEntry& next = entries[(*order_)[at]];
      intents.push_back({std::string(inbound_->name(next)), next.inode, next.size});
    }
    intents.front().inode = entry.inode;
    intents.front().size = entry.size;
    return intents;
  }
  intents.push_back({name, entry.inode, entry.size});
  return intents;
}

// The bundle's entry in the inbound, where its turn is among those to come
// (the turn under way from then on).
const InboundEntry* Mover::listed_turn(const std::string& name) {
  if (inbound_ == nullptr || order_ == nullptr) return nullptr;
  const std::vector<InboundEntry>& entries = inbound_->entries();
  for (std::size_t at = turn_; at < order_->size(); ++at) {
    const InboundEntry& entry = entries[(*order_)[at]];
    if (inbound_->name(entry) == name) {
      turn_ = at;
      return &entry;
    }
  }
  return nullptr;
}

// A bundle given its own name is kept by the destination as a place in the
// inbound's names, with no copy of its own.
void Mover::give(const std::string& target, const std::string& name) {
  const InboundEntry* listed = target == name ? listed_turn(name) : nullptr;
  destination_.give(listed != nullptr ? inbound_->name(*listed) : std::string_view(target));
}

// A rename must be written down before it is made: in the group under way,
// or in a new one.
Outcome Mover::group_for(const std::string& name, const platform::Status& entry) {
  if (deliveries_.in_group() && deliveries_.expects(name)) return std::nullopt;
  if (Outcome unlogged = end_group()) return unlogged;
  group_started_ = std::chrono::steady_clock::now();
  return deliveries_.begin(intents_from(name, entry));
}

// A rename kept: its line waits for the group's end, which comes once the
// group is full or has waited long enough.
std::optional<BundleOutcome> Mover::renamed(const std::string& name, const std::string& target,
                                            std::uint64_t size) {
  deliveries_.delivered({name, target, size});
  if (deliveries_.waiting() >= kRenameGroup ||
      std::chrono::steady_clock::now() - group_started_ >= kRenameGroupTime)
    if (Outcome unlogged = end_group()) return failed(std::move(*unlogged));
  return BundleOutcome{};
}

// At a bundle's own turn: what a move cut short left under any of its
// taken names is completed, and a name that cannot be looked at ends the
// run. Empty when the bundle is to go under a free name.
std::optional<BundleOutcome> Mover::resume_at_turn(const std::string& name,
                                                   const platform::Status& status) {
  const std::vector<std::string> taken = destination_.taken_names(name);
  if (taken.empty()) return std::nullopt;
  WaitingCopy waiting = destination_.find_waiting_copy(name, status, taken);
  if (waiting.kind == Waiting::none) return std::nullopt;
  // Earlier copies are completed first, so the log keeps the order taken.
  if (BundleOutcome earlier = complete_copies(); earlier.fate != Fate::moved) return earlier;
  switch (destination_.judge_turn(waiting)) {
    case TurnFinding::complete:
      return complete_waiting(name, status, waiting);
    case TurnFinding::unreachable:
      return failed({about(kDestOpenFailed, dest_path(waiting.name)),
                     waiting.error != 0 ? waiting.error : EEXIST});
    case TurnFinding::linked_there:
      return no_free_name(name, status.size);
    case TurnFinding::free:
      break;
  }
  return std::nullopt;
}

// Names a copy under its target, stepping on to the next free name while
// someone else takes the one tried (EEXIST), or took it in another case
// since it was chosen (the naming would not refuse that); EEXIST when none
// is left.
Error Mover::name_copy(BatchCopy& copy) {
  for (bool arrived = destination_.arrived_under(copy.target);; arrived = false) {
    const Error e = arrived ? EEXIST : platform::name_temporary(copy.temp, dest_dir_, copy.target);
    if (e != EEXIST) return e;
    std::optional<std::string> next = destination_.free_name(copy.name);
    if (!next) return EEXIST;
    copy.target = std::move(*next);
    destination_.give(copy.target);
  }
}

// Completes a move cut short: the copy (or second name) is made durable,
// logged, and the source deleted, written down first as a group of one. A
// line that cannot be written takes the copy back, so that the bundle is in
// the source only.
BundleOutcome Mover::complete_waiting(const std::string& name,
                                      const platform::Status& source_status, WaitingCopy& waiting) {
  // The file that stands there: the copy, or the source itself under its
  // second name.
  std::uint64_t inode = source_status.inode;
  if (waiting.file.is_open()) {
    platform::Status copy;
    inode = platform::file_status(waiting.file, &copy) == 0 ? copy.inode : 0;
  }
  if (Outcome unlogged = end_group()) return failed(std::move(*unlogged));
  if (Outcome unwritten = deliveries_.begin({{name, inode, source_status.size}}))
    return failed(std::move(*unwritten));
  BundleOutcome outcome = complete_waiting_copy(name, source_status, waiting);
  if (Outcome unlogged = end_group(); unlogged && outcome.fate != Fate::failed)
    return failed(std::move(*unlogged));
  return outcome;
}

BundleOutcome Mover::complete_waiting_copy(const std::string& name,
                                           const platform::Status& source_status,
                                           WaitingCopy& waiting) {
  const platform::File* copy = waiting.file.is_open() ? &waiting.file : nullptr;
  const std::string unable = about(kDestOpenFailed, dest_path(waiting.name));
  if (copy != nullptr)
    if (Error e = platform::flush_file(*copy)) return failed({unable, e});
  if (Error e = platform::flush_directory(dest_dir_, copy)) return failed({unable, e});
  if (Error e = source_unchanged(name, source_status)) {
    // The copy is of what the source was. A second name of the source
    // itself is left as it stands: under it is the only copy of the file.
    if (waiting.kind == Waiting::identical) unname(waiting.name, copy);
    return copy_failed(name, e, own_failure(ErrorSite::source, e), source_status.size);
  }
  const std::string line = deliveries_.moved_line(waiting.name);
  // A run cut short after the line and before the deletion wrote it.
  if (!deliveries_.logged_before(waiting.name))
    if (Outcome logged = log_line(line)) {
      unname(waiting.name, copy);
      return failed(std::move(*logged));
    }
  BundleOutcome deleted = delete_source(name, waiting.name, copy, source_status.size);
  if (deleted.fate == Fate::moved)
    events_.resumed(name, source_status.size, std::string_view(line).substr(kMovedFile.size()));
  return deleted;
}

// The source as open_source gives it, with its read lease (held until it is
// closed): `held_open` when a writer still has it open, and then nothing
// else is asked. Where no lease can be had, or one cannot see every writer,
// the run says so once and goes on as without one.
Error Mover::open_leased_source(const std::string& name, platform::File* file,
                                platform::Status* status, bool* held_open) {
  *held_open = false;
  platform::Lease lease = platform::Lease::unsupported;
  if (Error e = platform::open_leased_bundle(source_dir_, name, file, &lease)) return e;
  if (lease == platform::Lease::writer_open) {
    *held_open = true;
    return 0;
  }
  tell_lease(lease);
  if (Error e = platform::file_status(*file, status)) return e;
  if (status->kind == EntryKind::directory) return EISDIR;
  if (status->kind != EntryKind::regular) return EINVAL;
  return 0;
}

void Mover::tell_lease(platform::Lease lease) {
  if (lease_told_) return;
  lease_told_ = true;
  transfer::tell_lease(lease, source_dir_, events_);
}

// A naming error's class. A refused name is the name's fault only where the
// destination takes a plain one the same way, asked once for the run.
ErrorClass Mover::naming_class(ErrorSite site, Error error) {
  if (site != ErrorSite::naming || !naming_refusal(error)) return classify(site, error);
  if (!plain_name_taken_) {
    bool taken = false;
    plain_name_taken_ = platform::probe_plain_naming(dest_dir_, &taken) == 0 && taken;
  }
  return classify(site, error, *plain_name_taken_);
}

// 0 when the source's name still holds the very file copied, unchanged
// (looked at without following a link), or nothing at all (the copy is then
// the only one); EBUSY when it holds another file or a changed one.
Error Mover::source_unchanged(const std::string& name, const platform::Status& copied,
                              bool* gone) const {
  platform::Status now;
  if (Error e = platform::entry_status(source_dir_, name, &now)) return e;
  if (gone != nullptr) *gone = now.kind == EntryKind::missing;
  if (now.kind == EntryKind::missing) return 0;
  if (now.kind != EntryKind::regular || !same_file(now, copied) || now.size != copied.size ||
      now.modified_ns != copied.modified_ns)
    return EBUSY;
  return 0;
}

// 0 when a copy of `size` bytes fits into the space there was before the
// batch, less what the batch's copies (and those under way) take: a
// filesystem need not show yet what unflushed copies take. The free space
// is read once per batch, and again only when it says there is no room, in
// case room was made meanwhile; ENOSPC when there is none. A free space that
// cannot be read is left to the copy to find.
Error Mover::fits(std::uint64_t size) {
  const auto read_free = [this] {
    platform::Space space;
    if (platform::space_of(dest_dir_.path(), &space) != 0) return false;
    batch_free_ = space.free_bytes;
    return true;
  };
  if (batch_.empty() && copies_.pending() == 0) {
    if (!read_free()) batch_free_ = UINT64_MAX;
    batch_space_ = 0;
  }
  const std::uint64_t needed = space_taken(size);
  const auto left = [this] { return batch_free_ > batch_space_ ? batch_free_ - batch_space_ : 0; };
  if (needed <= left()) return 0;
  if (!read_free()) return 0;
  return needed <= left() ? 0 : ENOSPC;
}

// Removes a copy that was named but is not to stay, and flushes that.
void Mover::unname(const std::string& name, const platform::File* file_in_it) {
  if (platform::remove_entry(dest_dir_, name) == 0)
    (void)platform::flush_directory(dest_dir_, file_in_it);
}

// The source is deleted last. When that is refused, the copy goes again, so
// that the bundle is in one place only, the source, and it is skipped.
BundleOutcome Mover::delete_source(const std::string& name, const std::string& copy_name,
                                   const platform::File* file_in_dest, std::uint64_t size) {
  const Error e = platform::remove_entry(source_dir_, name);
  if (e == 0) return {};
  // A source someone else deleted meanwhile (another run that completed this
  // move) leaves the copy as the only one: it stays, and the move is done;
  // unless that run delivered an identical copy of its own: then this one
  // goes, and it is no move of this run.
  if (e == ENOENT) {
    if (file_in_dest == nullptr && identical_copy_elsewhere(dest_dir_, name, copy_name, size)) {
      unname(copy_name, nullptr);
      return BundleOutcome{Fate::no_bundle};
    }
    return {};
  }
  // Said before the copy goes: a kill in between leaves the bundle in both
  // places, its line taken back, for the next run to complete.
  const std::string message = "ERROR Deleting " + source_path(name);
  Outcome logged = log_line(message);
  unname(copy_name, file_in_dest);
  if (logged) return failed(std::move(*logged));
  const std::optional<SkipReason> reason = own_failure(ErrorSite::source_deletion, e);
  if (!reason) return failed({message, e});
  return BundleOutcome{Skip{name, size, *reason, {message, e}}};
}

// A copy that failed, logged; the caller drops the partial copy and the
// source stays. A failure of the bundle's own (`reason`) skips it, any other
// ends the run; `message` is what standard error says, where it is not the
// log's line.
BundleOutcome Mover::copy_failed(const std::string& name, Error error,
                                 std::optional<SkipReason> reason, std::uint64_t size,
                                 std::string message) {
  const std::string line = "ERROR Copying " + source_path(name) + " to " + dest_path(name);
  if (Outcome logged = log_line(line)) return failed(std::move(*logged));
  Failure failure{message.empty() ? std::string(line) : std::move(message), error};
  if (!reason) return failed(std::move(failure));
  return BundleOutcome{Skip{name, size, *reason, std::move(failure)}};
}

// The one place that says a bundle has no name to go under in the
// destination: every name it may have is taken by another file.
BundleOutcome Mover::no_free_name(const std::string& name, std::uint64_t size) {
  return copy_failed(name, EEXIST, SkipReason::no_free_name, size,
                     about(kDestOpenFailed, dest_path(name)));
}

// Undoes the batch from `first` on: named copies lose their name again and
// unnamed ones vanish; their sources were never touched.
void Mover::abandon_batch(std::size_t first) {
  bool removed = false;
  for (std::size_t i = first; i < batch_.size(); ++i) {
    if (batch_[i].named()) removed |= platform::remove_entry(dest_dir_, batch_[i].target) == 0;
    platform::discard_temporary(batch_[i].temp);
    batch_[i].state = CopyState::undone;
  }
  if (removed) (void)platform::flush_directory(dest_dir_);
  batch_.clear();
  // The copies still under way keep their space until they are taken.
  if (copies_.pending() == 0) batch_space_ = 0;
}

// The commit of a batch, step by step (batch.h). Each step goes as far as
// `stop` lets it: the copies before `complete` go on to be completed; the
// one at `complete` stopped the commit with `error`.
void Mover::flush_batch(CommitStop& stop) {
  // A failure drops every copy: none is named yet.
  if (Error e = platform::flush_files(batch_.files(), copy_workers_)) {
    stop.at(0, e);
    return;
  }
  for (BatchCopy& copy : batch_) copy.state = CopyState::flushed;
}

// A source that changed since its copy (a mailer appending, another file
// renamed under its name) keeps its bundle: the copy is not named. A
// failure of the bundle's own skips it; any other stops the commit there.
// Whether any copy was named.
bool Mover::name_batch(CommitStop& stop) {
  bool any_named = false;
  for (std::size_t i = 0; i < stop.complete; ++i) {
    BatchCopy& copy = batch_[i];
    Error e = source_unchanged(copy.name, copy.copied);
    const ErrorSite site = e != 0 ? ErrorSite::source : ErrorSite::naming;
    if (e == 0) e = name_copy(copy);
    if (e == 0) {
      // Which file it is, for the record of what is delivered.
      platform::Status named;
      copy.inode = platform::file_status(copy.temp, &named) == 0 ? named.inode : 0;
      copy.state = CopyState::named;
      any_named = true;
    } else if (std::optional<SkipReason> reason = naming_class(site, e).skip) {
      copy.skip_for(reason, e);
    } else {
      stop.naming_refused = site == ErrorSite::naming;  // the name, not the source, was refused
      stop.at(i, e, site);
    }
  }
  return any_named;
}

// The names reach the disk with one flush of the directory, whose failure
// undoes them all; then each named copy's file is closed, whose failure is
// the bundle's own or stops the commit there.
void Mover::flush_names(CommitStop& stop, bool any_named) {
  if (any_named)
    if (Error e = platform::flush_directory(dest_dir_, &batch_[0].temp))
      stop.at(0, e, ErrorSite::destination);
  for (std::size_t i = 0; i < stop.complete; ++i) {
    BatchCopy& copy = batch_[i];
    if (!copy.named()) continue;
    if (Error e = copy.temp.close()) {
      if (std::optional<SkipReason> reason = own_failure(ErrorSite::copy, e))
        copy.skip_for(reason, e);
      else
        stop.at(i, e);
    }
  }
}

// A source gone before its copy's line was taken by someone else: another
// run through another view of the inbound, which delivered it too. Its copy
// is the one kept: this one is removed again (the removal flushed), with no
// line and no skip. A copy is kept only when none other stands there, as it
// may be the only one.
bool Mover::taken_by_another(BatchCopy& copy) {
  if (!identical_copy_elsewhere(dest_dir_, copy.name, copy.target, copy.copied.size)) return false;
  unname(copy.target, nullptr);
  copy.state = CopyState::undone;
  platform::discard_temporary(copy.temp);
  return true;
}

// A copy its commit skips loses its copy alone and is logged as failed;
// the log's failure ends the run.
Outcome Mover::undo_skipped(BatchCopy& copy) {
  if (copy.named()) unname(copy.target, nullptr);
  copy.state = CopyState::undone;
  platform::discard_temporary(copy.temp);
  BundleOutcome skipped = copy_failed(copy.name, copy.skip_error, copy.skip, copy.copied.size,
                                      copy.skip == SkipReason::no_free_name
                                          ? about(kDestOpenFailed, dest_path(copy.name))
                                          : std::string{});
  if (skipped.fate == Fate::failed) return std::move(skipped.failure);
  skips_.push_back(std::move(skipped.skip));
  return std::nullopt;
}

// The last step of a logged copy. A deletion refused takes the copy back
// (the bundle is skipped); one that is no bundle's own ends the run.
Outcome Mover::delete_copied_source(BatchCopy& copy, std::string_view where) {
  BundleOutcome deleted = delete_source(copy.name, copy.target, nullptr, copy.copied.size);
  copy.state = deleted.fate == Fate::moved ? CopyState::source_deleted : CopyState::undone;
  if (deleted.fate == Fate::moved) events_.moved(copy.name, copy.copied.size, where);
  if (deleted.fate == Fate::failed) return std::move(deleted.failure);
  if (deleted.fate == Fate::skipped) skips_.push_back(std::move(deleted.skip));
  return std::nullopt;
}

// Logs each copy and deletes its source, in the order taken, written down
// first. Looked at again just before the line and the deletion: a change in
// between is caught up to a few calls before the source goes. On a failure
// the copies after the failing one are undone (it too, when its line could
// not be written: no source goes without its line).
Outcome Mover::complete_batch(const CommitStop& stop) {
  std::vector<Intent> intents;
  for (std::size_t i = 0; i < stop.complete; ++i)
    if (batch_[i].named())
      intents.push_back({batch_[i].name, batch_[i].inode, batch_[i].copied.size});
  if (Outcome unwritten = deliveries_.begin(std::move(intents))) {
    abandon_batch(0);
    return unwritten;
  }
  for (std::size_t i = 0; i < stop.complete; ++i) {
    BatchCopy& copy = batch_[i];
    bool gone = false;
    if (!copy.skip)
      if (Error e = source_unchanged(copy.name, copy.copied, &gone))
        copy.skip_for(own_failure(ErrorSite::source, e), e);
    if (!copy.skip && gone && taken_by_another(copy)) continue;
    if (copy.skip) {
      if (Outcome failure = undo_skipped(copy)) {
        abandon_batch(i + 1);
        return failure;
      }
      continue;
    }
    const std::string line = deliveries_.moved_line(copy.target);
    if (Outcome logged = log_line(line)) {
      abandon_batch(i);
      return logged;
    }
    copy.state = CopyState::logged;
    if (Outcome failure =
            delete_copied_source(copy, std::string_view(line).substr(kMovedFile.size()))) {
      abandon_batch(i + 1);
      return failure;
    }
  }
  return std::nullopt;
}

// The copy that stopped the commit, if one did: a destination that names
// nothing is said once for the run; else it is a failed copy, which only
// the batch's last can be skipped for (a space error on the flush of many
// does not say whose).
Outcome Mover::stopped_at(const CommitStop& stop) {
  if (stop.complete >= batch_.size()) return std::nullopt;
  const BatchCopy& copy = batch_[stop.complete];
  if (stop.error == EOPNOTSUPP && stop.naming_refused)
    return Failure{"Unable to name copies in destination dir " + dest_dir_.path() +
                       ": it neither renames without replacing nor takes hard links",
                   stop.error};
  const bool alone = stop.complete + 1 == batch_.size();
  BundleOutcome outcome = copy_failed(
      copy.name, stop.error, alone ? naming_class(stop.site, stop.error).skip : std::nullopt,
      copy.copied.size);
  if (outcome.fate == Fate::failed) return std::move(outcome.failure);
  skips_.push_back(std::move(outcome.skip));
  return std::nullopt;
}

// Flushes the batch's copies together, names them, flushes the directory
// once, then logs each and deletes its source, in the order taken. A bundle
// that turns out to be skipped (its source changed, its name taken, no room
// for it) loses its copy alone, and its line keeps its place in the log. On
// a failure the bundles before the failing one are completed and the rest
// are undone, so the log and the directories say what a run that moved the
// bundles one by one would have left.
Outcome Mover::commit_batch() {
  if (batch_.empty()) return std::nullopt;
  CommitStop stop{batch_.size()};
  events_.long_step();  // the flush may take a while
  // The renames before are logged first.
  if (Outcome unlogged = end_group()) {
    abandon_batch(0);
    return unlogged;
  }
  flush_batch(stop);
  // Names another program made while the batch was copied and flushed, in
  // whatever case, are seen before any is given: one listing per batch.
  if (stop.complete > 0) destination_.look_again();
  const bool any_named = name_batch(stop);
  flush_names(stop, any_named);
  Outcome failure = complete_batch(stop);
  if (!failure) {
    failure = stopped_at(stop);
    abandon_batch(stop.complete);
  }
  if (Outcome unlogged = end_group(); unlogged && !failure) return unlogged;
  return failure;
}

// Renames a bundle within one filesystem. The rename is kept only for the
// plain file that was looked at, and only once its line is written. Empty
// when the rename failed (name taken, another filesystem after all, a source
// that may not be moved): not reported, the copy follows and says why.
std::optional<BundleOutcome> Mover::rename_bundle(const std::string& name,
                                                  const platform::Status& entry) {
  // Leased from here to the rename: a writer that still holds it keeps it.
  platform::File source;
  platform::Status status;
  bool held_open = false;
  if (Error e = open_leased_source(name, &source, &status, &held_open))
    return copy_failed(name, e, own_failure(ErrorSite::source, e), entry.size,
                       about(kSourceOpenFailed, source_path(name)));
  if (held_open) return BundleOutcome{Fate::held_open};
  if (!same_file(status, entry)) return std::nullopt;
  look_again_per_group();
  // What a move cut short left under a taken name is completed first.
  if (!destination_.taken_names(name).empty())
    if (std::optional<BundleOutcome> resumed = resume_at_turn(name, status)) return resumed;
  // With --verify the file checked is the one renamed: read through the
  // open, leased file, and the name must hold it, unchanged, after the rename.
  platform::Status seen = status;
  if (damage_record_ != nullptr)
    if (std::optional<BundleOutcome> damaged = verified(name, source, seen)) return damaged;
  if (Outcome unwritten = group_for(name, entry)) return failed(std::move(*unwritten));
  const std::optional<std::string> taken = rename_to_free_name(name);
  if (!taken) return std::nullopt;
  const std::string& target = *taken;
  platform::Status now;
  // A writer that opened it before the rename broke the lease: it goes back.
  const bool written = platform::lease_broken(source);
  const bool looked_at =
      !written && platform::entry_status(dest_dir_, target, &now) == 0 &&
      now.kind == EntryKind::regular && same_file(now, entry) &&
      (damage_record_ == nullptr || (now.size == seen.size && now.modified_ns == seen.modified_ns));
  if (looked_at) return renamed(name, target, entry.size);
  // A FIFO, link or other file swapped in under the name between the look
  // and the rename goes back; it is no bundle.
  return put_back(name, target, std::nullopt, written ? Fate::held_open : Fate::no_bundle);
}

// A rename refuses only the very name it is given, not the same in another
// case: the listing is read again once per group of renames, so that a
// name another program took meanwhile, in any case, is passed over. A group
// holds as many renames as the listing holds names (at least a batch's
// count): each rename pays for reading one name again at most, about 1 per
// cent of it on tmpfs, where reading a directory costs the most.
void Mover::look_again_per_group() {
  const auto group = [this] { return std::max(kBatchBundles, destination_.names_known()); };
  if (renames_since_listing_ == 0) rename_group_ = group();
  if (++renames_since_listing_ <= rename_group_) return;
  destination_.look_again();
  renames_since_listing_ = 1;
  rename_group_ = group();
}

// Gives a renamed bundle whose rename is not kept its name in the source
// again: `why`, or with `logged` the failure of its log line.
BundleOutcome Mover::put_back(const std::string& name, const std::string& target, Outcome logged,
                              Fate why) {
  if (Error e = platform::rename_entry(dest_dir_, target, source_dir_, name)) {
    // The source's name was taken again meanwhile: what was renamed stays.
    const std::string where = dest_path(target);
    if (!logged) return failed({"Unable to move " + where + " back: it is no bundle", e});
    return failed({logged->message + ": " + where + " was moved but not logged", logged->error});
  }
  if (logged) return failed(std::move(*logged));
  return BundleOutcome{why};
}

// Renames `name` into the destination under its first free name there; a
// name someone else takes meanwhile steps on to the next. Empty when no name
// is free or the rename fails otherwise.
std::optional<std::string> Mover::rename_to_free_name(const std::string& name) {
  for (;;) {
    std::optional<std::string> free = destination_.free_name(name);
    if (!free) return std::nullopt;
    const Error e = platform::rename_entry(source_dir_, name, dest_dir_, *free);
    if (e != 0 && e != EEXIST) return std::nullopt;
    give(*free, name);
    if (e == 0) return free;
  }
}

// Copies one bundle into an unnamed file of the destination and adds it to
// the batch. A bundle skipped or failed here is logged after the bundles
// taken before it, which are committed first. With workers the copy is
// handed on, and its outcome taken in turn later, as copy_done says.
BundleOutcome Mover::take_copy(const std::string& name, std::uint64_t found_size) {
  platform::File source;
  platform::Status before;
  bool held_open = false;
  const Error opened = open_leased_source(name, &source, &before, &held_open);
  if (held_open) return BundleOutcome{Fate::held_open};
  if (Error e = opened) {
    if (BundleOutcome earlier = complete_copies(); earlier.fate != Fate::moved) return earlier;
    return copy_failed(name, e, own_failure(ErrorSite::source, e), found_size,
                       about(kSourceOpenFailed, source_path(name)));
  }

  if (std::optional<BundleOutcome> resumed = resume_at_turn(name, before)) return *resumed;
  if (damage_record_ != nullptr)
    if (std::optional<BundleOutcome> damaged = verified(name, source, before)) return *damaged;
  std::optional<std::string> target = destination_.free_name(name);
  if (!target) {
    if (BundleOutcome earlier = complete_copies(); earlier.fate != Fate::moved) return earlier;
    return no_free_name(name, before.size);
  }
  give(*target, name);

  CopyJob job;
  Error e = fits(before.size);
  if (e == ENOSPC && copies_.pending() > 0) {
    // Whether it fits depends on the copies under way: one that fails gives
    // its space back. Decided again once they are taken, as one worker would.
    if (BundleOutcome earlier = settle_copies(); earlier.fate != Fate::moved) return earlier;
    e = fits(before.size);
  }
  if (e != 0) return no_room(name, *target, e, before.size);
  if (before.size >= kLongCopy) events_.long_step();
  job.temp_dir = &dest_dir_;
  job.name = name;
  job.target = std::move(*target);
  job.source = std::move(source);
  job.before = before;
  job.size = before.size;
  batch_space_ += space_taken(before.size);
  return hand_on(std::move(job));
}

// No room for a bundle's copy at its turn: the destination's fault, which
// ends the run, unless the bundle's own (too big for the space left) skips
// it once the copies before it are completed.
BundleOutcome Mover::no_room(const std::string& name, const std::string& target, Error e,
                             std::uint64_t size) {
  if (own_failure(ErrorSite::copy, e))
    if (BundleOutcome earlier = complete_copies(); earlier.fate != Fate::moved) return earlier;
  return refused_copy(name, target, e, size);
}

// A copy the destination refused room or a file for: the bundle's own
// fault (no space) skips it, any other ends the run.
BundleOutcome Mover::refused_copy(const std::string& name, const std::string& target, Error e,
                                  std::uint64_t size) {
  const std::optional<SkipReason> reason = own_failure(ErrorSite::copy, e);
  if (!reason) return failed({about(kDestOpenFailed, dest_path(target)), e});
  return copy_failed(name, e, reason, size);
}

// Hands a copy on to be made. With one worker it is made at once and taken
// as it comes; with more, it waits its turn, as copy_done says.
BundleOutcome Mover::hand_on(CopyJob job) {
  copies_.submit(std::move(job));
  if (copy_workers_ == 1) {
    // Made at once: taken as it comes.
    (void)copies_.collect(&job);
    return copy_done(job);
  }
  // The workers are kept busy: the oldest copy is taken (into the batch,
  // which is committed once full) only when each worker has two waiting,
  // or, with big bundles, one each and the batch's bytes under way.
  const std::size_t workers = copy_workers_;
  while (copies_.pending() >= 2 * workers ||
         (copies_.pending() > workers && copies_.bytes_in_flight() >= kBytesInFlight))
    if (BundleOutcome oldest = take_oldest_copy(); oldest.fate != Fate::moved) return oldest;
  return {};
}

// A copy done, taken as a run with one worker takes it at its bundle's
// turn: into the batch, which is committed once full; or, having failed,
// logged after the bundles before it, which are committed first.
BundleOutcome Mover::copy_done(CopyJob& job) {
  if (job.no_temporary && !platform::stop_requested()) {
    // As a failed copy: after the bundles taken before it, which are
    // committed first; those handed on after it wait their turn.
    batch_space_ -= std::min(batch_space_, space_taken(job.before.size));
    if (Outcome failure = commit_batch()) return failed(std::move(*failure));
    return refused_copy(job.name, job.target, job.error, job.before.size);
  }
  if (job.error != 0) {
    batch_space_ -= std::min(batch_space_, space_taken(job.before.size));
    // A copy cut short by a signal is no failed copy: nothing is completed or
    // logged, and the driver drops the batch.
    if (platform::stop_requested()) {
      platform::discard_temporary(job.temp);
      stopped_ = true;
      return BundleOutcome{Fate::stopped};
    }
    // Logged while the files are open, after what was taken before.
    Outcome failure = commit_batch();
    BundleOutcome outcome =
        failure ? failed(std::move(*failure))
                : copy_failed(job.name, job.error,
                              own_failure(job.side == platform::CopySide::source ? ErrorSite::source
                                                                                 : ErrorSite::copy,
                                          job.error),
                              job.before.size);
    platform::discard_temporary(job.temp);
    return outcome;
  }
  BatchCopy copy;
  copy.name = job.name;
  copy.temp = std::move(job.temp);
  copy.copied = job.before;
  copy.target = std::move(job.target);
  batch_.add(std::move(copy));
  if (batch_.full())
    if (Outcome failure = commit_batch()) return failed(std::move(*failure));
  return {};
}

// Takes every copy under way, in the order handed on. A bundle skipped
// there had been taken as moved: its skip is kept for take_skips. A stop or
// a failure ends it; the copies after that one are dropped, as a run with
// one worker would never have made them.
BundleOutcome Mover::settle_copies() {
  while (copies_.pending() > 0)
    if (BundleOutcome oldest = take_oldest_copy(); oldest.fate != Fate::moved) return oldest;
  return {};
}

// The oldest copy under way, taken as settle_copies takes each.
BundleOutcome Mover::take_oldest_copy() {
  CopyJob job;
  if (!copies_.collect(&job)) return {};
  BundleOutcome outcome = copy_done(job);
  if (outcome.fate == Fate::skipped) {
    skips_.push_back(std::move(outcome.skip));
    return {};
  }
  if (outcome.fate != Fate::moved) drop_copies();
  return outcome;
}

// Settles the copies under way, then commits the batch: `moved` when both
// went through, else the stop or failure.
BundleOutcome Mover::complete_copies() {
  if (BundleOutcome settled = settle_copies(); settled.fate != Fate::moved) return settled;
  if (stopped_) return BundleOutcome{Fate::stopped};
  return BundleOutcome::of(commit_batch());
}

// Waits for the copies under way and drops them; their sources stay.
void Mover::drop_copies() {
  copies_.wait_all();
  CopyJob job;
  while (copies_.collect(&job)) {
    batch_space_ -= std::min(batch_space_, space_taken(job.before.size));
    platform::discard_temporary(job.temp);
  }
}

BundleOutcome Mover::resume_bundle(const std::string& name, std::uint64_t* size) {
  BundleOutcome outcome = resume_cut_short(name, size);
  // What the run cut short logged of it is no longer needed.
  deliveries_.settled(name);
  return outcome;
}

BundleOutcome Mover::resume_cut_short(const std::string& name, std::uint64_t* size) {
  *size = 0;
  const std::vector<std::string> taken = destination_.taken_names(name);
  if (taken.empty()) return BundleOutcome{Fate::no_bundle};
  platform::File source;
  platform::Status status;
  // A source that cannot be opened is the quota's turn to report.
  if (open_source(source_dir_, name, &source, &status) != 0) return BundleOutcome{Fate::no_bundle};
  WaitingCopy waiting = destination_.find_waiting_copy(name, status, taken);
  if (waiting.kind == Waiting::none || waiting.kind == Waiting::other)
    return BundleOutcome{Fate::no_bundle};
  asked_ = true;
  events_.moving(name);
  BundleOutcome completed = complete_waiting(name, status, waiting);
  if (completed.fate == Fate::moved) *size = status.size;
  return completed;
}

BundleOutcome Mover::move_bundle(const std::string& name, const platform::Status* found) {
  asked_ = true;
  events_.moving(name);

  if (same_drive_) {
    // Copies taken before are completed first, so the log keeps the order.
    if (BundleOutcome earlier = complete_copies(); earlier.fate != Fate::moved) return earlier;
    // Only a plain file is renamed: a link or FIFO put under the bundle's
    // name after it was found goes to the copy, which refuses it. The
    // caller's look, just before, is that check.
    platform::Status entry;
    if (found != nullptr)
      entry = *found;
    else if (platform::entry_status(source_dir_, name, &entry) != 0)
      entry = {};
    if (entry.kind == EntryKind::regular)
      if (std::optional<BundleOutcome> moved = rename_bundle(name, entry))
        return told_in_turn(std::move(*moved));
  }

  BundleOutcome taken = take_copy(name, found != nullptr ? found->size : 0);
  if (taken.fate == Fate::failed) {
    // What was taken before is completed first; the failure is the one to
    // report.
    if (BundleOutcome earlier = complete_copies(); earlier.fate == Fate::failed) return earlier;
  }
  return told_in_turn(std::move(taken));
}

// A bundle that did not move is told after the renames before it: their
// lines go first.
BundleOutcome Mover::told_in_turn(BundleOutcome outcome) {
  if (outcome.fate == Fate::moved || outcome.fate == Fate::failed) return outcome;
  if (Outcome unlogged = end_group()) return failed(std::move(*unlogged));
  return outcome;
}

Outcome Mover::commit_moves() {
  if (Outcome unlogged = end_group()) return unlogged;
  BundleOutcome done = complete_copies();
  // Stopped: the driver sees the stop and drops the batch.
  if (done.fate == Fate::failed) return std::move(done.failure);
  return std::nullopt;
}

// No copy is being written once this returns.
void Mover::drop_moves() {
  drop_copies();
  abandon_batch(0);
  // The renames made stay: their lines go in, or the next run adds them.
  if (!end_group()) deliveries_.close();
}

Outcome Mover::finish_moves() {
  events_.long_step();  // the flushes may take a while
  Outcome failure = commit_moves();
  if (!deliveries_.in_group()) deliveries_.close();
  // Not reported, as for any directory flush after the fact: every copy and
  // its name were flushed before its source was deleted. A run that took no
  // bundle and logged nothing changed neither directory but for its probe
  // and lock files, which need not outlast it: nothing to flush.
  if (asked_ || log_.written) {
    (void)platform::flush_directory(dest_dir_);
    (void)platform::flush_directory(source_dir_);
  }
  Outcome log_flushed = flush_log(log_);
  return failure ? failure : log_flushed;
}

}  // namespace transfer
