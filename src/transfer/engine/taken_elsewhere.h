// Whether another run, through another view of the same inbound, delivered a
// bundle this run copied too: its source is gone before this run deleted
// it, and an identical copy stands in the destination under another of the
// bundle's names.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file.h"

namespace transfer {

// True when `dest_dir` holds, under one of `bundle`'s delivery names other
// than `ours`, a plain file of `size` bytes with the bytes of the file under
// `ours`. A name that cannot be looked at or read proves nothing: false for
// it, and the copy under `ours` is kept (it may be the only one).
bool identical_copy_elsewhere(const platform::File& dest_dir, const std::string& bundle,
                              const std::string& ours, std::uint64_t size);

}  // namespace transfer
