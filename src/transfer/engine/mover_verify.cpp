// The mover's check of --verify: a bundle is moved only when its archive is
// whole, as the archive readers find it through the open file the move then
// takes (transfer/engine/archive_look.h).
#include "transfer/engine/archive_look.h"
#include "transfer/engine/mover.h"

namespace transfer {

// Empty when the bundle is to move (whole, or of a kind not checked); else
// the bundle is skipped: damaged, logged and told the first time it is
// found so (and after each change), or unreadable, which is its source's
// fault as for a copy. What was taken before is completed first, so that
// the log keeps the order.
std::optional<BundleOutcome> Mover::verified(const std::string& name, const platform::File& source,
                                             const platform::Status& status) {
  const Check check = check_bundle(source, name, status);
  if (!check.damaged() && !check.unreadable()) {
    damage_record_->forget(name);
    if (check.listing.verdict.condition == archive::Condition::not_checked)
      events_.noted(name, "not verified: " + check.listing.verdict.reason);
    return std::nullopt;
  }
  if (BundleOutcome earlier = complete_copies(); earlier.fate != Fate::moved) return earlier;
  if (check.unreadable())
    return copy_failed(
        name, check.error, SkipReason::unreadable, status.size,
        "Unable to read " + source_path(name) + " (" + check.listing.verdict.reason + ")");
  const std::string line =
      "ERROR Damaged " + source_path(name) + ": " + check.listing.verdict.reason;
  const bool tell = damage_record_->first_time(name, status);
  if (tell)
    if (Outcome logged = log_event(log_, line))
      return BundleOutcome{Fate::failed, std::move(*logged)};
  Skip skip{name, status.size, SkipReason::damaged, {"quotamov: " + line.substr(6), 0}};
  skip.told = tell;
  return BundleOutcome{std::move(skip)};
}

}  // namespace transfer
