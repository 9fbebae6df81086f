// Whether two open files hold the same bytes.
#pragma once

#include "platform/file.h"
#include "platform/file_io.h"

namespace transfer {

// Byte for byte the same content; both files are read from where they stand
// (their start, when just opened).
[[nodiscard]] platform::Error same_content(const platform::File& a, const platform::File& b,
                                           bool* same);

}  // namespace transfer
