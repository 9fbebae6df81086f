#include "transfer/engine/activity_log.h"

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/clock.h"
#include "platform/file_io.h"

namespace transfer {
namespace {

// The log's messages name it by its full path: the current directory is
// the one thing about it a user may not know.
std::string named(const char* message) {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::absolute(kLogFileName, error);
  return std::string(message) + " " + (error ? std::string(kLogFileName) : path.string());
}

Failure open_failed(platform::Error e) {
  return Failure{named("Unable to Open Logfile"), e};
}
Failure add_failed(platform::Error e) {
  return Failure{named("Unable to add to logfile"), e};
}

// Opens the log for appending, creating it where there is none; a second
// attempt follows a refused first one.
Outcome open_log(ActivityLog& log) {
  if (log.file.is_open()) return std::nullopt;
  const platform::Error first = platform::open_log(kLogFileName, true, &log.file);
  if (first == 0) return std::nullopt;
  if (platform::open_log(kLogFileName, true, &log.file) == 0) return std::nullopt;
  return open_failed(first);
}

}  // namespace

Outcome prove_log(ActivityLog& log) {
  const platform::Error existing = platform::open_log(kLogFileName, false, &log.file);
  if (existing == 0) return std::nullopt;
  if (existing != ENOENT) return open_failed(existing);
  // No log yet: a new file must be possible here, but an empty log is not
  // left behind by a run that moves nothing.
  platform::File here;
  if (platform::Error e = platform::open_directory("", &here)) return open_failed(e);
  platform::File trial;
  if (platform::Error e = platform::create_temporary(here, &trial)) return open_failed(e);
  platform::discard_temporary(trial);
  return std::nullopt;
}

Outcome check_log() {
  platform::Error e = platform::check_file_writable(kLogFileName);
  if (e == ENOENT) e = platform::check_directory_writable("");
  if (e != 0) return open_failed(e);
  return std::nullopt;
}

Outcome log_event(ActivityLog& log, const std::string& message) {
  // Put together in one allocation: a line is written for every bundle.
  const std::string stamp = platform::time_stamp();
  std::string line;
  line.reserve(stamp.size() + 1 + message.size() + 2);
  line.append(stamp).append(1, ' ').append(message).append("\r\n");
  if (Outcome failed = open_log(log)) return failed;
  // One write with O_APPEND: two runs at once cannot interleave within a line.
  if (platform::Error e = platform::write_file(log.file, line.data(), line.size()))
    return add_failed(e);
  log.written = true;
  return std::nullopt;
}

Outcome flush_log(ActivityLog& log) {
  if (!log.file.is_open()) return std::nullopt;
  // Only a file on a disk is flushed: a log sent to /dev/null or another
  // device has nothing to lose.
  platform::Status status;
  if (platform::Error e = platform::file_status(log.file, &status)) return add_failed(e);
  if (log.written && status.kind == platform::EntryKind::regular) {
    if (platform::Error e = platform::flush_file(log.file)) return add_failed(e);
    // The directory too, for a new log's name. Not reported: the lines are on
    // disk, only a new log's name might not be.
    platform::File here;
    if (platform::open_directory("", &here) == 0) (void)platform::flush_directory(here, &log.file);
  }
  if (platform::Error e = log.file.close()) return add_failed(e);
  return std::nullopt;
}

}  // namespace transfer
