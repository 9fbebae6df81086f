#include "transfer/rules/limit.h"

#include <array>
#include <limits>

namespace transfer {
namespace {

bool is_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// The digits at the start of `text` with their group separators, as one
// value; `text` is left at what follows. Groups after the first hold three
// digits each, and one separator is used throughout.
std::optional<std::uint64_t> read_number(std::string_view* text) {
  std::uint64_t value = 0;
  char separator = 0;
  std::size_t group = 0;  // digits since the start or the last separator
  std::size_t i = 0;
  for (; i < text->size(); ++i) {
    const char c = (*text)[i];
    if (is_digit(c)) {
      const auto digit = static_cast<std::uint64_t>(c - '0');
      if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
      value = value * 10 + digit;
      ++group;
      if (separator != 0 && group > 3) return std::nullopt;
      continue;
    }
    if (c != ',' && c != '_') break;
    if (separator != 0 ? c != separator || group != 3 : group == 0 || group > 3)
      return std::nullopt;
    separator = c;
    group = 0;
  }
  if (i == 0 || group == 0 || (separator != 0 && group != 3)) return std::nullopt;
  text->remove_prefix(i);
  return value;
}

// The factor a unit stands for; nothing for text that is no unit.
std::optional<std::uint64_t> unit_factor(std::string_view unit) {
  if (unit.empty()) return 1;
  std::array<char, 4> folded{};
  if (unit.size() > folded.size()) return std::nullopt;
  for (std::size_t i = 0; i < unit.size(); ++i) folded[i] = lower(unit[i]);
  const std::string_view u(folded.data(), unit.size());
  if (u == "b") return 1;
  static constexpr std::string_view prefixes = "kmgt";
  const std::size_t power = prefixes.find(u.front());
  if (power == std::string_view::npos) return std::nullopt;
  const std::string_view rest = u.substr(1);
  std::uint64_t base = 0;
  if (rest.empty() || rest == "ib") {
    base = 1024;
  } else if (rest == "b") {
    base = 1000;
  } else {
    return std::nullopt;
  }
  std::uint64_t factor = 1;
  for (std::size_t i = 0; i <= power; ++i) factor *= base;
  return factor;
}

}  // namespace

std::optional<std::uint64_t> parse_limit(std::string_view text) {
  text = trimmed(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const std::optional<std::uint64_t> number = read_number(&text);
  if (!number) return std::nullopt;
  const std::optional<std::uint64_t> factor = unit_factor(text);
  if (!factor) return std::nullopt;
  if (*number > std::numeric_limits<std::uint64_t>::max() / *factor) return std::nullopt;
  return *number * *factor;
}

}  // namespace transfer
