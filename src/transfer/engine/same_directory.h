// Whether the source and the destination are one directory: given twice,
// or reached two ways (a link, a bind mount). No run can move anything
// then, and the sysop is told so before anything is tried.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file.h"

namespace transfer {

enum class Sameness : std::uint8_t {
  different,
  same,
  cannot_tell,  // the identities agree, but the host's are not to be trusted
};

// By the directories' identities. Directories that cannot be looked at are
// taken as different here: the probe and the moves find what is wrong.
Sameness same_directory(const platform::File& a, const platform::File& b);

// What the identities could not tell: a file made in `a` under `probe_name`
// is looked for in `b`, and removed again. False when it cannot be made.
bool found_in_both(const platform::File& a, const platform::File& b, const std::string& probe_name);

}  // namespace transfer
