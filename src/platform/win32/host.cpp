#include "platform/host.h"

namespace platform {

// Copies one after the other: several at once are not measured here.
unsigned copy_parallelism() {
  return 1;
}

// Handles have no small limit of their own.
std::size_t open_files_allowed(std::size_t wanted) {
  return wanted;
}

// Under Wine the volume serial follows the drive letter a path is reached
// under, so two filesystems behind one letter can give two directories the
// same identity.
bool directory_identities_trusted() {
  return false;
}

}  // namespace platform
