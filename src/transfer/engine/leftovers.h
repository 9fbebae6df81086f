// The hidden temporaries that a run which died (killed, or a power cut) left
// in the unpacking directory, where the filesystem has no unnamed files, and
// beside the files it replaces whole (the metrics, the record of damaged
// bundles).
#pragma once

#include <string>

#include "platform/file.h"
#include "transfer/engine/activity_log.h"
#include "transfer/engine/events.h"
#include "transfer/engine/failure.h"

namespace transfer {

// Removes the ones no running program holds, each with a log line
// "Removed leftover <path> (<n> bytes)", before the free space is asked, so
// that they are not counted against the run; each is told to `events`. A
// directory that cannot be searched is left as it is; only a log line that
// cannot be written fails.
[[nodiscard]] Outcome remove_leftovers(const platform::File& dest_dir, ActivityLog& log,
                                       Events& events = no_events());

// Tells `events` of each that remove_leftovers would remove, and removes
// nothing: for a dry run.
void find_leftovers(const platform::File& dest_dir, Events& events);

// The same for the temporaries through which an earlier run wrote the file
// at `path`, beside it, told and logged alike. A directory that cannot be
// searched is left as it is.
[[nodiscard]] Outcome remove_leftovers_of(const std::string& path, ActivityLog& log,
                                          Events& events = no_events());
void find_leftovers_of(const std::string& path, Events& events);

}  // namespace transfer
