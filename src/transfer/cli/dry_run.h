// A run that decides everything and changes nothing: no lock, no probe
// file, no screen, no log, no flag or metrics file. Its decisions are those
// of a real run (the same planner, the same look at the destination),
// printed on standard output as transfer/cli/event_lines.h shows: a
// "leftover" line for each hidden temporary a dead run left in the
// destination (a real run removes them), then one line per bundle, then
// "limit <bytes>" with the limit as read.
#pragma once

#include <cstdint>
#include <string>

#include "transfer/cli/options.h"
#include "transfer/engine/events.h"

namespace transfer {

// The directories are prepared (they end in the separator). Returns the exit
// code: 0, or 1 with the failure's message on standard error. `also` hears
// of every event as well.
int dry_run(const std::string& source_dir, const std::string& dest_dir, std::uint64_t max_size,
            const Options& options, Events& also = no_events());

}  // namespace transfer
