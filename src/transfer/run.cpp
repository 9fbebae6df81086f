#include "transfer/run.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/console.h"
#include "platform/file_io.h"
#include "platform/messages.h"
#include "platform/signals.h"
#include "transfer/activity_log.h"
#include "transfer/failure.h"
#include "transfer/limit.h"
#include "transfer/mover.h"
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

// Proves that a file can be created in `directory` (emptying a probe file
// that is there, never following a link) and opens the directory for the
// moves, unless it is open already.
Outcome probe(const std::string& directory, const char* message, platform::File* dir) {
  if (platform::Error e = platform::create_probe(directory + kProbeName))
    return Failure{message, e};
  if (dir->is_open()) return std::nullopt;
  if (platform::Error e = platform::open_directory(directory, dir)) return Failure{message, e};
  return std::nullopt;
}

// One run at a time on a source: a second one waits here for the first to
// end, then makes its own pass. It waits before any window opens, so that
// its line is seen on a terminal; standard output, so that cron mails
// nothing. The lock goes with the process. A directory that cannot be
// opened or locked is left to the probe and the moves, as before.
void take_source(const std::string& source_dir, platform::File* dir) {
  if (platform::open_directory(source_dir, dir) != 0) return;
  if (platform::lock_directory(*dir, false) != EWOULDBLOCK) return;
  platform::write_line(stdout, "Waiting for another quotamov run on " + source_dir + " to finish");
  (void)platform::lock_directory(*dir, true);
}

// A signal asked the run to stop: what is batched is dropped (its sources
// stay), the screen is given back and the process ends by that signal.
[[noreturn]] void stop(Mover* mover) {
  if (mover != nullptr) drop_moves(*mover);
  platform::end_by_signal();
}

// Gives the screen back first, so that the message lands on the restored
// terminal.
int fail(const Failure& failure) {
  while (windows::open_window_count() > 0) windows::close_window();
  std::fflush(stdout);
  platform::write_line(stderr, failure.message + ": " + platform::error_text(failure.error));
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
    platform::write_line(
        stderr, std::string("Invalid size limit \"") + argv[3] + "\": give a number of bytes");
    std::fprintf(stderr, "%s", kUsageLine);
    return 1;
  }
  std::fflush(stdout);  // the banner stands before the screen is taken over

  // The moves work on the directory the lock is held on.
  platform::File source, dest;
  take_source(source_dir, &source);
  if (platform::stop_requested()) stop(nullptr);

  windows::open_window(1, 1, 80, 24, 15, 0, 2, 0);
  platform::cprintf("%s Version %s\n\r%s\n\r\n", program_title, version_text, notice_line);

  if (Outcome failed = probe(source_dir, "Unable to get into source dir", &source))
    return fail(*failed);
  if (Outcome failed = probe(dest_dir, "Unable to get into destination dir", &dest))
    return fail(*failed);
  ActivityLog log;
  if (Outcome failed = prove_log(log)) return fail(*failed);

  const Survey survey = survey_drives(source_dir, dest_dir);
  windows::open_window(3, 8, 78, 23, 7, 0, 0, 0);
  platform::update_display();  // reading a large inbound takes a while
  Mover mover{source, dest, survey.same_drive, log, {}, 0};
  const SelectionResult selection =
      select_bundles(source, *max_size, survey,
                     [&mover](const std::string& name, const platform::Status& found) -> Outcome {
                       if (platform::stop_requested()) return Failure{kStopped, EINTR};
                       return move_bundle(mover, name, &found);
                     });
  if (platform::stop_requested()) stop(&mover);
  // What went before a failure (and its log line) is kept all the same; the
  // failure is the one to report.
  Outcome finished = finish_moves(mover);
  if (selection.failure) return fail(*selection.failure);
  if (finished) return fail(*finished);

  windows::close_window();
  windows::close_window();
  return 0;
}

}  // namespace transfer
