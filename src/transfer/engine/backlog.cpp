/*
 * Lists the names that pass the bundle rule, then looks at each entry to count it, add its weight
 * and keep the earliest change time. A failed listing returns with the backlog already zeroed.
 */
#include "transfer/engine/backlog.h"

#include <string>
#include <vector>

#include "transfer/rules/bundle_filter.h"

namespace transfer {

platform::Error measure_backlog(const platform::File& dir, bool strict_names,
                                const AnnouncedFiles* not_bundles, Backlog* backlog, bool packets,
                                const BacklogWeigher* weigh) {
  *backlog = {};
  std::vector<std::string> names;
  const auto wanted = [strict_names, packets](std::string_view name) {
    return counts_as_bundle(name, strict_names, packets);
  };
  if (platform::Error e = platform::list_files(dir, wanted, &names)) return e;
  for (const std::string& name : names) {
    if (not_bundles != nullptr && not_bundles->contains(name)) continue;
    platform::Status status;
    // One gone meanwhile waits no more.
    if (platform::entry_status(dir, name, &status) != 0 ||
        status.kind != platform::EntryKind::regular)
      continue;
    // The first bundle counted sets the time outright, because the initial 0 would pass for the
    // oldest: changes at 50 and then 30 give 30.
    if (backlog->bundles == 0 || status.changed_ns < backlog->oldest_changed_ns)
      backlog->oldest_changed_ns = status.changed_ns;
    ++backlog->bundles;
    // Both a null pointer and an empty function fall back to the file size.
    backlog->bytes += weigh != nullptr && *weigh ? (*weigh)(name, status) : status.size;
  }
  return 0;
}

}  // namespace transfer
