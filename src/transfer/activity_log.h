// The activity log: one time-stamped line per event, appended to
// QUOTAMOV.LOG in the current directory.
#pragma once

#include <string>

#include "transfer/failure.h"

namespace transfer {

inline constexpr const char* kLogFileName = "QUOTAMOV.LOG";

// Appends "MM-DD-YY HH:MM <message>" and CR LF. The message is data, written
// byte for byte. Succeeds only once the whole line is in the file: written in
// one append and the file closed without error.
Outcome log_event(const std::string& message);

// Flushes the log and its directory to disk, once at the end of a run that
// logged anything: a flush per line would cost more than the moves
// themselves. A log that is not there is nothing to flush.
Outcome flush_log();

}  // namespace transfer
