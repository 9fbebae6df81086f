// Directory paths of the run: each ends in the separator, so that a file name
// or a mask is appended directly.
#pragma once

#include <string>

namespace transfer {

// Appends the host's separator unless the text already ends a directory
// (platform::ends_directory). A drive's colon does not: "C:" is the root of
// drive C, the same for a scheduled run as for a batch file that changed
// directory.
void add_backslash(std::string& directory);

// A directory argument made ready for joining: "" stands for the current
// directory.
std::string prepare_directory(const std::string& argument);

}  // namespace transfer
