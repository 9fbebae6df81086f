/*
 * Turns one lease answer into at most one note. Saying it once per run is left to the callers,
 * which keep their own flag.
 */
#include "transfer/engine/lease_note.h"

#include <string>

namespace transfer {

void tell_lease(platform::Lease lease, const platform::File& source_dir, Events& events) {
  if (lease == platform::Lease::refused) {
    events.note("no read lease on the bundles in " + source_dir.path() +
                " (not their owner): a writer that still holds one is not seen");
    return;
  }
  if (lease == platform::Lease::unsupported) {
    events.note("no read lease on the bundles in " + source_dir.path() +
                " (the filesystem grants none): a writer that still holds one is not seen");
    return;
  }
  bool sees = true;
  std::string filesystem;
  // Reached when a lease was granted. If the filesystem cannot be asked, nothing is said, as there
  // is no answer to report.
  if (platform::lease_sees_every_writer(source_dir, &sees, &filesystem) == 0 && !sees)
    events.note("leases on " + filesystem + " (" + source_dir.path() +
                ") miss writers through other views of it");
}

}  // namespace transfer
