// The run's figures for monitoring, in the text format of the node
// exporter's textfile collector: one gauge each, labelled with the inbound.
// A sysop alerts on a backlog that grows or ages from these.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_io.h"

namespace transfer {

struct RunMetrics {
  std::uint64_t delivered_bundles = 0;
  std::uint64_t delivered_bytes = 0;
  std::uint64_t skipped_bundles = 0;
  std::uint64_t damaged_bundles = 0;  // --verify found them not whole, left in the inbound
  bool unpacked_counted = false;      // --unpacked: the gauge of unpacked bytes is written
  std::uint64_t delivered_unpacked_bytes = 0;
  std::uint64_t inbound_bundles = 0;  // what waits in the inbound at the end
  std::uint64_t inbound_bytes = 0;
  std::uint64_t inbound_oldest_age_seconds = 0;  // by change time; 0 when none waits
  std::uint64_t destination_bundles = 0;
  std::uint64_t destination_bytes = 0;
  std::int64_t last_run_end_timestamp_seconds = 0;  // Unix time
  int last_exit_code = 0;                           // 128 + n after a stop by signal n
};

// The whole file: for each gauge its HELP and TYPE lines and one sample,
// labelled source="<inbound>".
std::string metrics_text(const RunMetrics& metrics, std::string_view source);

// Writes the file at `path` so that the collector never reads a part of it.
[[nodiscard]] platform::Error write_metrics(const std::string& path, const RunMetrics& metrics,
                                            std::string_view source);

}  // namespace transfer
