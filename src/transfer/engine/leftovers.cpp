#include "transfer/engine/leftovers.h"

#include <string>
#include <vector>

#include "platform/file_io.h"

namespace transfer {
namespace {

// Tells and logs each of `removed`; only a log line that cannot be written
// fails.
Outcome tell_removed(const std::vector<platform::Leftover>& removed, ActivityLog& log,
                     Events& events) {
  for (const platform::Leftover& leftover : removed) {
    events.leftover(leftover.path, leftover.size);
    if (Outcome failed = log_event(log, "Removed leftover " + leftover.path + " (" +
                                            std::to_string(leftover.size) + " bytes)"))
      return failed;
  }
  return std::nullopt;
}

void tell_found(const std::vector<platform::Leftover>& found, Events& events) {
  for (const platform::Leftover& leftover : found) events.leftover(leftover.path, leftover.size);
}

}  // namespace

Outcome remove_leftovers(const platform::File& dest_dir, ActivityLog& log, Events& events) {
  std::vector<platform::Leftover> removed;
  // A directory that cannot be searched has none to remove.
  (void)platform::remove_leftovers(dest_dir, &removed);
  return tell_removed(removed, log, events);
}

void find_leftovers(const platform::File& dest_dir, Events& events) {
  std::vector<platform::Leftover> found;
  (void)platform::find_leftovers(dest_dir, &found);
  tell_found(found, events);
}

Outcome remove_leftovers_of(const std::string& path, ActivityLog& log, Events& events) {
  std::vector<platform::Leftover> removed;
  // The file's own write at the run's end says what is wrong with its
  // directory.
  (void)platform::remove_leftovers_of(path, &removed);
  return tell_removed(removed, log, events);
}

void find_leftovers_of(const std::string& path, Events& events) {
  std::vector<platform::Leftover> found;
  (void)platform::find_leftovers_of(path, &found);
  tell_found(found, events);
}

}  // namespace transfer
