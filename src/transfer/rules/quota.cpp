/*
 * Tests the bounds in a fixed order: the first bundle passes before either is looked at, and
 * over_limit wins when both fail.
 */
#include "transfer/rules/quota.h"

namespace transfer {

Verdict judge_bundle(std::uint64_t running_total, std::uint64_t max_size, bool same_drive,
                     std::uint64_t dest_free, bool first_bundle) {
  if (first_bundle) return Verdict::take;
  if (running_total > max_size) return Verdict::over_limit;
  if (!same_drive && max_size > dest_free) return Verdict::no_room;
  return Verdict::take;
}

}  // namespace transfer
