// The run from the command line to the exit code.
#pragma once

#include "transfer/cli/options.h"
#include "transfer/engine/events.h"

namespace transfer {

#ifndef QUOTAMOV_VERSION
#error "the build gives the program's version"
#endif
inline constexpr const char* kVersion = QUOTAMOV_VERSION;
inline constexpr const char* program_title = "Parcel Quota Mover";
inline constexpr const char* version_text =
    QUOTAMOV_VERSION " - Released for Non-Commercial Distribution";
inline constexpr const char* notice_line = "Copyright (C) 2026 The quotamov developers";
inline constexpr const char* kProbeName = "~TEST~~~.TMP";
// The lock that runs with --top-up take in their destination.
inline constexpr const char* kDestinationLock = ".quotamov.lock";

// Runs the program with its command line (parse_command_line's, of the
// program's argv) and returns the exit code: 0 when
// the usage, help or version was shown or every weekday mask was gone
// through, 1 for a command line that cannot be run or a fatal failure, whose
// message is on standard error once the screen is restored.
int run(const CommandLine& line);

// For tests: the events of every run from now on, and of every dry run,
// are told to `observer` as well (nullptr: to nobody but the screen).
void observe_runs(Events* observer);

// Whether the command line asks for the screen: a run that moves bundles,
// unless -v asks for lines instead. The terminal is attached only then.
bool draws_screen(const CommandLine& line);

}  // namespace transfer
