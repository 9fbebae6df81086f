// The activity log: one time-stamped line per event, appended to
// QUOTAMOV.LOG in the current directory.
#pragma once

#include <string>

#include "transfer/failure.h"

namespace transfer {

inline constexpr const char* kLogFileName = "QUOTAMOV.LOG";

// Appends "MM-DD-YY HH:MM <message>" and CR LF. The message is data, written
// byte for byte. Succeeds only once the whole line has reached the file and
// the disk.
Outcome log_event(const std::string& message);

}  // namespace transfer
