/*
 * Turns the finished tally of a run into what outlasts it: a touched flag file, and a metrics file
 * that joins the run's own counts with a look at what waits in both directories. The delivered
 * figures come from the tally, while the backlogs are measured when the metrics are written.
 * Errors go back to the caller as values; printing one is the separate step of report_file_error.
 */
#include "transfer/cli/run_files.h"

#include <cstdio>

#include "platform/file.h"
#include "platform/messages.h"
#include "platform/path.h"
#include "platform/standard_output.h"
#include "transfer/cli/metrics.h"
#include "transfer/engine/backlog.h"
#include "transfer/engine/damage_record.h"
#include "transfer/engine/tic_files.h"
#include "transfer/rules/settle.h"

namespace transfer {

platform::Error raise_flag(const std::string& path, const Tally& tally) {
  // With nothing delivered, a flag from an earlier run stays as it is, neither touched nor
  // removed.
  if (tally.moved_bundles == 0) return 0;
  return platform::touch_file(path);
}

platform::Error write_run_metrics(const std::string& path, const RunPlaces& places,
                                  const Tally& tally, int exit_code, std::int64_t now_ns) {
  RunMetrics metrics;
  metrics.delivered_bundles = tally.moved_bundles;
  metrics.delivered_bytes = tally.moved_bytes;
  metrics.skipped_bundles = tally.skipped;
  metrics.damaged_bundles = tally.damaged;
  metrics.unpacked_counted = tally.unpacked_counted;
  metrics.delivered_unpacked_bytes = tally.moved_unpacked;
  metrics.last_exit_code = exit_code;
  // Whole seconds, the fraction dropped: 1,999,999,999 ns gives 1.
  metrics.last_run_end_timestamp_seconds = now_ns / 1'000'000'000;
  // A directory that cannot be read shows nothing waiting: the exit code
  // tells of the failure.
  platform::File source, dest;
  if (platform::open_directory(places.source_dir, &source) == 0) {
    // An error in reading the announced files is ignored, and the backlog is still measured with
    // what was gathered.
    AnnouncedFiles announced;
    (void)read_announced_files(source, &announced);
    Backlog inbound;
    if (measure_backlog(source, places.strict_names, &announced, &inbound, places.packets) == 0) {
      metrics.inbound_bundles = inbound.bundles;
      metrics.inbound_bytes = inbound.bytes;
      // An empty backlog has no oldest file, so the age keeps its default.
      if (inbound.bundles > 0)
        metrics.inbound_oldest_age_seconds = seconds_since(inbound.oldest_changed_ns, now_ns);
    }
  }
  Backlog waiting;
  // The destination is measured only once it is open, and on either failure its two figures keep
  // their defaults.
  if (platform::open_directory(places.dest_dir, &dest) == 0 &&
      measure_backlog(dest, places.strict_names, nullptr, &waiting, places.packets) == 0) {
    metrics.destination_bundles = waiting.bundles;
    metrics.destination_bytes = waiting.bytes;
  }
  return write_metrics(path, metrics, places.source_dir);
}

std::vector<std::string> replaced_files(const std::string& metrics_file,
                                        const std::string& source_dir, bool verify) {
  std::vector<std::string> files;
  if (!metrics_file.empty()) files.push_back(metrics_file);
  if (verify) files.push_back(platform::join(source_dir, kDamageRecordName));
  return files;
}

void report_file_error(const char* what, const std::string& path, platform::Error error) {
  // Output already buffered goes out first, so the error follows it where both streams share a
  // terminal.
  platform::flush_standard_output();
  platform::write_line(
      stderr, std::string("quotamov: ") + what + " " + path + ": " + platform::error_text(error));
}

}  // namespace transfer
