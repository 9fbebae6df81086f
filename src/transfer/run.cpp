#include "transfer/run.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/file_io.h"
#include "transfer/failure.h"
#include "transfer/limit.h"
#include "transfer/paths.h"
#include "transfer/selection.h"
#include "transfer/survey.h"
#include "windows/window_stack.h"

namespace transfer {
namespace {

constexpr const char* kUsageLine = "QUOTAMOV <Source Dir> <Destination Dir> <Max Size in bytes>\n";

void print_usage() {
  std::printf(
      "This program will move ARCMAIL Bundles one by one until\n"
      "it has reached a certain size limit... ie: it could be used\n"
      "to move bundles from a inbound file directory to an unpacking\n"
      "directory when space is of concern.\n\n");
  std::printf("The command line is as follows:\n\n");
  std::printf("%s", kUsageLine);
}

// Proves that a file can be created in `directory`: creates the probe file
// (emptying one that is there, never following a link) and deletes it again.
// A FIFO under the probe's name must not hold the run up waiting for a reader.
Outcome probe(const std::string& directory, const char* message) {
  const std::string work_path = directory + kProbeName;
  platform::File file(platform::open_file(
      work_path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK, 0666));
  if (!file.is_open()) return Failure{message, errno};
  file.close();
  platform::unlink_file(work_path);
  return std::nullopt;
}

// Gives the screen back first, so that the message lands on the restored
// terminal.
int fail(const Failure& failure) {
  while (windows::open_window_count() > 0) windows::close_window();
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", failure.message.c_str(), std::strerror(failure.error));
  return 1;
}

}  // namespace

int run(int argc, const char* const argv[]) {
  std::printf("\n%s Version %s\n%s\n\n", program_title, version_text, notice_line);
  if (argc < 4) {
    print_usage();
    return 0;
  }

  const std::string source_dir = prepare_directory(argv[1]);
  const std::string dest_dir = prepare_directory(argv[2]);
  const std::optional<std::uint32_t> max_size = parse_limit(argv[3]);
  if (!max_size) {
    std::fflush(stdout);
    std::fprintf(stderr, "Invalid size limit \"%s\": give a number of bytes\n%s", argv[3],
                 kUsageLine);
    return 1;
  }
  survey = SurveyResults{};
  std::fflush(stdout);  // the banner stands before the screen is taken over

  windows::open_window(1, 1, 80, 24, 15, 0, 2, 0);
  platform::cprintf("%s Version %s\n\r%s\n\r\n", program_title, version_text, notice_line);

  if (Outcome failed = probe(source_dir, "Unable to get into source dir")) return fail(*failed);
  if (Outcome failed = probe(dest_dir, "Unable to get into destination dir"))
    return fail(*failed);

  survey_drives(source_dir, dest_dir);
  windows::open_window(3, 8, 78, 23, 7, 0, 0, 0);
  const SelectionResult selection = select_bundles(source_dir, dest_dir, *max_size);
  if (selection.failure) return fail(*selection.failure);

  windows::close_window();
  windows::close_window();
  return 0;
}

}  // namespace transfer
