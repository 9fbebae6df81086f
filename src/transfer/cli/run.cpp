#include "transfer/cli/run.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "platform/messages.h"
#include "platform/signals.h"
#include "platform/standard_output.h"
#include "screen/console.h"
#include "screen/window_stack.h"
#include "transfer/cli/come_back.h"
#include "transfer/cli/dry_run.h"
#include "transfer/cli/event_lines.h"
#include "transfer/cli/failure_report.h"
#include "transfer/cli/options.h"
#include "transfer/cli/paths.h"
#include "transfer/cli/run_files.h"
#include "transfer/cli/screen_events.h"
#include "transfer/cli/selection_rules.h"
#include "transfer/cli/summary.h"
#include "transfer/cli/usage.h"
#include "transfer/engine/activity_log.h"
#include "transfer/engine/clock.h"
#include "transfer/engine/damage_record.h"
#include "transfer/engine/executors.h"
#include "transfer/engine/failure.h"
#include "transfer/engine/leftovers.h"
#include "transfer/engine/mover.h"
#include "transfer/engine/same_directory.h"
#include "transfer/engine/selection.h"
#include "transfer/engine/survey.h"
#include "transfer/rules/limit.h"
#include "transfer/rules/settle.h"

namespace transfer {
namespace {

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

// A flag or metrics file is a plain file the run writes or replaces: a
// directory there would only have its times set, and a link or a device is
// no file of the run's. Refused before anything moves; empty when fine.
std::string run_file_refused(const char* what, const std::string& path) {
  if (path.empty()) return {};
  const platform::Obstacle obstacle = platform::obstacle_at(path);
  if (obstacle == platform::Obstacle::none || obstacle == platform::Obstacle::foreign_owner)
    return {};
  return std::string(what) + " " + path + " " + obstacle_text(obstacle);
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
    return Failure{std::string(message) + " " + directory, e};
  }
  if (dir->is_open()) return std::nullopt;
  if (platform::Error e = platform::open_directory(directory, dir))
    return Failure{std::string(message) + " " + directory, e};
  return std::nullopt;
}

// The lock file inside the inbound, removed with the run's end.
struct SourceLock {
  const platform::File& dir;
  platform::File file;
  ~SourceLock() { platform::unlock_file(dir, kSourceLock, &file); }
};

// One run at a time on a source: a second one waits here for the first to
// end, then makes its own pass. It waits before any window opens, so that
// its line is seen on a terminal; standard output, so that cron mails
// nothing. The lock goes with the process. A directory that cannot be
// opened or locked is left to the probe and the moves, as before. Besides
// the directory's own lock, a lock file inside it: the same file through
// every view of the inbound that passes locks on (on Windows the
// directory's lock is such a file already).
void take_source(const std::string& source_dir, bool quiet, platform::File* dir,
                 platform::File* lock) {
  if (platform::open_directory(source_dir, dir) != 0) return;
  bool told = false;
  const auto wait_for = [&](const std::function<platform::Error(bool)>& take) {
    if (take(false) != EWOULDBLOCK) return;
    if (!quiet && !told) {
      platform::write_line(stdout,
                           "Waiting for another quotamov run on " + source_dir + " to finish");
      platform::flush_standard_output();
    }
    told = true;
    (void)take(true);
  };
  wait_for([&](bool wait) { return platform::lock_directory(*dir, wait); });
#ifndef _WIN32
  if (platform::stop_requested()) return;
  wait_for([&](bool wait) { return platform::lock_file(*dir, kSourceLock, wait, lock); });
#else
  (void)lock;
#endif
}

// The lock of take_destination, removed with the run's end.
struct DestinationLock {
  const platform::File& dir;
  platform::File file;
  ~DestinationLock() { platform::unlock_file(dir, kDestinationLock, &file); }
};

// Runs with --top-up that share a destination take turns on it, so that
// each counts what the others handed over: together they stay within the
// limit. The lock is a file of its own in the destination (no bundle, never
// counted), held to the end of the run and then removed. A destination
// that cannot be opened is left to the probe; one that cannot be locked is
// said, and the run goes on as one of its own.
void take_destination(const std::string& dest_dir, bool quiet, platform::File* dir,
                      platform::File* lock) {
  if (platform::open_directory(dest_dir, dir) != 0) return;
  platform::Error e = platform::lock_file(*dir, kDestinationLock, false, lock);
  if (e == EWOULDBLOCK) {
    if (!quiet) {
      platform::write_line(
          stdout, "Waiting for another quotamov run that tops up " + dest_dir + " to finish");
      platform::flush_standard_output();
    }
    e = platform::lock_file(*dir, kDestinationLock, true, lock);
  }
  if (e == 0 || platform::stop_requested()) return;
  platform::flush_standard_output();
  platform::write_line(stderr, "quotamov: cannot lock " + dest_dir + kDestinationLock + ": " +
                                   platform::error_text(e) +
                                   "; the top-up counts no other run's bundles under way");
}

// What the run leaves to be said and written once the screen is given back.
struct RunRecord {
  Tally tally;
  std::string blocked;                    // the warning of a --top-up queue that does not move
  std::uint64_t settle_wait_seconds = 0;  // until what was kept to settle has
};

// The files other programs watch, at the end of every run (the flag only
// after mail moved), each failure said on standard error.
void write_run_files(const Options& options, const RunPlaces& places, const Tally& tally,
                     int exit_code) {
  if (!options.flag_file.empty())
    if (platform::Error e = raise_flag(options.flag_file, tally))
      report_file_error("flag file", options.flag_file, e);
  if (!options.metrics_file.empty())
    if (platform::Error e =
            write_run_metrics(options.metrics_file, places, tally, exit_code, now_ns()))
      report_file_error("metrics file", options.metrics_file, e);
}

// A signal asked the run to stop: what is batched is dropped (its sources
// stay), the screen is given back, the metrics tell of the stop and the
// process ends by that signal. No flag: the copies of the batch are gone,
// and the next run raises it for what it moves.
[[noreturn]] void stop(Mover* mover, const Options& options, const RunPlaces& places,
                       const Tally& tally) {
  if (mover != nullptr) mover->drop_moves();
  platform::release_screen();
  if (!options.metrics_file.empty()) {
    Options metrics_only;
    metrics_only.metrics_file = options.metrics_file;
    write_run_files(metrics_only, places, tally, platform::stop_exit_code());
  }
  platform::end_by_signal();
}

// A failure after skips: the screen is given back, then the skips' messages
// and the failure's, in the order met.
int report_failure(const Failure& failure, const std::vector<Skip>& skips) {
  while (windows::open_window_count() > 0) windows::close_window();
  report_skips(skips);
  return report_failure(failure);
}

// Said when a --top-up run moved nothing because the destination is full and
// its oldest bundle has not changed for over an hour: an unpacker that
// never takes it holds the queue up for good.
std::string blocked_queue(const std::string& dest_dir, const SelectionResult& selection,
                          const Tally& tally) {
  constexpr std::uint64_t kHour = 3600;
  if (selection.moved_count != 0 || selection.waiting.bundles == 0 ||
      tally.kept_for_top_up + tally.kept_for_quota == 0)
    return {};
  const std::uint64_t age = seconds_since(selection.waiting.oldest_changed_ns, now_ns());
  if (age <= kHour) return {};
  return "quotamov: " + dest_dir + " holds " + std::to_string(selection.waiting.bytes) +
         " bytes of bundles, the oldest unchanged for " + std::to_string(age / kHour) +
         " hours; nothing moved";
}

// Who else hears of every run's events (tests); nobody but the screen.
Events* run_observer = nullptr;

// The source and the destination are one directory: refused before
// anything is tried, whatever the inbound holds.
int refuse_one_directory(const Options& options) {
  while (windows::open_window_count() > 0) windows::close_window();
  platform::flush_standard_output();
  platform::write_line(stderr, "quotamov: " + options.arguments[0] + " and " +
                                   options.arguments[1] + " are the same directory");
  return 1;
}

// The two directories by their identities, before the screen is taken.
Sameness same_directory_by_identity(const RunPlaces& places) {
  platform::File source, dest;
  if (platform::open_directory(places.source_dir, &source) != 0 ||
      platform::open_directory(places.dest_dir, &dest) != 0)
    return Sameness::different;
  return same_directory(source, dest);
}

// The run that moves bundles, on the screen. Counts what it did in `record`.
int move_run(const RunPlaces& places, std::uint64_t max_size, const Options& options,
             RunRecord* record) {
  const std::string& source_dir = places.source_dir;
  const std::string& dest_dir = places.dest_dir;
  Tally* tally = &record->tally;
  tally->unpacked_counted = options.unpacked;
  // Identities only guide (two filesystems may repeat them): the probe's
  // file, made in one and looked for in the other, decides.
  const Sameness sameness = same_directory_by_identity(places);
  // The moves work on the directory the lock is held on.
  platform::File source, dest;
  DestinationLock dest_lock{dest, {}};
  SourceLock source_lock{source, {}};
  take_source(source_dir, options.quiet, &source, &source_lock.file);
  if (options.top_up && !platform::stop_requested())
    take_destination(dest_dir, options.quiet, &dest, &dest_lock.file);
  if (platform::stop_requested()) stop(nullptr, options, places, *tally);

  windows::open_window(1, 1, 80, 24, 15, 0, 2, 0);
  platform::cprintf("%s Version %s\n\r%s\n\r\n", program_title, version_text, notice_line);

  if (Outcome failed = probe(source_dir, "Unable to get into source dir", &source))
    return report_failure(*failed);
  if (Outcome failed = probe(dest_dir, "Unable to get into destination dir", &dest))
    return report_failure(*failed);
  if (sameness != Sameness::different && found_in_both(source, dest, kProbeName))
    return refuse_one_directory(options);
  ActivityLog log;
  if (!options.log_file.empty()) log.path = options.log_file;
  if (Outcome failed = prove_log(log)) return report_failure(*failed);

  Events& observer = run_observer != nullptr ? *run_observer : no_events();
  // -v: a line for each bundle once it is handled, on standard output.
  EventLines verbose_lines([](const std::string& line) { platform::write_line(stdout, line); },
                           Tense::done, observer);
  ScreenEvents events(tally, options.verbose ? verbose_lines : observer);
  if (Outcome failed = remove_leftovers(dest, log, events)) return report_failure(*failed);
  for (const std::string& file : replaced_files(options.metrics_file, source_dir, options.verify))
    if (Outcome failed = remove_leftovers_of(file, log, events)) return report_failure(*failed);

  const Survey survey = survey_drives(source_dir, dest_dir, events);
  windows::open_window(3, 8, 78, 23, 7, 0, 0, 0);
  events.long_step();  // reading a large inbound takes a while
  Mover mover(source, dest, survey.same_drive, log, copy_workers(survey.same_drive), events);
  DamageRecord damaged = options.verify ? DamageRecord::load(source) : DamageRecord{};
  if (options.verify) mover.verify_with(damaged);
  if (Outcome failed = mover.complete_log()) return report_failure(*failed);
  MoverExecutor executor(mover);
  const SelectionResult selection =
      select_bundles(source, max_size, survey, executor, events, rules_of(options, source, dest));
  if (platform::stop_requested()) stop(&mover, options, places, *tally);
  // What went before a failure (and its log line) is kept all the same; the
  // failure is the one to report.
  Outcome finished = mover.finish_moves();
  // Not kept: each damaged bundle is told again on the next run.
  if (options.verify)
    if (platform::Error e = damaged.save(source))
      report_file_error("record of damaged bundles", source_dir + kDamageRecordName, e);
  if (selection.failure) return report_failure(*selection.failure, selection.skips);
  if (finished) return report_failure(*finished, selection.skips);
  if (options.top_up) record->blocked = blocked_queue(dest_dir, selection, *tally);
  record->settle_wait_seconds = selection.settle_wait_seconds;

  windows::close_window();
  windows::close_window();
  // A skip is no failure of the run: reported, and the exit code stays 0.
  report_skips(selection.skips);
  return 0;
}

// The windows are gone, and with them what was shown: one line stays, for
// the person at the terminal, for -v, and for the journal of a service, so
// that every run there leaves one. Elsewhere (cron) a run stays silent.
void say_summary(const Options& options, const Tally& tally) {
  if (options.quiet) return;
  const std::string line = summary_line(tally);
  if (options.verbose || platform::standard_output_is_terminal() ||
      platform::standard_stream_is_journal(1)) {
    std::printf("%s\n", line.c_str());
  } else if (platform::standard_stream_is_journal(2)) {
    platform::flush_standard_output();
    platform::write_line(stderr, line);
  }
}

// The bundles kept only to settle are taken by another pass once they
// have, when that is soon (see come_back.h); the locks are let go while it
// waits, so that other runs go on meanwhile.
int come_back(const RunPlaces& places, std::uint64_t max_size, const Options& options,
              RunRecord* record) {
  for (int pass = 0; pass < kComeBackPasses; ++pass) {
    const std::optional<std::uint64_t> wait =
        come_back_after(record->tally, record->settle_wait_seconds);
    if (!wait) return 0;
    if (!options.quiet) {
      const std::uint64_t kept = record->tally.kept_for_settle;
      platform::write_line(stdout, "Waiting " + std::to_string(*wait) + " seconds for " +
                                       std::to_string(kept) + (kept == 1 ? " bundle" : " bundles") +
                                       " to settle");
      platform::flush_standard_output();
    }
    if (!sleep_seconds(*wait)) stop(nullptr, options, places, record->tally);
    RunRecord again;
    const int code = move_run(places, max_size, options, &again);
    again.tally = joined(record->tally, again.tally);
    *record = std::move(again);
    if (code != 0) return code;
  }
  return 0;
}

int run_command_line(const Options& options) {
  if (options.help) {
    print_help();
    return 0;
  }
  if (options.version) {
    print_version();
    return 0;
  }
  if (options.arguments.size() < 3) {
    // Without options this is asking how to use the program; with them a
    // command line that lost an argument, which must not pass for a run.
    if (options.any_option) return refuse_command_line("three arguments are needed");
    std::printf("\n%s Version %s\n%s\n\n", program_title, version_text, notice_line);
    print_usage(stdout);
    return 0;
  }
  const bool banner = !options.quiet && !options.dry_run;
  if (banner) std::printf("\n%s Version %s\n%s\n\n", program_title, version_text, notice_line);

  const std::string& limit = options.arguments[2];
  const std::string source_dir = prepare_directory(options.arguments[0]);
  const std::string dest_dir = prepare_directory(options.arguments[1]);
  const std::optional<std::uint64_t> max_size = parse_limit(limit);
  if (!max_size) {
    // Refused whole, before anything moves: a limit read in part ("5M" as 5
    // bytes) would hand over far less, or far more, than the sysop meant.
    platform::flush_standard_output();
    platform::write_line(stderr, "Invalid size limit \"" + limit +
                                     "\": give a number of bytes such as 5000000, 5,000,000 or 5M");
    std::fprintf(stderr, "%s", kUsageLine);
    return 1;
  }
  for (const std::string& refused : {run_file_refused("--flag", options.flag_file),
                                     run_file_refused("--metrics", options.metrics_file)})
    if (!refused.empty()) return refuse_command_line(refused.c_str());
  platform::flush_standard_output();  // the banner stands before the screen is taken over

  if (options.dry_run)
    return dry_run(source_dir, dest_dir, *max_size, options,
                   run_observer != nullptr ? *run_observer : no_events());

  const RunPlaces places{source_dir, dest_dir, options.strict_names, options.packets};
  RunRecord record;
  int code = move_run(places, *max_size, options, &record);
  if (code == 0) code = come_back(places, *max_size, options, &record);
  if (!record.blocked.empty()) {
    platform::flush_standard_output();
    platform::write_line(stderr, record.blocked);
  }
  say_summary(options, record.tally);
  write_run_files(options, places, record.tally, code);
  return code;
}

}  // namespace

void observe_runs(Events* observer) {
  run_observer = observer;
}

bool draws_screen(const CommandLine& line) {
  const Options& options = line.options;
  return line.error.empty() && !options.help && !options.version && !options.dry_run &&
         !options.verbose && options.arguments.size() >= 3;
}

int run(const CommandLine& line) {
  platform::reset_standard_output();
  const int code =
      line.error.empty() ? run_command_line(line.options) : refuse_options(line.error.c_str());
  // Mail moves whether or not standard output could be written; that it
  // could not is said once, at the end, and leaves the exit code alone.
  if (const int error = platform::standard_output_error())
    platform::write_line(stderr, "quotamov: standard output: " + platform::error_text(error));
  return code;
}

}  // namespace transfer
