// The names a .tic announces against a model that reads the text the other
// way round: one character at a time through a small state machine (start of
// line, in the keyword, between keyword and name, in the name, rest of the
// line), where the parser splits lines first and words second. A line ends at
// CR or LF; words are split by blanks and tabs only; the keyword is "File" in
// any ASCII case; a File line without a name adds nothing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "transfer/rules/tic_text.h"

namespace {

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

std::set<std::string> model(std::string_view text) {
  enum class At { line_start, keyword, gap, name, rest };
  std::set<std::string> names;
  At at = At::line_start;
  std::string keyword, name;
  auto end_of_line = [&] {
    if (at == At::name) names.insert(name);
    at = At::line_start;
    keyword.clear();
    name.clear();
  };
  for (const char c : text) {
    if (c == '\r' || c == '\n') {
      end_of_line();
      continue;
    }
    const bool blank = c == ' ' || c == '\t';
    switch (at) {
      case At::line_start:
        if (!blank) {
          keyword.push_back(lower(c));
          at = At::keyword;
        }
        break;
      case At::keyword:
        if (!blank) {
          keyword.push_back(lower(c));
        } else {
          at = keyword == "file" ? At::gap : At::rest;
        }
        break;
      case At::gap:
        if (!blank) {
          name.push_back(lower(c));
          at = At::name;
        }
        break;
      case At::name:
        if (blank) {
          names.insert(name);
          at = At::rest;
        } else {
          name.push_back(lower(c));
        }
        break;
      case At::rest:
        break;
    }
  }
  end_of_line();
  return names;
}

std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
  return text;
}

[[noreturn]] void fail(std::string_view text, const char* what, const std::string& name) {
  std::fprintf(stderr, "add_tic_names(\"%.*s\"): %s \"%s\"\n", static_cast<int>(text.size()),
               text.data(), what, name.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  transfer::AnnouncedFiles announced;
  transfer::add_tic_names(text, &announced);
  const std::set<std::string> want = model(text);
  for (const std::string& name : want) {
    if (announced.lowered_names.count(name) == 0) fail(text, "missed", name);
    if (!announced.contains(upper(name))) fail(text, "does not find in upper case", name);
  }
  for (const std::string& name : announced.lowered_names)
    if (want.count(name) == 0) fail(text, "announced what the text does not", name);

  // The whole text and the same text read in two pieces split at a line's
  // end announce the same names.
  const std::size_t cut = text.find('\n');
  if (cut != std::string_view::npos) {
    transfer::AnnouncedFiles pieces;
    transfer::add_tic_names(text.substr(0, cut + 1), &pieces);
    transfer::add_tic_names(text.substr(cut + 1), &pieces);
    if (pieces.lowered_names != announced.lowered_names)
      fail(text, "read in two pieces differs after", std::string(text.substr(0, cut)));
  }

  // The name of the control file itself.
  const bool tic = size >= 4 && lower(text[size - 4]) == '.' && lower(text[size - 3]) == 't' &&
                   lower(text[size - 2]) == 'i' && lower(text[size - 1]) == 'c';
  if (transfer::is_tic_name(text) != tic) fail(text, "is_tic_name is wrong for", "the text");
  return 0;
}
