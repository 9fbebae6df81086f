// Chooses the bundles to move: weekday by weekday, Sunday first, until the
// running total of their sizes passes the limit; the first bundle always.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "platform/file_io.h"
#include "transfer/engine/backlog.h"
#include "transfer/engine/failure.h"
#include "transfer/engine/survey.h"
#include "transfer/rules/quota.h"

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

  std::uint64_t skipped_bytes() const;
};

// The choices of the command line that shape the selection.
struct SelectionRules {
  // The bundles waiting in `dest_dir` count into the running total before
  // the first bundle, and the first-bundle rule holds only when none waits.
  bool top_up = false;
  const platform::File* dest_dir = nullptr;  // needed with top_up
  bool oldest_first = false;  // by modification time, then name, whatever the weekday
  bool strict_names = false;  // only names of the strict form are bundles
  // A bundle whose status changed less than this long before `now_ns` is
  // left for a later run: not counted, not moved.
  std::uint64_t settle_seconds = 0;
  std::int64_t now_ns = 0;
};

// What the selection hands each bundle to.
struct BundleMoves {
  // Completes a move that a crash cut short (its copy already waits in the
  // destination): `moved`, with the bundle's size, or `no_bundle` when
  // nothing of it waits there.
  std::function<BundleOutcome(const std::string& name, std::uint64_t* size)> resume;
  // `found` is what the selection saw of the bundle just before: a plain
  // file of that size. `no_bundle` when it turned out to be none after all.
  // `skipped` when the bundle cannot be moved in this run. A copy's `moved`
  // holds only once it is committed.
  std::function<BundleOutcome(const std::string& name, const platform::Status& found)> move;
  // Told of each bundle the quota keeps in the source, and why; may be empty.
  std::function<void(const std::string& name, const platform::Status& found, Verdict why)> keep;
  // Commits what `move` took so far; the bundles of it that are skipped after
  // all, in the order taken, are added to `skipped`. May be empty.
  std::function<Outcome(std::vector<Skip>* skipped)> commit;
};

// Reads the source directory once. First every move a crash cut short is
// completed, whatever the limit: those bundles count as moved and their
// sizes go into the running total (with top_up, what waits in the
// destination is the running total, those copies among it). Then it hands
// every bundle that the quota takes to `move`, in the order of the masks
// and, within one mask, in the order the directory gives (or oldest first).
// Each bundle is looked at (its size, and that it is still a plain file) as
// its turn comes; one that is gone by then, or is no plain file any more, is
// no bundle. A file a .tic in the source names, a name the strict rule
// refuses and a bundle that has not settled are told to `keep` and not
// counted. A bundle that cannot be moved is skipped: its size does not
// count, the first-bundle rule passes to the next, and the run goes on.
// Before the quota leaves a bundle behind, what was taken is committed, so
// that a skip there frees its share of the limit. Stops at the first move
// that fails.
SelectionResult select_bundles(const platform::File& source_dir, std::uint32_t max_size,
                               const Survey& survey, const BundleMoves& moves,
                               const SelectionRules& rules = {});

}  // namespace transfer
