// What a run says, once, when the read leases cannot guard its bundles
// against a writer that still holds one open.
#pragma once

#include "platform/file.h"
#include "platform/file_io.h"
#include "transfer/engine/events.h"

namespace transfer {

// Told for the first bundle leased in `source_dir`, whose answer was
// `lease`: a note when no lease can be had (not the bundles' owner, a
// filesystem without leases) or when the filesystem grants leases that miss
// writers through other views; nothing where leases see every writer. The
// run and the dry run say the same.
void tell_lease(platform::Lease lease, const platform::File& source_dir, Events& events);

}  // namespace transfer
