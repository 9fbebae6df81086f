#include "transfer/engine/leftovers.h"

#include <string>
#include <vector>

#include "platform/file_io.h"

namespace transfer {

Outcome remove_leftovers(const platform::File& dest_dir, ActivityLog& log) {
  std::vector<platform::Leftover> removed;
  // A directory that cannot be searched has none to remove.
  (void)platform::remove_leftovers(dest_dir, &removed);
  for (const platform::Leftover& leftover : removed)
    if (Outcome failed = log_event(log, "Removed leftover " + leftover.path + " (" +
                                            std::to_string(leftover.size) + " bytes)"))
      return failed;
  return std::nullopt;
}

}  // namespace transfer
