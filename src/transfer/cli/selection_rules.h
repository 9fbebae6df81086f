// The rules of the selection that the command line asks for.
#pragma once

#include "platform/file.h"
#include "transfer/cli/options.h"
#include "transfer/engine/selection.h"

namespace transfer {

// The rules the command line asks for, the time taken as now. With
// --unpacked, the bundles of `source_dir` (and, with --top-up, those
// waiting in `dest_dir`) are weighed by their archives, and the free space
// where the tosser unpacks is read now. Both directories outlive the rules.
SelectionRules rules_of(const Options& options, const platform::File& source_dir,
                        const platform::File& dest_dir);

}  // namespace transfer
