/*
 * Decides from one pass's tally whether another should follow, and merges the tallies of two
 * passes.
 */
#include "transfer/cli/come_back.h"

namespace transfer {

std::optional<std::uint64_t> come_back_after(const Tally& tally,
                                             std::uint64_t settle_wait_seconds) {
  if (tally.kept_for_settle == 0 || tally.failed != 0) return std::nullopt;
  if (tally.kept_for_quota + tally.kept_for_room + tally.kept_for_top_up != 0) return std::nullopt;
  if (settle_wait_seconds == 0 || settle_wait_seconds > kComeBackSeconds) return std::nullopt;
  return settle_wait_seconds;
}

Tally joined(const Tally& first, const Tally& second) {
  // Kept and failed counts come from the second pass alone, so a bundle kept first and moved later
  // is not counted as both.
  Tally both = second;
  both.moved_bundles += first.moved_bundles;
  both.moved_bytes += first.moved_bytes;
  both.skipped += first.skipped;
  return both;
}

}  // namespace transfer
