/*
 * Joins a directory and a name, adding the host's separator only where needed.
 */
#include "platform/path.h"

namespace platform {

std::string join(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  return ends_directory(directory.back()) ? directory + name : directory + separator() + name;
}

}  // namespace platform
