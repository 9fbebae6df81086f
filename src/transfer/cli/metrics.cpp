/*
 * Renders one run's counters as gauges in the Prometheus text format and writes them out as one
 * file. The whole text is built in memory first: the source is escaped once into a label that
 * every sample shares, and each gauge then adds its lines in table order. Only the finished text
 * goes to platform::replace_file, whose error is returned as it is.
 */
#include "transfer/cli/metrics.h"

#include <cstddef>

#include "platform/utf8.h"

namespace transfer {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// A label value: quotes, backslashes and line feeds escaped, and any byte
// that is not UTF-8 (a path on Linux is any bytes) replaced, since one such
// byte makes the collector refuse the whole file.
std::string label_value(std::string_view text) {
  std::string escaped;
  while (!text.empty()) {
    const std::size_t length = platform::utf8::decode(text).length;
    // A length of 0 is taken as a byte that starts no valid sequence. Just that byte is replaced,
    // so decoding resumes at the next one: "a\xFFb" becomes a, U+FFFD, b.
    if (length == 0) {
      escaped += kReplacement;
      text.remove_prefix(1);
      continue;
    }
    // The first byte is enough for these tests, since UTF-8 builds longer characters only from
    // bytes of 0x80 and above.
    const char c = text.front();
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '"') {
      escaped += "\\\"";
    } else if (c == '\n') {
      escaped += "\\n";
    } else {
      escaped += text.substr(0, length);
    }
    text.remove_prefix(length);
  }
  return escaped;
}

}  // namespace

std::string metrics_text(const RunMetrics& metrics, std::string_view source) {
  // Values become text here because the fields differ in integer type. The help strings are
  // written unescaped, so they must hold no backslash or line feed.
  const struct {
    const char* name;
    const char* help;
    std::string value;
  } gauges[] = {
      {"quotamov_delivered_bundles", "Bundles the last run delivered to the destination.",
       std::to_string(metrics.delivered_bundles)},
      {"quotamov_delivered_bytes", "Bytes of the bundles the last run delivered.",
       std::to_string(metrics.delivered_bytes)},
      {"quotamov_skipped_bundles",
       "Bundles the last run could not move and left in the inbound for the next.",
       std::to_string(metrics.skipped_bundles)},
      {"quotamov_damaged_bundles",
       "Bundles the last run found damaged (not whole) and left in the inbound.",
       std::to_string(metrics.damaged_bundles)},
      {"quotamov_inbound_bundles", "Bundles waiting in the inbound after the last run.",
       std::to_string(metrics.inbound_bundles)},
      {"quotamov_inbound_bytes", "Bytes of the bundles waiting in the inbound.",
       std::to_string(metrics.inbound_bytes)},
      {"quotamov_inbound_oldest_age_seconds",
       "Seconds since the oldest bundle waiting in the inbound last changed.",
       std::to_string(metrics.inbound_oldest_age_seconds)},
      {"quotamov_destination_bundles", "Bundles waiting in the destination for the unpacker.",
       std::to_string(metrics.destination_bundles)},
      {"quotamov_destination_bytes", "Bytes of the bundles waiting in the destination.",
       std::to_string(metrics.destination_bytes)},
      {"quotamov_last_run_end_timestamp_seconds", "When the last run ended, in Unix time.",
       std::to_string(metrics.last_run_end_timestamp_seconds)},
      {"quotamov_last_exit_code",
       "Exit code of the last run: 0 done, 1 failed, 128 plus the signal that stopped it.",
       std::to_string(metrics.last_exit_code)},
  };
  // The trailing space parts label and value, as in quotamov_last_exit_code{source="/in/"} 0.
  const std::string label = "{source=\"" + label_value(source) + "\"} ";
  std::string text;
  const auto add = [&](const char* name, const char* help, const std::string& value) {
    text += std::string("# HELP ") + name + " " + help + "\n";
    text += std::string("# TYPE ") + name + " gauge\n";
    text += name + label + value + "\n";
  };
  for (const auto& gauge : gauges) add(gauge.name, gauge.help, gauge.value);
  // Left out entirely when not counted, so that a missing gauge is not mistaken for zero bytes.
  if (metrics.unpacked_counted)
    add("quotamov_delivered_unpacked_bytes",
        "Bytes the bundles the last run delivered unpack to, as their archives state.",
        std::to_string(metrics.delivered_unpacked_bytes));
  return text;
}

platform::Error write_metrics(const std::string& path, const RunMetrics& metrics,
                              std::string_view source) {
  return platform::replace_file(path, metrics_text(metrics, source));
}

}  // namespace transfer
