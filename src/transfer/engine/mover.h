// Moves bundles from the source into the destination directory and logs each
// move: a rename within one filesystem, a copy and delete across them.
//
// A rename is atomic. It is kept only when the destination name then holds
// the plain file that was looked at. Renames are made in groups, each
// written down before (delivery_log.h); their lines go into the log
// together, and a rename whose line cannot be written goes back.
//
// Copies are committed in batches: each is written to an unnamed file in the
// destination, the batch is made durable, named, its directory flushed,
// written down (delivery_log.h), logged, and only then are the sources
// deleted. Where a copy stands at each step, and what a failure or a crash
// there leaves of it:
//
//   step                source  copy                   a failure       a crash
//   copied              whole   unnamed                drops the copy  drops it
//   batch flushed       whole   unnamed, durable       drops the copy  drops it
//   named, dir flushed  whole   named, durable         undoes it (*)   both places
//   logged              whole   named, durable, line   undoes it (*)   both places
//   source deleted      gone    named, durable, line   keeps it        keeps it
//
// A crash drops an unnamed copy with the process; where the destination has
// no unnamed files, the copy is a hidden file, which it leaves behind.
// (*) Undone: the name is removed again and that removal flushed. A failure
// completes the bundles before the failing one and undoes those after it.
// A bundle that cannot be moved (its source unreadable, changed, or
// undeletable; no room or no free name for it in the destination) is
// skipped: its copy alone is undone and logged as failed, and the others go
// on. Failures of the destination itself (an I/O error, a read-only
// filesystem) and of the log end the run.
// "Both places" is a move cut short: the next run finds the identical copy
// and completes it before the quota is applied. Just before a copy is named,
// and again just before its line and its source's deletion, the source's
// name must still hold the very file copied, unchanged; else the copy is
// undone as for a bundle that grew while it was copied. The line is written,
// not yet flushed, when the source goes: the log is flushed once per run.
// The record of what is under way tells the next run which of those moves
// already have their line.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file.h"
#include "platform/file_io.h"
#include "transfer/engine/activity_log.h"
#include "transfer/engine/batch.h"
#include "transfer/engine/copy_pool.h"
#include "transfer/engine/damage_record.h"
#include "transfer/engine/delivery_log.h"
#include "transfer/engine/destination.h"
#include "transfer/engine/error_class.h"
#include "transfer/engine/events.h"
#include "transfer/engine/failure.h"
#include "transfer/engine/inbound.h"

namespace transfer {

// The threads that copy a run's bundles across filesystems: as many as the
// host makes copies at once. One within a filesystem, where a copy is only
// the fallback of a rename.
unsigned copy_workers(bool same_drive);
// For tests: the runs from now on copy with this many threads (0: as above).
void set_copy_workers(unsigned workers);

// The moves of one run. The directories are open and end in the separator;
// the driver owns them and the log, which must outlive the mover.
class Mover {
 public:
  // With more than one of `workers`, copies are made on threads of their
  // own while the next bundles are taken; the moves, the skips and the log
  // are those of one worker given the same outcomes. `events` hears of each
  // move as it is tried, and of the steps that take a while.
  Mover(const platform::File& source_dir, const platform::File& dest_dir, bool same_drive,
        ActivityLog& log, unsigned workers = 1, Events& events = no_events());
  // Drops the copies still under way.
  ~Mover();
  Mover(const Mover&) = delete;
  Mover& operator=(const Mover&) = delete;

  // Adds the log lines of moves a run cut short made but did not log; once,
  // before the first bundle.
  [[nodiscard]] Outcome complete_log() { return deliveries_.complete_left(); }

  // The turns the selection is to take, in order: the renames of a group are
  // written down ahead from these (see delivery_log.h). Both outlive the
  // turns, and are read only during them; the inbound's names, lent to the
  // destination, are kept as long as it needs them.
  void expect_turns(const InboundSnapshot& inbound, const std::vector<std::uint32_t>& order) {
    inbound_ = &inbound;
    order_ = &order;
    turn_ = 0;
    destination_.lend_names(inbound.names_text(), order.size());
  }

  // Completes the move of a bundle that a crash cut short, whose copy already
  // stands in the destination: `moved`, with its size in `size`; `no_bundle`
  // when nothing of it waits there. Asked of every bundle before the quota.
  [[nodiscard]] BundleOutcome resume_bundle(const std::string& name, std::uint64_t* size);

  // Takes one bundle (its bare file name): tells it is moving, renames
  // it or copies it into the batch. On failure or skip everything before it
  // is completed and logged, and the bundle is whole in the source only.
  // `found`, where given, is what the caller saw of the bundle just before (a
  // plain file): on one filesystem it is renamed without looking again.
  [[nodiscard]] BundleOutcome move_bundle(const std::string& name,
                                          const platform::Status* found = nullptr);

  // Commits what is batched, so that each bundle taken so far is moved or
  // known to be skipped; the rest of the run goes on either way. Waits for
  // the copies under way; after a stop it commits nothing.
  [[nodiscard]] Outcome commit_moves();

  // The bundles that move_bundle took (`moved`) and whose commit then skipped
  // them, in the order found, since the last call.
  std::vector<Skip> take_skips() { return std::exchange(skips_, {}); }

  // With --verify: each bundle's archive is checked through the open file
  // that is then renamed or copied, and a damaged one is skipped (logged
  // and told where `record` has not told it yet). Set before the first move.
  void verify_with(DamageRecord& record) { damage_record_ = &record; }

  // Drops what is batched and not yet named, for a run stopped by a signal:
  // the copies vanish and their sources stay.
  void drop_moves();

  // Completes what is still batched and flushes the directories and the log:
  // once, after the last bundle of a run.
  [[nodiscard]] Outcome finish_moves();

