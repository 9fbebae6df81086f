/*
 * Answers what becomes of each bundle, either through a Mover or through a rehearsal that only
 * reads both directories and reports to `events_`. The mover side looks for a stop request and
 * then forwards the call. The dry side asks in a fixed order: is a writer still on the file, what
 * stands under the bundle's taken names, is the archive whole, and which name is free. The first
 * question that settles the matter ends the turn. Names it would use are given to `destination_`,
 * which thus carries state from one bundle to the next.
 */
#include "transfer/engine/executors.h"

#include <cerrno>
#include <utility>

#include "platform/signals.h"
#include "transfer/engine/archive_look.h"
#include "transfer/engine/lease_note.h"

namespace transfer {
namespace {

constexpr const char* kDestTaken = "Unable to Open Destination File";

}  // namespace

BundleOutcome MoverExecutor::resume(const std::string& name, std::uint64_t* size) {
  if (platform::stop_requested()) return BundleOutcome{Fate::stopped};
  return mover_.resume_bundle(name, size);
}

BundleOutcome MoverExecutor::move(const std::string& name, const platform::Status& found) {
  // Looked at before the mover is called, so a bundle met after a stop is neither renamed nor
  // copied.
  if (platform::stop_requested()) return BundleOutcome{Fate::stopped};
  return mover_.move_bundle(name, &found);
}

Outcome MoverExecutor::commit(std::vector<Skip>* skipped) {
  Outcome failure = mover_.commit_moves();
  // Taken after commit_moves, because the commit itself can add skips: a source that changed, or a
  // deletion refused. They are handed over even when the commit failed.
  for (Skip& skip : mover_.take_skips()) skipped->push_back(std::move(skip));
  return failure;
}

DryRunExecutor::DryRunExecutor(const platform::File& source_dir, const platform::File& dest_dir,
                               Events& events)
    : source_dir_(source_dir),
      dest_dir_(dest_dir),
      events_(events),
      destination_(source_dir, dest_dir) {}

// As Mover::resume_bundle finds it.
BundleOutcome DryRunExecutor::resume(const std::string& name, std::uint64_t* size) {
  if (platform::stop_requested()) return BundleOutcome{Fate::stopped};
  *size = 0;
  // The taken names are asked first, so a bundle with none costs no opening of its source.
  const std::vector<std::string> taken = destination_.taken_names(name);
  if (taken.empty()) return BundleOutcome{Fate::no_bundle};
  platform::File source;
  platform::Status status;
  if (open_source(source_dir_, name, &source, &status) != 0) return BundleOutcome{Fate::no_bundle};
  const WaitingCopy waiting = destination_.find_waiting_copy(name, status, taken);
  // A file of another kind under the name is not decided here; at_turn judges it when the bundle's
  // own turn comes.
  if (waiting.kind == Waiting::none || waiting.kind == Waiting::other)
    return BundleOutcome{Fate::no_bundle};
  events_.resumed(name, status.size, dest_dir_.path() + waiting.name);
  *size = status.size;
  return {};
}

BundleOutcome DryRunExecutor::no_free_name(const std::string& name, std::uint64_t size) const {
  // The name shown is the bundle's own, not the last one tried. No system call failed here, so
  // EEXIST is set by hand.
  return BundleOutcome{Skip{name,
                            size,
                            SkipReason::no_free_name,
                            {kDestTaken + (" " + dest_dir_.path() + name), EEXIST}}};
}

// As Mover::resume_at_turn finds it; empty when the bundle goes under a
// free name.
std::optional<BundleOutcome> DryRunExecutor::at_turn(const std::string& name) {
  const std::vector<std::string> taken = destination_.taken_names(name);
  if (taken.empty()) return std::nullopt;
  platform::File source;
  platform::Status status;
  if (open_source(source_dir_, name, &source, &status) != 0) return std::nullopt;
  const WaitingCopy waiting = destination_.find_waiting_copy(name, status, taken);
  switch (destination_.judge_turn(waiting)) {
    case TurnFinding::complete:
      events_.resumed(name, status.size, dest_dir_.path() + waiting.name);
      // A default outcome means moved. As the optional is not empty, move() stops here and gives
      // out no second name.
      return BundleOutcome{};
    case TurnFinding::unreachable:
      // `waiting.error` may be 0, and a failure reported with 0 would carry no system text, so
      // EEXIST stands in.
      return BundleOutcome{Fate::failed,
                           {kDestTaken + (" " + dest_dir_.path() + waiting.name),
                            waiting.error != 0 ? waiting.error : EEXIST}};
    case TurnFinding::linked_there:
      return no_free_name(name, status.size);
    case TurnFinding::free:
      break;
  }
  return std::nullopt;
}

// As Mover::verified finds it, every damaged bundle told.
std::optional<BundleOutcome> DryRunExecutor::damaged(const std::string& name) {
  platform::File source;
  platform::Status status;
  if (open_source(source_dir_, name, &source, &status) != 0) return std::nullopt;
  const Check check = check_bundle(source, name, status);
  // A reference into `check`, which must therefore live until the last message is built.
  const std::string& reason = check.listing.verdict.reason;
  const std::string path = source_dir_.path() + name;
  // Asked before damage: this skip carries the errno of the read, while a damaged archive has none
  // and leaves it 0.
  if (check.unreadable())
    return BundleOutcome{Skip{name,
                              status.size,
                              SkipReason::unreadable,
                              {"Unable to read " + path + " (" + reason + ")", check.error}}};
  if (check.damaged())
    return BundleOutcome{Skip{
        name, status.size, SkipReason::damaged, {"quotamov: Damaged " + path + ": " + reason}}};
  // An archive that could not be judged is noted but not skipped: the empty result lets move() go
  // on to a free name.
  if (check.listing.verdict.condition == archive::Condition::not_checked)
    events_.noted(name, "not verified: " + reason);
  return std::nullopt;
}

BundleOutcome DryRunExecutor::move(const std::string& name, const platform::Status& found) {
  if (platform::stop_requested()) return BundleOutcome{Fate::stopped};
  // As the run's read lease finds it.
  {
    // The block ends the life of `source`, and its lease with it, before at_turn and damaged open
    // the same bundle again.
    platform::File source;
    platform::Lease lease = platform::Lease::unsupported;
    if (platform::open_leased_bundle(source_dir_, name, &source, &lease) == 0) {
      // Returned before the note, so a bundle held open does not use up the one telling of the
      // lease.
      if (lease == platform::Lease::writer_open) return BundleOutcome{Fate::held_open};
      if (!lease_told_) tell_lease(lease, source_dir_, events_);
      lease_told_ = true;
    }
  }
  // Comes before the archive check: a bundle whose earlier move would be completed is not verified
  // again.
  if (std::optional<BundleOutcome> found_there = at_turn(name)) return std::move(*found_there);
  if (verify_)
    if (std::optional<BundleOutcome> skip = damaged(name)) return std::move(*skip);
  const std::optional<std::string> free = destination_.free_name(name);
  if (!free) return no_free_name(name, found.size);
  // Given although nothing is created, so that the destination counts the name when a later bundle
  // asks for a free one.
  destination_.give(*free);
  events_.moved(name, found.size, dest_dir_.path() + *free);
  return {};
}

Outcome DryRunExecutor::commit(std::vector<Skip>* skipped) {
  (void)skipped;
  // Nothing is batched in a dry run: move() has already told or returned each result.
  return std::nullopt;
}

}  // namespace transfer
