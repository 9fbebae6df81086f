#include "transfer/activity_log.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/clock.h"
#include "platform/file_io.h"

namespace transfer {
namespace {

constexpr const char* kOpenFailed = "Unable to Open Logfile";
constexpr const char* kAddFailed = "Unable to add to logfile";
constexpr mode_t kLogMode = 0666;  // narrowed by the umask, as for any new file

// Never waits: a FIFO under the log's name must not hold the run up.
constexpr int kLogFlags = O_WRONLY | O_APPEND | O_NONBLOCK;

// Opens the log for appending. When that fails, a new log is created instead
// - but an existing log is never emptied.
platform::File open_log(int* error) {
  platform::File log(platform::open_file(kLogFileName, kLogFlags | O_CREAT, kLogMode));
  if (log.is_open()) return log;
  *error = errno;
  log = platform::File(platform::open_file(kLogFileName, kLogFlags | O_CREAT | O_EXCL, kLogMode));
  // A second refusal because the log exists says less than the first one.
  if (!log.is_open() && errno != EEXIST) *error = errno;
  return log;
}

}  // namespace

Outcome log_event(const std::string& message) {
  const std::string line = platform::time_stamp() + " " + message + "\r\n";

  int error = 0;
  platform::File log = open_log(&error);
  if (!log.is_open()) return Failure{kOpenFailed, error};

  // One write with O_APPEND: two runs at once cannot interleave within a line.
  const ssize_t written = platform::write_file(log.fd(), line.data(), line.size());
  if (written < 0) return Failure{kAddFailed, errno};
  if (static_cast<std::size_t>(written) != line.size()) return Failure{kAddFailed, ENOSPC};
  if (log.close() != 0) return Failure{kAddFailed, errno};
  return std::nullopt;
}

Outcome flush_log() {
  // Opened as log_event opens it, so a log it could write can be flushed.
  platform::File log(platform::open_file(kLogFileName, kLogFlags));
  if (!log.is_open()) {
    if (errno == ENOENT) return std::nullopt;
    return Failure{kAddFailed, errno};
  }
  // Only a file on a disk is flushed: a log sent to /dev/null or another
  // device has nothing to lose.
  struct stat info;
  if (fstat(log.fd(), &info) != 0) return Failure{kAddFailed, errno};
  if (!S_ISREG(info.st_mode)) return std::nullopt;
  if (platform::sync_file(log.fd()) != 0) return Failure{kAddFailed, errno};
  // The directory too, for a new log; one that cannot be opened for reading
  // (writable, not readable) is flushed through the log file itself. Not
  // reported: the lines are on disk, only a new log's name might not be.
  platform::sync_directory("", log.fd());
  if (log.close() != 0) return Failure{kAddFailed, errno};
  return std::nullopt;
}

}  // namespace transfer
