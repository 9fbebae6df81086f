#include "transfer/run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/file_io.h"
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
  const std::string unable = std::string(message) + " " + directory;
  if (platform::Error e = platform::create_probe(directory + kProbeName)) return Failure{unable, e};
  if (dir->is_open()) return std::nullopt;
  if (platform::Error e = platform::open_directory(directory, dir)) return Failure{unable, e};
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

void print_failure(const Failure& failure) {
  std::fprintf(stderr, "%s: %s\n", failure.message.c_str(), std::strerror(failure.error));
}

// Gives the screen back first, so that the messages land on the restored
// terminal: the skips met before, in order, then the failure.
int fail(const Failure& failure, const std::vector<Skip>& skips = {}) {
  while (windows::open_window_count() > 0) windows::close_window();
  std::fflush(stdout);
  for (const Skip& skip : skips) print_failure(skip.failure);
  print_failure(failure);
  return 1;
}

// The moves of the selection, through the mover; a bundle skipped shows its
// line in the window as it is met (standard error waits for the screen to be
// given back).
BundleMoves moves_of(Mover& mover) {
  const auto shown = [](BundleOutcome outcome) {
    if (outcome.fate == Fate::skipped)
      platform::cprintf("'Skipped' %s: %s (%s)\r\n", outcome.skip.name.c_str(),
                        describe(outcome.skip.reason), std::strerror(outcome.skip.failure.error));
    return outcome;
  };
  return {[&mover, shown](const std::string& name, std::uint64_t* size) {
            if (platform::stop_requested()) return BundleOutcome{Fate::stopped};
            return shown(mover.resume_bundle(name, size));
          },
          [&mover, shown](const std::string& name, const platform::Status& found) {
            if (platform::stop_requested()) return BundleOutcome{Fate::stopped};
            return shown(mover.move_bundle(name, &found));
          },
          [&mover, shown](std::vector<Skip>* skipped) {
            Outcome failure = mover.commit_moves();
            for (Skip& skip : mover.take_skips())
              skipped->push_back(std::move(shown(BundleOutcome{std::move(skip)}).skip));
            return failure;
          }};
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

  const Survey survey = survey_drives(source_dir, dest_dir);
  windows::open_window(3, 8, 78, 23, 7, 0, 0, 0);
  platform::update_display();  // reading a large inbound takes a while
  Mover mover(source, dest, survey.same_drive, log);
  const SelectionResult selection = select_bundles(source, *max_size, survey, moves_of(mover));
  if (platform::stop_requested()) stop(&mover);
  // What went before a failure (and its log line) is kept all the same; the
  // failure is the one to report.
  Outcome finished = mover.finish_moves();
  if (selection.failure) return fail(*selection.failure, selection.skips);
  if (finished) return fail(*finished, selection.skips);

  windows::close_window();
  windows::close_window();
  // A skip is no failure of the run: reported, and the exit code stays 0.
  std::fflush(stdout);
  for (const Skip& skip : selection.skips) print_failure(skip.failure);
  return 0;
}

}  // namespace transfer
