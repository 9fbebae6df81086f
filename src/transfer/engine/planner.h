// Decides, bundle by bundle, what a run does with the inbound it read: the
// order, the rules that keep a bundle for a later run (a .tic names it, the
// strict names, settling), the quota with its first-bundle rule, the
// backlog of --top-up and the room across filesystems. It reads and writes
// nothing: whoever carries the decisions out (the mover, or the dry run)
// tells it what came of each.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "transfer/engine/backlog.h"
#include "transfer/engine/failure.h"
#include "transfer/engine/inbound.h"
#include "transfer/rules/quota.h"

namespace transfer {

// What a bundle counts toward the limit with --unpacked.
struct Weight {
  std::uint64_t bytes = 0;  // its members' stated sizes, or its file size where not read
  bool stated = false;      // whether `bytes` is what its archive's directory states
  std::string note;         // why not, where not
};
// Asked of a bundle (its name and what the inbound saw of it) at its turn.
using Weigher = std::function<Weight(std::string_view name, const InboundEntry& entry)>;

// The choices of the command line that shape the selection.
struct SelectionRules {
  // The bundles waiting in `dest_dir` count into the running total before
  // the first bundle, and the first-bundle rule holds only when none waits.
  bool top_up = false;
  const platform::File* dest_dir = nullptr;  // needed with top_up
  bool oldest_first = false;  // by modification time, then name, whatever the weekday
  bool strict_names = false;  // only names of the strict form are bundles (packets aside)
  bool packets = false;       // loose packets are taken as bundles are
  // A bundle whose status changed less than this long before `now_ns` is
  // left for a later run: not counted, not moved.
  std::uint64_t settle_seconds = 0;
  std::int64_t now_ns = 0;
  // --unpacked: each bundle counts by what `weigh` says instead of its file
  // size, and one whose stated size exceeds `unpack_free` (the free space
  // where it is unpacked) is kept, counting toward nothing.
  Weigher weigh;
  std::uint64_t unpack_free = UINT64_MAX;
  // With weigh and top_up: what a bundle waiting in the destination counts.
  BacklogWeigher weigh_waiting;
};

// The bounds of the quota: the limit, and across filesystems the room the
// survey found.
struct QuotaBounds {
  std::uint64_t max_size = 0;
  bool same_drive = false;
  std::uint64_t dest_free = 0;
};

// What to do at a bundle's turn.
enum class Step : std::uint8_t {
  pass,          // its move was completed (or skipped) before the quota
  keep,          // left in the source, for `why`
  commit_first,  // the quota keeps it unless a skip among what was taken frees room
  move,
};

struct Decision {
  Step step = Step::pass;
  Verdict why = Verdict::take;
  const Weight* weight = nullptr;  // with --unpacked, once the bundle is weighed
};

// What came of a bundle handed on to be moved.
enum class Feedback : std::uint8_t {
  taken,       // moved, or batched to be committed
  no_bundle,   // not the plain file found after all: it does not count
  skipped,     // it could not be moved in this run: its share is freed
  name_taken,  // every name it may have in the destination is taken: skipped
  held_open,   // a writer still holds it: left for a later run, its share freed
};

class Planner {
 public:
  Planner(const InboundSnapshot& inbound, const QuotaBounds& bounds, const SelectionRules& rules);

  // The bundles (indices into the snapshot's entries) in the order they are
  // taken: weekday by weekday in the directory's order and then the loose
  // packets in that order, or all oldest first.
  const std::vector<std::uint32_t>& order() const { return order_; }

  // Before the quota: every bundle's move that a crash cut short is
  // completed. One completed counts as moved, its size in the running
  // total; one skipped there is not tried again in this run.
  void resumed(std::uint32_t index, Fate fate, std::uint64_t size);
  // With top_up, what waits in the destination once those are completed is
  // the running total (the completed copies among it).
  void count_waiting(const Backlog& waiting);

  // At a bundle's turn. After `commit_first`, decide_again once what was
  // taken is committed.
  Decision decide(std::uint32_t index);
  Decision decide_again(std::uint32_t index);
  // What came of a bundle decided `move`.
  void feedback(std::uint32_t index, Feedback what);
  // A bundle taken earlier was skipped at its commit: its share of the limit
  // (and the first-bundle rule) is free again.
  void freed(std::uint64_t size);
  // The same for a bundle known by name: with --unpacked its share is what
  // it was weighed at.
  void freed(const std::string& name, std::uint64_t size);

  // Sizes of every bundle found, moved or left for the quota; a skipped
  // bundle's size does not count.
  std::uint64_t running_total() const { return running_total_; }
  int moved_count() const { return moved_count_; }
  const Backlog& waiting() const { return waiting_; }
  // The longest a bundle kept to settle has yet to wait, in seconds: 0 when
  // none was, or when one has a change time ahead of the clock (no wait is
  // known to settle it).
  std::uint64_t settle_wait_seconds() const { return settle_unknown_ ? 0 : settle_wait_seconds_; }

 private:
  Verdict rule_verdict(const InboundEntry& entry) const;
  Verdict quota_verdict() const;
  std::uint64_t counted(std::uint32_t index) const;
  void note_settle_wait(const InboundEntry& entry);

  const InboundSnapshot& inbound_;
  QuotaBounds bounds_;
  SelectionRules rules_;
  std::vector<std::uint32_t> order_;
  std::vector<bool> done_first_;  // by index: completed or skipped before the quota
  std::uint64_t running_total_ = 0;
  std::uint64_t waiting_bytes_ = 0;  // what the backlog put into the running total
  int moved_count_ = 0;
  Backlog waiting_;
  bool turns_started_ = false;
  // With --unpacked: the weight of the bundle at its turn, and what each
  // bundle taken was counted at, by name, until a skip at its commit frees it.
  Weight weight_;
  std::unordered_map<std::uint32_t, std::uint64_t> counted_;
  std::unordered_map<std::string, std::uint64_t> taken_;
  std::uint64_t settle_wait_seconds_ = 0;
  bool settle_unknown_ = false;
};

}  // namespace transfer
