/*
 * Readies directory text for a file name to be appended directly.
 */
#include "transfer/paths.h"

namespace transfer {

namespace {

bool ends_directory(char c) {
#ifdef _WIN32
  return c == kSeparator || c == '/';
#else
  return c == kSeparator;
#endif
}

}  // namespace

void add_backslash(std::string& directory) {
  if (directory.empty() || !ends_directory(directory.back())) directory.push_back(kSeparator);
}

std::string prepare_directory(const std::string& argument) {
  // Substituted before the separator is added, since an empty text would otherwise become a root
  // directory.
  std::string directory = argument.empty() ? std::string(".") : argument;
  add_backslash(directory);
  return directory;
}

}  // namespace transfer
