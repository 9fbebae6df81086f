/*
 * Looks at each other delivery name afresh and reads contents only where a plain file of the right
 * size stands.
 */
#include "transfer/engine/taken_elsewhere.h"

#include "platform/file_io.h"
#include "transfer/engine/same_content.h"
#include "transfer/rules/bundle_names.h"

namespace transfer {

bool identical_copy_elsewhere(const platform::File& dest_dir, const std::string& bundle,
                              const std::string& ours, std::uint64_t size) {
  // Looked at afresh: the other run's names are not in this run's listing.
  for (const std::string& name : delivery_names(bundle)) {
    // Our own copy would match itself and pass for another run's.
    if (name == ours) continue;
    platform::Status there;
    if (platform::entry_status(dest_dir, name, &there) != 0 ||
        there.kind != platform::EntryKind::regular || there.size != size)
      continue;
    // Opened anew for each name, since a comparison leaves `mine` further on than its start.
    platform::File theirs, mine;
    if (platform::open_copy(dest_dir, name, &theirs) != 0 ||
        platform::open_copy(dest_dir, ours, &mine) != 0)
      continue;
    bool same = false;
    if (same_content(theirs, mine, &same) == 0 && same) return true;
  }
  return false;
}

}  // namespace transfer
