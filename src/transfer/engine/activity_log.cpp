#include "transfer/engine/activity_log.h"

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/path.h"

namespace transfer {
namespace {

// The log's messages name it by its full path: the current directory is
// the one thing about it a user may not know.
std::string named(const char* message, const ActivityLog& log) {
  return std::string(message) + " " + log_full_path(log);
}

Failure open_failed(const ActivityLog& log, platform::Error e) {
  return Failure{named("Unable to Open Logfile", log), e};
}
Failure add_failed(const ActivityLog& log, platform::Error e) {
  return Failure{named("Unable to add to logfile", log), e};
}

// The directory that holds the log, as open_directory takes it: "" for the
// current one.
std::string log_directory(const std::string& path) {
  for (std::size_t at = path.size(); at > 0; --at)
    if (platform::ends_directory(path[at - 1])) return path.substr(0, at);
  return {};
}

// Opens the log for appending, creating it where there is none; a second
// attempt follows a refused first one.
Outcome open_log(ActivityLog& log) {
  if (log.file.is_open()) return std::nullopt;
  const platform::Error first = platform::open_log(log.path, true, &log.file);
  if (first == 0) return std::nullopt;
  if (platform::open_log(log.path, true, &log.file) == 0) return std::nullopt;
  return open_failed(log, first);
}

}  // namespace

Outcome prove_log(ActivityLog& log) {
  const platform::Error existing = platform::open_log(log.path, false, &log.file);
  if (existing == 0) return std::nullopt;
  if (existing != ENOENT) return open_failed(log, existing);
  // No log yet: a new file must be possible here, but an empty log is not
  // left behind by a run that moves nothing.
  platform::File here;
  if (platform::Error e = platform::open_directory(log_directory(log.path), &here))
    return open_failed(log, e);
  platform::File trial;
  if (platform::Error e = platform::create_temporary(here, &trial)) return open_failed(log, e);
  platform::discard_temporary(trial);
  return std::nullopt;
}

std::string log_full_path(const ActivityLog& log) {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::absolute(log.path, error);
  return error ? log.path : path.string();
}

Outcome log_event(ActivityLog& log, const std::string& message) {
  return log_events(log, std::span(&message, 1));
}

Outcome log_events(ActivityLog& log, std::span<const std::string> messages) {
  // Put together in one allocation: a line is written for every bundle.
  const std::string stamp = platform::time_stamp();
  std::size_t size = 0;
  for (const std::string& message : messages) size += stamp.size() + 1 + message.size() + 2;
  std::string lines;
  lines.reserve(size);
  for (const std::string& message : messages)
    lines.append(stamp).append(1, ' ').append(message).append("\r\n");
  if (Outcome failed = open_log(log)) return failed;
  // One write with O_APPEND: two runs at once cannot interleave within a line.
  if (platform::Error e = platform::write_file(log.file, lines.data(), lines.size()))
    return add_failed(log, e);
  log.written = true;
  return std::nullopt;
}

Outcome log_length(ActivityLog& log, std::uint64_t* length) {
  *length = 0;
  if (!log.file.is_open()) {
    const platform::Error e = platform::open_log(log.path, false, &log.file);
    if (e == ENOENT) return std::nullopt;
    if (e != 0) return open_failed(log, e);
  }
  platform::Status status;
  if (platform::Error e = platform::file_status(log.file, &status)) return add_failed(log, e);
  *length = status.size;
  return std::nullopt;
}

Outcome flush_log(ActivityLog& log) {
  if (!log.file.is_open()) return std::nullopt;
  // Only a file on a disk is flushed: a log sent to /dev/null or another
  // device has nothing to lose.
  platform::Status status;
  if (platform::Error e = platform::file_status(log.file, &status)) return add_failed(log, e);
  if (log.written && status.kind == platform::EntryKind::regular) {
    if (platform::Error e = platform::flush_file(log.file)) return add_failed(log, e);
    // The directory too, for a new log's name. Not reported: the lines are on
    // disk, only a new log's name might not be.
    platform::File here;
    if (platform::open_directory(log_directory(log.path), &here) == 0)
      (void)platform::flush_directory(here, &log.file);
  }
  if (platform::Error e = log.file.close()) return add_failed(log, e);
  return std::nullopt;
}

}  // namespace transfer
