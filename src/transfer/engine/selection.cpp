#include "transfer/engine/selection.h"

#include <algorithm>
#include <set>
#include <vector>

#include "platform/file_io.h"
#include "transfer/engine/tic_files.h"
#include "transfer/rules/bundle_filter.h"
#include "transfer/rules/oldest_first.h"
#include "transfer/rules/quota.h"
#include "transfer/rules/settle.h"
#include "transfer/rules/strict_names.h"

namespace transfer {
std::uint64_t SelectionResult::skipped_bytes() const {
  std::uint64_t bytes = 0;
  for (const Skip& skip : skips) bytes += skip.size;
  return bytes;
}

namespace {

// Whether the selection goes on after a bundle's outcome; a stop or a
// failure is kept in `result`, a skip too.
bool goes_on(BundleOutcome&& outcome, SelectionResult& result) {
  if (outcome.fate == Fate::stopped) result.stopped = true;
  if (outcome.fate == Fate::failed) result.failure = std::move(outcome.failure);
  if (outcome.fate == Fate::skipped) result.skips.push_back(std::move(outcome.skip));
  return outcome.fate != Fate::stopped && outcome.fate != Fate::failed;
}

// Commits what was taken; each bundle skipped there was counted as moved and
// is taken out of the count again. False on a failure, kept in `result`.
bool commit(const BundleMoves& moves, SelectionResult& result) {
  if (!moves.commit) return true;
  std::vector<Skip> skipped;
  Outcome failure = moves.commit(&skipped);
  for (Skip& skip : skipped) {
    result.running_total -= std::min(result.running_total, skip.size);
    --result.moved_count;
    result.skips.push_back(std::move(skip));
  }
  if (failure) result.failure = std::move(failure);
  return !result.failure;
}

}  // namespace

namespace {

// The bundles in the order they are taken: weekday by weekday in the
// directory's order, or oldest first (`names` is then put in that order; one
// gone before it could be looked at is left out, as its turn would find it
// gone anyway).
std::vector<const std::string*> order_of_turns(const platform::File& source_dir,
                                               std::vector<std::string>& names, bool oldest_first) {
  std::vector<const std::string*> order;
  if (oldest_first) {
    std::vector<FoundBundle> found;
    for (std::string& name : names) {
      platform::Status status;
      if (platform::entry_status(source_dir, name, &status) == 0)
        found.push_back({std::move(name), status.modified_ns});
    }
    sort_oldest_first(&found);
    names.clear();
    for (FoundBundle& bundle : found) names.push_back(std::move(bundle.name));
    for (const std::string& name : names) order.push_back(&name);
    return order;
  }
  std::array<std::vector<const std::string*>, day_masks.size()> by_day;
  for (const std::string& name : names)
    by_day[static_cast<std::size_t>(day_of_bundle(name))].push_back(&name);
  for (const auto& day : by_day) order.insert(order.end(), day.begin(), day.end());
  return order;
}

// Why a file the masks matched is not a bundle for this run, before the
// quota sees it; `take` when it is one.
Verdict not_for_this_run(const std::string& name, const platform::Status& found,
                         const AnnouncedFiles& announced, const SelectionRules& rules) {
  if (announced.contains(name)) return Verdict::tic;
  if (rules.strict_names && !is_strict_bundle_name(name)) return Verdict::strict;
  if (!has_settled(found.changed_ns, rules.now_ns, rules.settle_seconds)) return Verdict::settle;
  return Verdict::take;
}

}  // namespace

SelectionResult select_bundles(const platform::File& source_dir, std::uint32_t max_size,
                               const Survey& survey, const BundleMoves& moves,
                               const SelectionRules& rules) {
  SelectionResult result;
  std::vector<std::string> listed, names, tics;
  // A directory that cannot be searched holds no bundle. One reading gives
  // the bundles and the .tic files.
  const auto wanted = [](std::string_view name) {
    return is_bundle_name(name) || is_tic_name(name);
  };
  if (platform::list_files(source_dir, wanted, &listed) != 0) return result;
  for (std::string& name : listed) (is_tic_name(name) ? tics : names).push_back(std::move(name));
  // A .tic that cannot be read names nothing; the file it announces is then
  // taken for a bundle, as without the rule.
  AnnouncedFiles announced;
  read_tic_files(source_dir, tics, &announced);
  const std::vector<const std::string*> order =
      order_of_turns(source_dir, names, rules.oldest_first);

  // A copy already waiting is mail the unpacker may take at any moment: its
  // move is finished before the quota can leave its source for a second
  // delivery. One skipped there is not tried again in this run.
  std::set<const std::string*> done_first;
  for (const std::string* name : order) {
    std::uint64_t size = 0;
    BundleOutcome resumed = moves.resume(*name, &size);
    const Fate fate = resumed.fate;
    if (!goes_on(std::move(resumed), result)) return result;
    if (fate == Fate::skipped) done_first.insert(name);
    if (fate != Fate::moved) continue;
    done_first.insert(name);
    result.running_total += size;
    ++result.moved_count;
  }

  // What waits in the destination fills the quota first; the copies just
  // completed wait there too, so it replaces their sizes.
  if (rules.top_up && rules.dest_dir != nullptr) {
    if (platform::Error e =
            measure_backlog(*rules.dest_dir, rules.strict_names, nullptr, &result.waiting)) {
      result.failure = Failure{"Unable to get into destination dir", e};
      return result;
    }
    result.running_total = result.waiting.bytes;
  }
  const std::uint64_t waiting_bytes = result.running_total;

  const auto judged = [&] {
    const bool first = result.moved_count == 0 && result.waiting.bundles == 0;
    Verdict verdict =
        judge_bundle(result.running_total, max_size, survey.same_drive, survey.dest_free, first);
    // Kept only because of what waits in the destination: it would have gone
    // without --top-up.
    if (verdict == Verdict::over_limit && rules.top_up &&
        judge_bundle(result.running_total - waiting_bytes, max_size, survey.same_drive,
                     survey.dest_free, result.moved_count == 0) == Verdict::take)
      verdict = Verdict::top_up;
    return verdict;
  };
  for (const std::string* name : order) {
    // Its source is gone, or, in a run that only tells, it is counted; or
    // it was skipped.
    if (done_first.contains(name)) continue;
    platform::Status bundle;
    if (platform::entry_status(source_dir, *name, &bundle) != 0 ||
        bundle.kind != platform::EntryKind::regular)
      continue;
    if (const Verdict left = not_for_this_run(*name, bundle, announced, rules);
        left != Verdict::take) {
      if (moves.keep) moves.keep(*name, bundle, left);
      continue;
    }
    result.running_total += bundle.size;
    Verdict verdict = judged();
    // A bundle taken earlier may yet be skipped at its commit, which frees
    // its share of the limit (or the first-bundle rule) for this one.
    if (verdict != Verdict::take) {
      if (!commit(moves, result)) return result;
      verdict = judged();
    }
    if (verdict != Verdict::take) {
      if (moves.keep) moves.keep(*name, bundle, verdict);
      continue;
    }
    BundleOutcome moved = moves.move(*name, bundle);
    const Fate fate = moved.fate;
    // The skips among the copies committed before this bundle come first.
    if ((fate == Fate::skipped || fate == Fate::failed) && !commit(moves, result)) return result;
    if (!goes_on(std::move(moved), result)) return result;
    if (fate == Fate::moved) {
      ++result.moved_count;
    } else {
      result.running_total -= bundle.size;  // no bundle after all, or skipped
    }
  }
  // The skips among the last copies count too.
  (void)commit(moves, result);
  return result;
}

}  // namespace transfer
