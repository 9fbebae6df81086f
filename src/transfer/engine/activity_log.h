// The activity log: one time-stamped line per event, appended to
// QUOTAMOV.LOG in the current directory or to the file the sysop names.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/file.h"
#include "transfer/engine/failure.h"

namespace transfer {

inline constexpr const char* kLogFileName = "QUOTAMOV.LOG";

// The log of one run: opened by its first line (or by prove_log) and kept
// open to the end of the run.
struct ActivityLog {
  std::string path = kLogFileName;  // relative to the current directory
  platform::File file;
  bool written = false;  // a line went in: the end of the run flushes it
};

// Makes sure, before anything moves, that lines can be added: an existing log
// is opened for appending; where there is none, its directory must take a
// new file (none is left behind).
[[nodiscard]] Outcome prove_log(ActivityLog& log);

// Appends "MM-DD-YY HH:MM <message>" and CR LF in one write. The message is
// data, written byte for byte.
[[nodiscard]] Outcome log_event(ActivityLog& log, const std::string& message);

// The same for several messages, in one write.
[[nodiscard]] Outcome log_events(ActivityLog& log, std::span<const std::string> messages);

// The log's length now (0 where there is no log yet), and its full path.
[[nodiscard]] Outcome log_length(ActivityLog& log, std::uint64_t* length);
std::string log_full_path(const ActivityLog& log);

// Flushes the log and, for a new log, its directory to disk and closes it,
// once at the end of a run: a flush per line would cost more than the moves
// themselves.
[[nodiscard]] Outcome flush_log(ActivityLog& log);

}  // namespace transfer
