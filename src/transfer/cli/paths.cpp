/*
 * Readies directory text for joining; "" becomes "." before the separator is added, as
 * add_backslash alone would make it "/" on Linux.
 */
#include "transfer/cli/paths.h"

#include "platform/path.h"

namespace transfer {

void add_backslash(std::string& directory) {
  if (directory.empty() || !platform::ends_directory(directory.back()))
    directory.push_back(platform::separator());
}

std::string prepare_directory(const std::string& argument) {
  std::string directory = argument.empty() ? std::string(".") : argument;
  add_backslash(directory);
  return directory;
}

}  // namespace transfer
