// The selection of one run: the inbound read once, the planner's decisions
// carried out by an executor (the mover, or the dry run) whose outcomes go
// back to the planner, and each told to the events.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/file_io.h"
#include "transfer/engine/backlog.h"
#include "transfer/engine/events.h"
#include "transfer/engine/failure.h"
#include "transfer/engine/inbound.h"
#include "transfer/engine/planner.h"
#include "transfer/engine/survey.h"

namespace transfer {

struct SelectionResult {
  // Sizes of every bundle found, moved or left for the quota; a skipped
  // bundle's size does not count.
  std::uint64_t running_total = 0;
  int moved_count = 0;
  std::vector<Skip> skips;  // the bundles that could not be moved, in the order found
  Outcome failure;          // the move that ended the run, if any
  bool stopped = false;     // a signal asked the run to stop
  Backlog waiting;          // with top_up: the destination's bundles at the start
  // How long until every bundle kept to settle has (see the planner).
  std::uint64_t settle_wait_seconds = 0;

  std::uint64_t skipped_bytes() const;
};

// What carries the planner's decisions out.
class Executor {
 public:
  virtual ~Executor() = default;
  // Completes a move that a crash cut short (its copy already waits in the
  // destination): `moved`, with the bundle's size, or `no_bundle` when
  // nothing of it waits there.
  virtual BundleOutcome resume(const std::string& name, std::uint64_t* size) = 0;
  // `found` is what the inbound's reading saw of the bundle: a plain file
  // of that size. `no_bundle` when it turned out to be none after all,
  // `skipped` when the bundle cannot be moved in this run. A copy's `moved`
  // holds only once it is committed.
  virtual BundleOutcome move(const std::string& name, const platform::Status& found) = 0;
  // Commits what `move` took so far; the bundles of it that are skipped after
  // all, in the order taken, are added to `skipped`.
  virtual Outcome commit(std::vector<Skip>* skipped) = 0;
  // Before the first turn: the bundles in the order their turns come (both
  // outlive the turns), so that work can be written down ahead.
  virtual void turns(const InboundSnapshot& inbound, const std::vector<std::uint32_t>& order) {
    (void)inbound, (void)order;
  }
};

// Reads the source directory once. First every move a crash cut short is
// completed, whatever the limit: those bundles count as moved and their
// sizes go into the running total (with top_up, what waits in the
// destination is the running total, those copies among it). Then it hands
// every bundle that the quota takes to `move`, in the order of the masks
// and, within one mask, in the order the directory gives (or oldest first).
// A file a .tic in the source names, a name the strict rule refuses and a
// bundle that has not settled are told as kept and not counted. A bundle
// that cannot be moved is skipped (and told): its size does not count, the
// first-bundle rule passes to the next, and the run goes on. Before the
// quota leaves a bundle behind, what was taken is committed, so that a skip
// there frees its share of the limit. Stops at the first move that fails.
SelectionResult select_bundles(const platform::File& source_dir, std::uint64_t max_size,
                               const Survey& survey, Executor& executor,
                               Events& events = no_events(), const SelectionRules& rules = {});

// The same on an inbound already read, within `bounds`.
SelectionResult carry_out(const InboundSnapshot& inbound, const QuotaBounds& bounds,
                          Executor& executor, Events& events, const SelectionRules& rules);

}  // namespace transfer
