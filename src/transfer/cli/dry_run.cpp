#include "transfer/cli/dry_run.h"

#include <cstdio>

#include "platform/file.h"
#include "platform/file_io.h"
#include "platform/messages.h"
#include "platform/signals.h"
#include "platform/standard_output.h"
#include "transfer/cli/event_lines.h"
#include "transfer/cli/failure_report.h"
#include "transfer/cli/run_files.h"
#include "transfer/cli/selection_rules.h"
#include "transfer/engine/executors.h"
#include "transfer/engine/failure.h"
#include "transfer/engine/leftovers.h"
#include "transfer/engine/same_directory.h"
#include "transfer/engine/selection.h"
#include "transfer/engine/survey.h"

namespace transfer {
namespace {

constexpr const char* kSourceFailed = "Unable to get into source dir";
constexpr const char* kDestFailed = "Unable to get into destination dir";

// What the probe of a real run would find, asked of the rights only.
Outcome check_directory(const std::string& directory, const char* message, platform::File* dir) {
  const std::string unable = std::string(message) + " " + directory;
  if (platform::Error e = platform::check_directory_writable(directory)) return Failure{unable, e};
  if (platform::Error e = platform::open_directory(directory, dir)) return Failure{unable, e};
  return std::nullopt;
}

// Lines for standard output, written a block at a time: a dry run of a
// large inbound says a line for every bundle.
class OutputLines {
 public:
  void add(const std::string& line) {
    if (!text_.empty()) text_ += '\n';
    text_ += line;
    if (text_.size() >= kBlock) flush();
  }
  void flush() {
    if (!text_.empty()) platform::write_line(stdout, text_);
    text_.clear();
  }

 private:
  static constexpr std::size_t kBlock = 64 * 1024;
  std::string text_;
};

// One directory given twice: refused as a real run refuses it. Where only a
// real run's probe file could tell, that is said, and the run goes on.
bool refuses_one_directory(const platform::File& source, const platform::File& dest,
                           const Options& options) {
  const Sameness sameness = same_directory(source, dest);
  if (sameness == Sameness::different) return false;
  const std::string both = options.arguments[0] + " and " + options.arguments[1];
  platform::flush_standard_output();
  if (sameness == Sameness::same) {
    platform::write_line(stderr, "quotamov: " + both + " are the same directory");
    return true;
  }
  platform::write_line(stderr, "quotamov: cannot tell whether " + both +
                                   " are the same directory; a real run finds out");
  return false;
}

}  // namespace

int dry_run(const std::string& source_dir, const std::string& dest_dir, std::uint64_t max_size,
            const Options& options, Events& also) {
  platform::File source, dest;
  if (Outcome failed = check_directory(source_dir, kSourceFailed, &source))
    return report_failure(*failed);
  if (Outcome failed = check_directory(dest_dir, kDestFailed, &dest))
    return report_failure(*failed);
  if (refuses_one_directory(source, dest, options)) return 1;

  OutputLines output;
  EventLines lines([&output](const std::string& line) { output.add(line); }, Tense::planned, also);
  // What a real run would remove before it asks for the free space.
  find_leftovers(dest, lines);
  for (const std::string& file : replaced_files(options.metrics_file, source_dir, options.verify))
    find_leftovers_of(file, lines);
  const Survey survey = measure_drives(source_dir, dest_dir);
  DryRunExecutor executor(source, dest, lines);
  if (options.verify) executor.verify();
  const SelectionResult selection =
      select_bundles(source, max_size, survey, executor, lines, rules_of(options, source, dest));
  if (platform::stop_requested()) platform::end_by_signal();
  output.flush();
  if (selection.failure) return report_failure(*selection.failure);
  platform::write_line(stdout, "limit " + std::to_string(max_size));
  return 0;
}

}  // namespace transfer
