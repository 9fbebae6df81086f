// The run from the command line to the exit code.
#pragma once

namespace transfer {

inline constexpr const char* program_title = "Parcel Quota Mover";
inline constexpr const char* version_text = "0.30 - Released for Non-Commercial Distribution";
inline constexpr const char* notice_line = "Copyright (C) 2026 The quotamov developers";
inline constexpr const char* kProbeName = "~TEST~~~.TMP";

// Runs the program with its command line and returns the exit code: 0 when
// the usage was shown or every weekday mask was gone through, 1 on a fatal
// failure, whose message is on standard error once the screen is restored.
int run(int argc, const char* const argv[]);

}  // namespace transfer
