// Which names are bundles, against a model written from the rule as a sysop
// would state it, not from the code's route through the weekday masks:
//  - the name splits at its last dot; before it at most 8 bytes, after it a
//    weekday's two letters (any ASCII case) and at most one more byte;
//  - no byte below 0x20 and no DEL; no C1 control, neither as a UTF-8
//    character nor as a lone byte 0x80-0x9F outside well-formed UTF-8; no
//    direction mark, embedding, override or isolate;
//  - strictly, exactly eight ASCII letters or digits, the dot, the weekday
//    and one letter or digit.
// Its own UTF-8 reader checks each sequence from the lead byte's bit pattern.
// Every name a bundle may be delivered under when its own is taken must be a
// bundle of the same weekday as well.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "transfer/rules/bundle_filter.h"
#include "transfer/rules/bundle_names.h"
#include "transfer/rules/strict_names.h"

namespace {

constexpr const char* kWeekdays[] = {"su", "mo", "tu", "we", "th", "fr", "sa"};

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

bool alnum(char c) {
  const char l = lower(c);
  return (l >= 'a' && l <= 'z') || (c >= '0' && c <= '9');
}

// The length of the well-formed UTF-8 character at `at` and its value, or 0.
std::size_t utf8_at(std::string_view s, std::size_t at, std::uint32_t* code) {
  const auto lead = static_cast<std::uint8_t>(s[at]);
  std::size_t length = 0;
  std::uint32_t value = 0, least = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (at + length > s.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<std::uint8_t>(s[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code = value;
  return length;
}

bool shows_as_written(std::string_view name) {
  std::size_t at = 0;
  while (at < name.size()) {
    const auto byte = static_cast<std::uint8_t>(name[at]);
    if (byte < 0x80) {
      if (byte < 0x20 || byte == 0x7F) return false;
      ++at;
      continue;
    }
    std::uint32_t code = 0;
    const std::size_t length = utf8_at(name, at, &code);
    if (length == 0) {
      if (byte < 0xA0) return false;  // a lone C1 byte
      ++at;
      continue;
    }
    const bool c1 = code >= 0x80 && code < 0xA0;
    const bool marks = code == 0x061C || code == 0x200E || code == 0x200F;
    const bool embeddings = code >= 0x202A && code <= 0x202E;
    const bool isolates = code >= 0x2066 && code <= 0x2069;
    if (c1 || marks || embeddings || isolates) return false;
    at += length;
  }
  return true;
}

// The weekday of a bundle's name, -1 for no bundle.
int model_day(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot > 8) return -1;
  const std::string_view extension = name.substr(dot + 1);
  if (extension.size() < 2 || extension.size() > 3 || !shows_as_written(name)) return -1;
  for (int day = 0; day < 7; ++day)
    if (lower(extension[0]) == kWeekdays[day][0] && lower(extension[1]) == kWeekdays[day][1])
      return day;
  return -1;
}

bool model_strict(std::string_view name) {
  if (name.size() != 12 || model_day(name) < 0) return false;
  for (std::size_t i = 0; i < 8; ++i)
    if (!alnum(name[i])) return false;
  return alnum(name[11]);
}

[[noreturn]] void fail(std::string_view name, const char* what, long got, long want) {
  std::fprintf(stderr, "name \"");
  for (const char c : name) std::fprintf(stderr, "\\x%02x", static_cast<unsigned char>(c));
  std::fprintf(stderr, "\": %s gave %ld, the model %ld\n", what, got, want);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  const int day = model_day(name);
  if (transfer::day_of_bundle(name) != day)
    fail(name, "day_of_bundle", transfer::day_of_bundle(name), day);
  if (transfer::is_bundle_name(name) != (day >= 0))
    fail(name, "is_bundle_name", transfer::is_bundle_name(name), day >= 0);
  if (transfer::counts_as_bundle(name, false) != (day >= 0))
    fail(name, "counts_as_bundle", transfer::counts_as_bundle(name, false), day >= 0);
  const bool strict = model_strict(name);
  if (transfer::counts_as_bundle(name, true) != strict)
    fail(name, "counts_as_bundle (strict)", transfer::counts_as_bundle(name, true), strict);
  // The strict form alone holds no control and needs no mask.
  if (transfer::is_strict_bundle_name(name) != strict)
    fail(name, "is_strict_bundle_name", transfer::is_strict_bundle_name(name), strict);
  if (day < 0) return 0;
  for (const std::string& other : transfer::delivery_names(name))
    if (model_day(other) != day)
      fail(other, "a delivery name of a bundle is on day", model_day(other), day);
  return 0;
}
