/*
 * Checks length and dot first, so that the fixed positions read afterwards exist, then the letters
 * and digits, and last the weekday against a table.
 */
#include "transfer/rules/strict_names.h"

#include <array>

#include "platform/ascii.h"

namespace transfer {
namespace {

constexpr std::array<std::string_view, 7> kWeekdays = {"su", "mo", "tu", "we", "th", "fr", "sa"};

bool is_letter_or_digit(char c) {
  const char lower = platform::ascii_lower(c);
  return (lower >= 'a' && lower <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

bool is_strict_bundle_name(std::string_view name) {
  if (name.size() != 12 || name[8] != '.') return false;
  for (std::size_t i = 0; i < 8; ++i)
    if (!is_letter_or_digit(name[i])) return false;
  // In 0000ABCD.MO0, index 11 is the final 0 and the two characters from index 9 are MO.
  if (!is_letter_or_digit(name[11])) return false;
  const std::string_view day = name.substr(9, 2);
  for (const std::string_view weekday : kWeekdays)
    if (platform::equal_ignoring_case(day, weekday)) return true;
  return false;
}

}  // namespace transfer
