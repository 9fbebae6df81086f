#include "transfer/rules/wildcard.h"

#include <cstddef>
#include <string>

namespace transfer {
namespace {

constexpr std::size_t kNameWidth = 8;
constexpr std::size_t kExtensionWidth = 3;

struct Parts {
  std::string_view name;
  std::string_view extension;
};

Parts split(std::string_view text) {
  const std::size_t dot = text.rfind('.');
  if (dot == std::string_view::npos) return {text, {}};
  return {text.substr(0, dot), text.substr(dot + 1)};
}

// A pattern part cut to its fixed width, * widened to ? up to the end of
// the part. It is not padded: a blank is an ordinary character of a name.
std::string widen(std::string_view part, std::size_t width) {
  std::string field;
  for (char c : part) {
    if (field.size() == width) break;
    if (c == '*') {
      field.append(width - field.size(), '?');
      break;
    }
    field.push_back(c);
  }
  return field;
}

char fold(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool part_matches(std::string_view pattern_part, std::string_view part, std::size_t width) {
  if (part.size() > width) return false;
  const std::string field = widen(pattern_part, width);
  // A pattern that ends first leaves no room for more of the name.
  if (part.size() > field.size()) return false;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const char p = field[i];
    if (i >= part.size()) {
      // Past the end of the name's part only ? may follow.
      if (p != '?') return false;
      continue;
    }
    if (p != '?' && fold(p) != fold(part[i])) return false;
  }
  return true;
}

}  // namespace

bool matches_wildcard(std::string_view pattern, std::string_view name) {
  if (name.empty()) return false;
  const Parts p = split(pattern);
  const Parts n = split(name);
  return part_matches(p.name, n.name, kNameWidth) &&
         part_matches(p.extension, n.extension, kExtensionWidth);
}

}  // namespace transfer
