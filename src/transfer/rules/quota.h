// The one rule that decides which bundles go: the program's quota.
#pragma once

#include <cstdint>

namespace transfer {

// Why a bundle is kept back. The quota rule gives the first three; the
// selection keeps bundles back for its own reasons as well, told the same
// way.
enum class Verdict : std::uint8_t {
  take,
  over_limit,          // the running total passed the limit
  no_room,             // across filesystems, the limit does not fit the free space
  top_up,              // over the limit only because of what waits in the destination
  settle,              // changed too recently: perhaps still being written
  strict,              // a name of no bundle by the strict rule
  tic,                 // a file a .tic names, for the file tosser
  too_large_unpacked,  // its stated unpacked size exceeds the free space where it is unpacked
};
// Whether the bundle that brought the running total (sizes of every bundle
// found so far, moved or not, this one included) to `running_total` is
// moved (`take`), and else which bound keeps it back. The first bundle
// always is; any other only while the total stays within the limit and,
// across filesystems, while the limit itself fits into the destination's
// free space as surveyed at the start. Both bounds are inclusive.
Verdict judge_bundle(std::uint64_t running_total, std::uint64_t max_size, bool same_drive,
                     std::uint64_t dest_free, bool first_bundle);

}  // namespace transfer
