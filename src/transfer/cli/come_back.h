// A run that left bundles only because they had not settled comes back for
// them once they have, when that is soon: a mailer that writes under the
// final name starts the run (through the path unit) as it begins a file,
// and its end, while the run still goes, starts no other. A file still
// being written when the run comes back has changed again: it comes back
// again, a few times at most.
#pragma once

#include <cstdint>
#include <optional>

#include "transfer/cli/summary.h"

namespace transfer {

// The longest a run waits to come back, and how often it comes back at
// most. Longer waits are the timer's.
inline constexpr std::uint64_t kComeBackSeconds = 60;
inline constexpr int kComeBackPasses = 5;

// The seconds to wait before one more pass, or none: only when some bundle
// was kept to settle, none for the limit, the room or the backlog (a pass
// again would find no room for it), and they all settle within
// kComeBackSeconds (`settle_wait_seconds`, 0 when that is not known).
std::optional<std::uint64_t> come_back_after(const Tally& tally, std::uint64_t settle_wait_seconds);

// The two passes as one run: what either moved or skipped, and what the
// second left.
Tally joined(const Tally& first, const Tally& second);

}  // namespace transfer
