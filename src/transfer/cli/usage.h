// The texts the program shows about itself: usage, help and version.
#pragma once

#include <cstdio>

namespace transfer {

inline constexpr const char* kUsageLine =
    "QUOTAMOV <Source Dir> <Destination Dir> <Max Size in bytes>\n";

// The description and the usage line, as shown when arguments are missing.
void print_usage(std::FILE* stream);
// The usage with every option, for --help.
void print_help();
void print_version();
// A command line that cannot be run: one line naming the mistake, then the
// usage line, on standard error.
int refuse_command_line(const char* mistake);
// Options that cannot be understood: one line naming the mistake, then
// where to read about them, on standard error.
int refuse_options(const char* mistake);

}  // namespace transfer
