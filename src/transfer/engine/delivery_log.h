// The log lines of a run's deliveries, a group at a time. A group's bundles
// are written into the intent record before any of them is delivered: a
// renamed bundle's line follows its rename, several in one write; a copy's
// line is written before its source is deleted. Once the group's lines are
// in and its sources gone, the record is emptied. A kill anywhere in between
// leaves the next run the record, from which it adds exactly the lines that
// are missing and learns which copies already have theirs (complete_left):
// every delivered bundle gets one line, and none that was not delivered.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/file.h"
#include "transfer/engine/activity_log.h"
#include "transfer/engine/events.h"
#include "transfer/engine/failure.h"
#include "transfer/engine/intent_record.h"

namespace transfer {

// A rename whose line waits: the bundle stands in the destination and has
// left the source.
struct Delivery {
  std::string name;    // in the source
  std::string target;  // its name in the destination
  std::uint64_t size = 0;
};

class DeliveryLog {
 public:
  // The directories are open, end in the separator and outlive this, as do
  // the log and the events.
  DeliveryLog(const platform::File& source_dir, const platform::File& dest_dir, ActivityLog& log,
              Events& events);

  // Adds the lines a run cut short left out; once, before the first group.
  // A copy it logged and whose source it had yet to delete is remembered,
  // so that its completion adds no second line (logged_before), until its
  // turn is over (settled).
  [[nodiscard]] Outcome complete_left();
  bool logged_before(const std::string& target) const;
  void settled(const std::string& name);

  // Writes a group down; none of its bundles may leave the source before.
  // The group before must have ended.
  [[nodiscard]] Outcome begin(std::vector<Intent> intents);
  bool in_group() const { return open_; }
  // Whether `name` is one of the open group's bundles still to come.
  bool expects(std::string_view name);
  // A bundle of the group delivered: its line waits.
  void delivered(Delivery delivery) { waiting_.push_back(std::move(delivery)); }
  std::size_t waiting() const { return waiting_.size(); }

  // Writes the waiting lines in one write, tells each bundle moved, and ends
  // the group: the record is emptied. Where the lines cannot be written, the
  // failure, with their renames left in `unlogged` to be undone.
  [[nodiscard]] Outcome end(std::vector<Delivery>* unlogged);
  // After end() failed: whether every delivery in `unlogged` was undone,
  // and the record can be emptied.
  void undone(bool all);
  // At the end of a run: the record goes, unless it still carries a copy
  // logged before whose turn never came.
  void close() {
    if (!open_ && carried_.intents.empty()) record_.remove();
  }

  // The line of a delivery under `target`.
  std::string moved_line(const std::string& target) const;

 private:
  [[nodiscard]] platform::Error lines_since(const IntentGroup& group,
                                            std::vector<std::string>* lines) const;
  using LoggedSince = std::unordered_map<std::string, std::size_t>;
  std::string missing_line(const IntentGroup& group, const platform::File& dest,
                           const Intent& intent, const LoggedSince& logged);

  const platform::File& source_dir_;
  const platform::File& dest_dir_;
  ActivityLog& log_;
  Events& events_;
  IntentRecord record_;
  bool open_ = false;
  std::vector<Intent> group_;  // the open group's bundles
  std::size_t next_ = 0;       // the first of them not yet met
  std::vector<Delivery> waiting_;
  // What a run cut short left to settle: its group with only the copies
  // logged before, and their lines.
  IntentGroup carried_;
  std::vector<std::string> carried_lines_;
  std::string log_path_;  // absolute, once asked
};

}  // namespace transfer
