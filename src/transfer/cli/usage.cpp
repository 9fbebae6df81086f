/*
 * Prints the program's texts about itself. The usage goes to the stream the caller picks, help and
 * version go to standard output, and the two refusals go to standard error. Both refusals return
 * 1, so a caller can pass their result straight on as the exit code.
 */
#include "transfer/cli/usage.h"

#include <string>

#include "platform/messages.h"
#include "transfer/cli/options.h"
#include "transfer/cli/run.h"

namespace transfer {

void print_usage(std::FILE* stream) {
  std::fprintf(stream,
               "This program will move ARCMAIL Bundles one by one until\n"
               "it has reached a certain size limit... ie: it could be used\n"
               "to move bundles from a inbound file directory to an unpacking\n"
               "directory when space is of concern.\n\n");
  std::fprintf(stream, "The command line is as follows:\n\n");
  // Passed as an argument and not as the format, so a percent sign in the line would print as it
  // stands.
  std::fprintf(stream, "%s", kUsageLine);
}

void print_help() {
  // The string from option_summary is a temporary that lives until printf returns, which keeps its
  // c_str valid for the call.
  std::printf(
      "Usage: quotamov [OPTION]... <Source Dir> <Destination Dir> <Max Size in bytes>\n"
      "Moves mail bundles one by one from the source to the destination directory\n"
      "until their sizes reach the limit; the first bundle always goes.\n"
      "The limit is a number of bytes (\"5000000\", \"5,000,000\", \"5_000_000\") or\n"
      "one with a unit: K, M, G, T (also KiB, MiB, GiB, TiB) count 1024s, kB, MB,\n"
      "GB, TB count 1000s; anything else is refused.\n\n"
      "Options (anywhere on the line; \"--\" ends them):\n%s\n"
      "Exit status: 0 when every bundle was considered, 1 on a failure or a\n"
      "command line that cannot be run.\n",
      option_summary().c_str());
}

void print_version() {
  std::printf("quotamov %s\n", kVersion);
}

int refuse_options(const char* mistake) {
  // Anything already printed to standard output is pushed out before the mistake is named, which
  // keeps the two in order on a shared terminal.
  std::fflush(stdout);
  platform::write_line(stderr, std::string("quotamov: ") + mistake);
  platform::write_line(stderr, "Try 'quotamov --help' for more information.");
  return 1;
}

int refuse_command_line(const char* mistake) {
  std::fflush(stdout);
  platform::write_line(stderr, std::string("quotamov: ") + mistake);
  // fputs adds no newline; kUsageLine brings its own.
  std::fputs(kUsageLine, stderr);
  return 1;
}

}  // namespace transfer
