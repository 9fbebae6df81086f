/*
 * Turns one run's figures into gauge lines for a metrics collector and writes them to a file. A
 * table pairs each gauge's name and help with its value as text, and one loop prints it, every
 * sample carrying the same source label. The label is a path and may hold any bytes, so it is
 * checked sequence by sequence and escaped before it goes between quotes.
 */
#include "transfer/metrics.h"

#include <cstddef>

namespace transfer {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0.
std::size_t utf8_sequence(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // Reads the first byte unchecked, so `text` must not be empty; label_value's loop sees to that.
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong form
    if (lead == 0xED) high = 0x9F;  // no surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    // A stray continuation byte (80 to BF) or a lead that no well-formed sequence has: C0, C1, F5
    // and up.
    return 0;
  }
  // The size is tested first, so a sequence cut off by the end of the text is refused before its
  // missing bytes are read.
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

// A label value: quotes, backslashes and line feeds escaped, and any byte
// that is not UTF-8 (a path on Linux is any bytes) replaced, since one such
// byte makes the collector refuse the whole file.
std::string label_value(std::string_view text) {
  std::string escaped;
  while (!text.empty()) {
    const std::size_t length = utf8_sequence(text);
    if (length == 0) {
      escaped += kReplacement;
      // Only one byte is dropped, so the next is tried as a lead of its own: C3 followed by "("
      // gives one replacement character and keeps the "(".
      text.remove_prefix(1);
      continue;
    }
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
    // The escaped characters are single bytes, so `length` is 1 for them; a longer sequence was
    // copied whole.
    text.remove_prefix(length);
  }
  return escaped;
}

}  // namespace

std::string metrics_text(const RunMetrics& metrics, std::string_view source) {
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
  // Built once for all gauges; the space at its end parts the label from the value.
  const std::string label = "{source=\"" + label_value(source) + "\"} ";
  std::string text;
  for (const auto& gauge : gauges) {
    const std::string name = gauge.name;
    // The help text goes out unescaped, so an entry in the table must hold no backslash or line
    // feed.
    text += "# HELP " + name + " " + gauge.help + "\n";
    text += "# TYPE " + name + " gauge\n";
    text += name + label + gauge.value + "\n";
  }
  return text;
}

platform::Error write_metrics(const std::string& path, const RunMetrics& metrics,
                              std::string_view source) {
  return platform::replace_file(path, metrics_text(metrics, source));
}

}  // namespace transfer
