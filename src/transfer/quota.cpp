/*
 * Decides whether a bundle is taken; the first one passes whatever its size or the free space.
 */
#include "transfer/quota.h"

namespace transfer {

bool takes_bundle(std::uint64_t running_total, std::uint32_t max_size, bool same_drive,
                  std::uint64_t dest_free, bool first_bundle) {
  if (first_bundle) return true;
  return running_total <= max_size && (same_drive || max_size <= dest_free);
}

}  // namespace transfer
