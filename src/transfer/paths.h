// Directory paths of the run: each ends in the separator, so that a file name
// or a mask is appended directly.
#pragma once

#include <string>

namespace transfer {

#ifdef _WIN32
inline constexpr char kSeparator = '\\';
#else
inline constexpr char kSeparator = '/';
#endif

// Appends the separator unless the text already ends in it. On Windows a
// '/' ends a directory too; a drive's colon does not: "C:" is the root of
// drive C, the same for a scheduled run as for a batch file that changed
// directory.
void add_backslash(std::string& directory);

// A directory argument made ready for joining: "" stands for the current
// directory.
std::string prepare_directory(const std::string& argument);

}  // namespace transfer
