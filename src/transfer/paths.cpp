#include "transfer/paths.h"

namespace transfer {

void add_backslash(std::string& directory) {
  if (directory.empty() || directory.back() != kSeparator) directory.push_back(kSeparator);
}

std::string prepare_directory(const std::string& argument) {
  std::string directory = argument.empty() ? std::string(".") : argument;
  add_backslash(directory);
  return directory;
}

}  // namespace transfer
