// The directory search's wildcard matcher against a model of its rules
// written from scratch: name and extension split at the last dot, at most 8
// and 3 characters; in each pattern part ? takes one character (or none once
// the name's part has ended), * takes the rest of the part, any other
// character stands for itself with ASCII case ignored.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "transfer/rules/wildcard.h"

namespace {

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

bool part_matches(std::string_view pattern, std::string_view part, std::size_t width) {
  if (part.size() > width) return false;
  // Only the first `width` characters of a pattern part count.
  if (pattern.size() > width) pattern = pattern.substr(0, width);
  std::size_t taken = 0;
  for (char p : pattern) {
    if (p == '*') return true;
    if (p == '?') {
      if (taken < part.size()) ++taken;
      continue;
    }
    if (taken >= part.size() || upper(part[taken]) != upper(p)) return false;
    ++taken;
  }
  return taken == part.size();
}

bool model(std::string_view pattern, std::string_view name) {
  if (name.empty()) return false;  // no file has an empty name
  auto name_of = [](std::string_view s) {
    const auto dot = s.rfind('.');
    return dot == std::string_view::npos ? s : s.substr(0, dot);
  };
  auto extension_of = [](std::string_view s) {
    const auto dot = s.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
  };
  return part_matches(name_of(pattern), name_of(name), 8) &&
         part_matches(extension_of(pattern), extension_of(name), 3);
}

}  // namespace

// Input: the pattern, a NUL byte, the name.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  if (split == std::string_view::npos) return 0;
  const std::string_view pattern = input.substr(0, split);
  const std::string_view name = input.substr(split + 1);
  const bool got = transfer::matches_wildcard(pattern, name);
  if (got != model(pattern, name)) {
    std::fprintf(stderr, "matches_wildcard(\"%.*s\", \"%.*s\") gave %d\n",
                 static_cast<int>(pattern.size()), pattern.data(), static_cast<int>(name.size()),
                 name.data(), got);
    std::abort();
  }
  return 0;
}
