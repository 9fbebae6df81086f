// What a run leaves for other programs once it is over: the flag file that
// starts a tosser, and the metrics a monitor reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "transfer/cli/summary.h"

namespace transfer {

// Creates or touches `path` when the run delivered at least one bundle;
// nothing when it delivered none. The flag file's own error, or 0.
[[nodiscard]] platform::Error raise_flag(const std::string& path, const Tally& tally);

// The directories (prepared: they end in the separator) and the rule that
// tells which of their files are bundles.
struct RunPlaces {
  std::string source_dir;
  std::string dest_dir;
  bool strict_names = false;
  bool packets = false;
};

// Writes the metrics of a run that ended with `exit_code` (128 + n after a
// stop by signal n): what it delivered, and what waits now in both
// directories, as far as they can be read. `now_ns` is the run's end.
[[nodiscard]] platform::Error write_run_metrics(const std::string& path, const RunPlaces& places,
                                                const Tally& tally, int exit_code,
                                                std::int64_t now_ns);

// The files a run replaces whole (see platform::replace_file), beside which
// a run killed while writing one leaves its temporary: the metrics file when
// there is one, and with --verify the record of damaged bundles in the
// inbound (`source_dir`).
std::vector<std::string> replaced_files(const std::string& metrics_file,
                                        const std::string& source_dir, bool verify);

// Says on standard error that the file at `path` (the flag or the metrics)
// could not be written, with the system's text.
void report_file_error(const char* what, const std::string& path, platform::Error error);

}  // namespace transfer
