/*
 * Tells whether two open directories are one, first by the identities in their status, and for a
 * host whose identities prove nothing, by a file made in one and looked for in the other.
 */
#include "transfer/engine/same_directory.h"

#include "platform/file_io.h"
#include "platform/host.h"
#include "transfer/engine/destination.h"

namespace transfer {

Sameness same_directory(const platform::File& a, const platform::File& b) {
  platform::Status one, other;
  if (platform::file_status(a, &one) != 0 || platform::file_status(b, &other) != 0)
    return Sameness::different;
  // Differing identities settle it on any host; only equal ones need the host's word.
  if (!same_file(one, other)) return Sameness::different;
  return platform::directory_identities_trusted() ? Sameness::same : Sameness::cannot_tell;
}

bool found_in_both(const platform::File& a, const platform::File& b,
                   const std::string& probe_name) {
  if (platform::touch_file(a.path() + probe_name) != 0) return false;
  platform::Status there;
  const bool found = platform::entry_status(b, probe_name, &there) == 0 &&
                     there.kind == platform::EntryKind::regular;
  (void)platform::remove_entry(a, probe_name);
  return found;
}

}  // namespace transfer
