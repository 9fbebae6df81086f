#include "transfer/run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/file_io.h"
#include "platform/signals.h"
#include "transfer/activity_log.h"
#include "transfer/failure.h"
#include "transfer/leftovers.h"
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

const char* obstacle_text(platform::Obstacle obstacle) {
  switch (obstacle) {
    case platform::Obstacle::none:
      return nullptr;
    case platform::Obstacle::link:
      return "is a symbolic link";
    case platform::Obstacle::directory:
      return "is a directory";
    case platform::Obstacle::special:
      return "is not a plain file";
    case platform::Obstacle::foreign_owner:
      return "belongs to another user";
  }
  return nullptr;
}

// Proves that a file can be created in `directory` (emptying a probe file
// that is there, never following a link) and opens the directory for the
// moves, unless it is open already.
Outcome probe(const std::string& directory, const char* message, platform::File* dir) {
  const std::string probe_path = directory + kProbeName;
  if (platform::Error e = platform::create_probe(probe_path)) {
    // A file planted under the probe's name is named: the directory itself
    // may be fine.
    if (const char* what = obstacle_text(platform::obstacle_at(probe_path)))
      return Failure{std::string(message) + " " + directory + ": " + probe_path + " " + what, e};
    return Failure{message, e};
  }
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
  std::printf("Waiting for another quotamov run on %s to finish\n", source_dir.c_str());
  std::fflush(stdout);
  (void)platform::lock_directory(*dir, true);
}

// A signal asked the run to stop: what is batched is dropped (its sources
// stay), the screen is given back and the process ends by that signal.
[[noreturn]] void stop(Mover* mover) {
  if (mover != nullptr) mover->drop_moves();
  platform::end_by_signal();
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
  if (Outcome failed = remove_leftovers(dest, log)) return fail(*failed);

  const Survey survey = survey_drives(source_dir, dest_dir);
  windows::open_window(3, 8, 78, 23, 7, 0, 0, 0);
  platform::update_display();  // reading a large inbound takes a while
  Mover mover(source, dest, survey.same_drive, log);
  const BundleMoves moves{[&mover](const std::string& name, std::uint64_t* size) {
                            if (platform::stop_requested()) return BundleOutcome{Fate::stopped};
                            return mover.resume_bundle(name, size);
                          },
                          [&mover](const std::string& name, const platform::Status& found) {
                            if (platform::stop_requested()) return BundleOutcome{Fate::stopped};
                            return mover.move_bundle(name, &found);
                          }};
  const SelectionResult selection = select_bundles(source, *max_size, survey, moves);
  if (platform::stop_requested()) stop(&mover);
  // What went before a failure (and its log line) is kept all the same; the
  // failure is the one to report.
  Outcome finished = mover.finish_moves();
  if (selection.failure) return fail(*selection.failure);
  if (finished) return fail(*finished);

  windows::close_window();
  windows::close_window();
  return 0;
}

}  // namespace transfer
