#include "transfer/rules/bundle_filter.h"

#include "platform/utf8.h"
#include "transfer/rules/strict_names.h"
#include "transfer/rules/wildcard.h"

namespace transfer {
namespace {

// Characters that change how the text around them is shown: the direction
// marks, embeddings, overrides and isolates.
bool is_direction_control(char32_t code) {
  return code == 0x200E || code == 0x200F || code == 0x061C || (code >= 0x202A && code <= 0x202E) ||
         (code >= 0x2066 && code <= 0x2069);
}

// A name a terminal or the log would not show as it is: a control byte, a C1
// control (as a character, or as a raw byte outside UTF-8, which an 8-bit
// terminal obeys: 0x9B starts a control sequence) or a direction control,
// which reorders the text a sysop reads.
bool has_control_character(std::string_view name) {
  for (std::size_t i = 0; i < name.size();) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    const platform::utf8::Decoded decoded = platform::utf8::decode(name.substr(i));
    if (decoded.length == 0) {
      if (byte <= 0x9F) return true;
      ++i;  // a byte of another character set, shown as itself
      continue;
    }
    if ((decoded.code >= 0x80 && decoded.code <= 0x9F) || is_direction_control(decoded.code))
      return true;
    i += decoded.length;
  }
  return false;
}

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

int day_of_bundle(std::string_view name) {
  // Only the mask of the extension's first two letters can match: the
  // inbound may hold many other files, and this is asked of each.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || name.size() - dot < 3) return -1;
  const char first = lower(name[dot + 1]);
  const char second = lower(name[dot + 2]);
  for (std::size_t day = 0; day < day_masks.size(); ++day) {
    if (day_masks[day][2] != first || day_masks[day][3] != second) continue;
    if (has_control_character(name) || !matches_wildcard(day_masks[day], name)) return -1;
    return static_cast<int>(day);
  }
  return -1;
}

bool is_bundle_name(std::string_view name) {
  return day_of_bundle(name) >= 0;
}

bool is_packet_name(std::string_view name) {
  constexpr std::string_view kExtension = ".pkt";
  if (name.size() <= kExtension.size()) return false;
  const std::string_view end = name.substr(name.size() - kExtension.size());
  for (std::size_t i = 0; i < kExtension.size(); ++i)
    if (lower(end[i]) != kExtension[i]) return false;
  return !has_control_character(name);
}

bool counts_as_bundle(std::string_view name, bool strict_names, bool packets) {
  if (packets && is_packet_name(name)) return true;
  return is_bundle_name(name) && (!strict_names || is_strict_bundle_name(name));
}

}  // namespace transfer
