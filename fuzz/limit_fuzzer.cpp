// The limit argument against a second reading written another way: the
// number split off by its last digit, its groups checked by splitting at the
// separator, the unit looked up in a table and the product checked in 128
// bits. Both must agree on every input, refusals included.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "transfer/rules/limit.h"

namespace {

bool space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool digit(char c) {
  return c >= '0' && c <= '9';
}

std::optional<unsigned __int128> unit(std::string unit_text) {
  for (char& c : unit_text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const struct {
    const char* name;
    unsigned __int128 factor;
  } units[] = {
      {"", 1},
      {"b", 1},
      {"k", 1ull << 10},
      {"kib", 1ull << 10},
      {"kb", 1000},
      {"m", 1ull << 20},
      {"mib", 1ull << 20},
      {"mb", 1000000},
      {"g", 1ull << 30},
      {"gib", 1ull << 30},
      {"gb", 1000000000},
      {"t", 1ull << 40},
      {"tib", 1ull << 40},
      {"tb", 1000000000000ull},
  };
  for (const auto& u : units)
    if (unit_text == u.name) return u.factor;
  return std::nullopt;
}

// Groups after the first hold three digits; the first one to three; one
// separator kind throughout. A bare run of digits is one group of any length.
bool groups_fit(const std::string& number, char separator) {
  std::vector<std::string> groups(1);
  for (const char c : number) {
    if (c == separator) {
      groups.emplace_back();
    } else {
      groups.back().push_back(c);
    }
  }
  for (const std::string& group : groups)
    if (group.empty()) return false;
  if (groups.size() == 1) return true;
  if (groups.front().size() > 3) return false;
  for (std::size_t i = 1; i < groups.size(); ++i)
    if (groups[i].size() != 3) return false;
  return true;
}

std::optional<std::uint64_t> reference(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && space(text[begin])) ++begin;
  while (end > begin && space(text[end - 1])) --end;
  std::string rest(text.substr(begin, end - begin));
  if (!rest.empty() && rest.front() == '+') rest.erase(0, 1);
  const std::size_t last_digit = rest.find_last_of("0123456789");
  if (last_digit == std::string::npos) return std::nullopt;
  const std::string number = rest.substr(0, last_digit + 1);
  const std::optional<unsigned __int128> factor = unit(rest.substr(last_digit + 1));
  if (!factor || !digit(number.front())) return std::nullopt;
  const bool commas = number.find(',') != std::string::npos;
  const bool underscores = number.find('_') != std::string::npos;
  if (commas && underscores) return std::nullopt;
  unsigned __int128 value = 0;
  for (const char c : number) {
    if (c == ',' || c == '_') continue;
    if (!digit(c)) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > UINT64_MAX) return std::nullopt;
  }
  if (!groups_fit(number, commas ? ',' : '_')) return std::nullopt;
  value *= *factor;
  if (value > UINT64_MAX) return std::nullopt;
  return static_cast<std::uint64_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::uint64_t> got = transfer::parse_limit(text);
  const std::optional<std::uint64_t> want = reference(text);
  if (got != want) {
    std::fprintf(stderr, "parse_limit(\"%.*s\") gave %s%llu, the reference %s%llu\n",
                 static_cast<int>(size), reinterpret_cast<const char*>(data), got ? "" : "nothing ",
                 static_cast<unsigned long long>(got.value_or(0)), want ? "" : "nothing ",
                 static_cast<unsigned long long>(want.value_or(0)));
    std::abort();
  }
  return 0;
}
