/*
 * Tells what standard output is connected to and keeps the first error met in flushing it. The
 * error is one process-wide errno value that stays until a reset, so a later failure does not
 * replace it; asking for it flushes once more.
 */
#include "platform/standard_output.h"

#include <cerrno>
#include <cstdio>
#ifdef _WIN32
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <string_view>
#include <system_error>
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

bool standard_stream_is_journal(int fd) {
#ifdef _WIN32
  (void)fd;
  return false;
#else
  const char* value = std::getenv("JOURNAL_STREAM");
  if (value == nullptr) return false;
  const std::string_view text(value);
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  unsigned long long device = 0, inode = 0;
  const char* end = text.data() + text.size();
  const auto [device_end, device_error] = std::from_chars(text.data(), text.data() + colon, device);
  // from_chars stops at the first character that is no digit, so the end is compared too: "8:123"
  // passes, "8x:123" and ":123" do not.
  if (device_error != std::errc() || device_end != text.data() + colon) return false;
  const auto [inode_end, inode_error] = std::from_chars(text.data() + colon + 1, end, inode);
  if (inode_error != std::errc() || inode_end != end) return false;
  struct stat status {};
  if (fstat(fd, &status) != 0) return false;
  return static_cast<unsigned long long>(status.st_dev) == device &&
         static_cast<unsigned long long>(status.st_ino) == inode;
#endif
}

void flush_standard_output() {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return;
  // The stream's error flag can outlast the write that set it, leaving errno 0 here; EIO then
  // keeps the failure from reading as none.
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
