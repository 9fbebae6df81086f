// The rules of the selection that the command line asks for.
#pragma once

#include "platform/file.h"
#include "transfer/cli/options.h"
#include "transfer/engine/selection.h"

namespace transfer {

// The rules the command line asks for, the time taken as now.
SelectionRules rules_of(const Options& options, const platform::File& dest_dir);

}  // namespace transfer
