// How the host writes a path: the one place that knows its separator.
#pragma once

#include <string>

namespace platform {

// The separator the program writes: '/' on Linux, '\' on Windows.
char separator();

// Whether a path that ends in `c` names a directory's inside already, so
// that a name is appended to it directly: the separator; on Windows also
// '/'. A drive's colon does not: "C:" is made "C:\", the drive's root.
bool ends_directory(char c);

// `directory` and `name` with one separator between them; an empty
// directory gives `name`.
std::string join(const std::string& directory, const std::string& name);

}  // namespace platform
