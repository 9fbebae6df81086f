#include "platform/standard_output.h"

#include <cerrno>
#include <cstdio>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace platform {
namespace {

int first_error = 0;

}  // namespace

bool standard_output_is_terminal() {
#ifdef _WIN32
  return _isatty(_fileno(stdout)) != 0;
#else
  return isatty(STDOUT_FILENO) == 1;
#endif
}

void flush_standard_output() {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return;
  if (first_error == 0) first_error = errno != 0 ? errno : EIO;
}

int standard_output_error() {
  flush_standard_output();
  return first_error;
}

void reset_standard_output() {
  first_error = 0;
  std::clearerr(stdout);
}

}  // namespace platform
