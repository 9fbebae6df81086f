#include "platform/host.h"

namespace platform {

// Four copies at once took a sixth to a quarter off a run from a tmpfs onto
// a disk; two gained little, eight less than four.
unsigned copy_parallelism() {
  return 4;
}

// Device and inode numbers name one file for as long as it exists.
bool directory_identities_trusted() {
  return true;
}

}  // namespace platform
