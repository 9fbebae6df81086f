#include "transfer/engine/leftovers.h"

#include <string>
#include <vector>

#include "platform/file_io.h"

namespace transfer {

Outcome remove_leftovers(const platform::File& dest_dir, ActivityLog& log, Events& events) {
  std::vector<platform::Leftover> removed;
  // A directory that cannot be searched has none to remove.
  (void)platform::remove_leftovers(dest_dir, &removed);
  for (const platform::Leftover& leftover : removed) {
    events.leftover(leftover.path, leftover.size);
    if (Outcome failed = log_event(log, "Removed leftover " + leftover.path + " (" +
                                            std::to_string(leftover.size) + " bytes)"))
      return failed;
  }
  return std::nullopt;
}

void find_leftovers(const platform::File& dest_dir, Events& events) {
  std::vector<platform::Leftover> found;
  (void)platform::find_leftovers(dest_dir, &found);
  for (const platform::Leftover& leftover : found) events.leftover(leftover.path, leftover.size);
}

}  // namespace transfer
