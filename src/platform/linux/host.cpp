#include "platform/host.h"

#include <sys/resource.h>

#include <algorithm>

namespace platform {

// Four copies at once took a sixth to a quarter off a run from a tmpfs onto
// a disk; two gained little, eight less than four.
unsigned copy_parallelism() {
  return 4;
}

std::size_t open_files_allowed(std::size_t wanted) {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur < wanted && limit.rlim_cur < limit.rlim_max) {
    struct rlimit raised = limit;
    raised.rlim_cur = std::min<rlim_t>(limit.rlim_max, wanted);
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY ? wanted : static_cast<std::size_t>(limit.rlim_cur);
}

// Device and inode numbers name one file for as long as it exists.
bool directory_identities_trusted() {
  return true;
}

}  // namespace platform