 private:
  struct CommitStop {
    std::size_t complete = 0;          // the copies before this one are completed
    platform::Error error = 0;         // what stopped the copy at `complete`
    ErrorSite site = ErrorSite::copy;  // where it came from
    bool naming_refused = false;
    void at(std::size_t copy, platform::Error e, ErrorSite from = ErrorSite::copy) {
      complete = copy;
      error = e;
      site = from;
    }
  };
  std::string source_path(const std::string& name) const;
  std::string dest_path(const std::string& name) const;
  Outcome log_line(const std::string& message);
  BundleOutcome told_in_turn(BundleOutcome outcome);
  BundleOutcome resume_cut_short(const std::string& name, std::uint64_t* size);
  Outcome end_group();
  Outcome group_for(const std::string& name, const platform::Status& entry);
  std::vector<Intent> intents_from(const std::string& name, const platform::Status& entry);
  std::optional<BundleOutcome> renamed(const std::string& name, const std::string& target,
                                       std::uint64_t size);
  std::optional<BundleOutcome> resume_at_turn(const std::string& name,
                                              const platform::Status& status);
  platform::Error name_copy(BatchCopy& copy);
  ErrorClass naming_class(ErrorSite site, platform::Error error);
  platform::Error open_leased_source(const std::string& name, platform::File* file,
                                     platform::Status* status, bool* held_open);
  void tell_lease(platform::Lease lease);
  BundleOutcome complete_waiting(const std::string& name, const platform::Status& source_status,
                                 WaitingCopy& waiting);
  BundleOutcome complete_waiting_copy(const std::string& name,
                                      const platform::Status& source_status, WaitingCopy& waiting);
  // `gone`, where given, says whether the name holds nothing.
  platform::Error source_unchanged(const std::string& name, const platform::Status& copied,
                                   bool* gone = nullptr) const;
  platform::Error fits(std::uint64_t size);
  void unname(const std::string& name, const platform::File* file_in_it);
  BundleOutcome delete_source(const std::string& name, const std::string& copy_name,
                              const platform::File* file_in_dest, std::uint64_t size);
  BundleOutcome copy_failed(const std::string& name, platform::Error error,
                            std::optional<SkipReason> reason, std::uint64_t size,
                            std::string message = {});
  BundleOutcome no_free_name(const std::string& name, std::uint64_t size);
  BundleOutcome no_room(const std::string& name, const std::string& target, platform::Error e,
                        std::uint64_t size);
  BundleOutcome refused_copy(const std::string& name, const std::string& target, platform::Error e,
                             std::uint64_t size);
  void abandon_batch(std::size_t first);
  Outcome commit_batch();
  void flush_batch(CommitStop& stop);
  bool name_batch(CommitStop& stop);
  void flush_names(CommitStop& stop, bool any_named);
  bool taken_by_another(BatchCopy& copy);
  Outcome undo_skipped(BatchCopy& copy);
  Outcome delete_copied_source(BatchCopy& copy, std::string_view where);
  Outcome complete_batch(const CommitStop& stop);
  Outcome stopped_at(const CommitStop& stop);
  BundleOutcome copy_done(CopyJob& job);
  BundleOutcome settle_copies();
  BundleOutcome take_oldest_copy();
  BundleOutcome complete_copies();
  void drop_copies();
  std::optional<BundleOutcome> rename_bundle(const std::string& name,
                                             const platform::Status& entry);
  BundleOutcome take_copy(const std::string& name, std::uint64_t found_size);
  BundleOutcome hand_on(CopyJob job);
  std::optional<std::string> rename_to_free_name(const std::string& name);
  const InboundEntry* listed_turn(const std::string& name);
  void give(const std::string& target, const std::string& name);
  void look_again_per_group();
  BundleOutcome put_back(const std::string& name, const std::string& target, Outcome logged,
                         Fate why);
  std::optional<BundleOutcome> verified(const std::string& name, const platform::File& source,
                                        const platform::Status& status);

  const platform::File& source_dir_;
  const platform::File& dest_dir_;
  bool same_drive_;
  ActivityLog& log_;
  Events& events_;
  // Copies handed on and not yet taken into the batch, and whether one was
  // cut short by a stop (nothing is committed then).
  CopyPool copies_;
  // More than one: the copies (and the flushes file by file) run on threads
  // of their own.
  unsigned copy_workers_ = 1;
  bool stopped_ = false;
  Batch batch_;
  // The space the batch's copies (and those under way) take in the
  // destination, and its free space as read before the first of them (or
  // since, when that said there was no room): a filesystem need not show
  // the space of copies not yet flushed.
  std::uint64_t batch_space_ = 0;
  std::uint64_t batch_free_ = 0;
  std::vector<Skip> skips_;
  bool lease_told_ = false;  // what the leases can see, said once
  bool asked_ = false;       // a bundle was taken or completed: the end flushes
  // Renames since the destination was last listed, and how many go before
  // it is listed again (look_again_per_group).
  std::size_t renames_since_listing_ = 0;
  std::size_t rename_group_ = 0;
  // Whether the destination gives a copy a plain name, once asked.
  std::optional<bool> plain_name_taken_;
  // Its names, where a move cut short waits, the name a bundle goes under.
  Destination destination_;
  DamageRecord* damage_record_ = nullptr;  // with --verify
  // The log lines of the moves, a group at a time, and the turns to come
  // that a group of renames is written down from.
  DeliveryLog deliveries_;
  const InboundSnapshot* inbound_ = nullptr;
  const std::vector<std::uint32_t>* order_ = nullptr;
  std::size_t turn_ = 0;
  std::chrono::steady_clock::time_point group_started_;
};

}  // namespace transfer
