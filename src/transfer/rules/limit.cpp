#include "transfer/rules/limit.h"

#include <string>

namespace transfer {
namespace {

bool is_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::optional<std::uint32_t> parse_limit(std::string_view text) {
  constexpr std::uint64_t kMax = 4294967295u;
  std::size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  if (i < text.size() && text[i] == '+') ++i;
  if (i >= text.size() || !is_digit(text[i])) return std::nullopt;
  std::uint64_t value = 0;
  for (; i < text.size() && is_digit(text[i]); ++i) {
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    if (value > kMax) value = kMax + 1;  // held above the limit, never overflows
  }
  return static_cast<std::uint32_t>(value > kMax ? kMax : value);
}

bool limit_read_whole(std::string_view text, std::uint32_t value) {
  std::size_t i = 0;
  while (i < text.size() && (is_space(text[i]) || text[i] == '+')) ++i;
  while (i < text.size() && text[i] == '0') ++i;
  const std::string digits = std::to_string(value);
  const std::size_t end = i + (value == 0 ? 0 : digits.size());
  if (value != 0 && text.substr(i, digits.size()) != digits) return false;
  for (std::size_t j = end; j < text.size(); ++j)
    if (!is_space(text[j])) return false;
  return true;
}

}  // namespace transfer
