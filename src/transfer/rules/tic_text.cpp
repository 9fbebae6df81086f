/*
 * Cuts a text into lines and stores the second word of each line whose first word is "file",
 * lower-cased. AnnouncedFiles::contains lowers its query the same way, which is what makes the
 * set's exact look-up ignore case.
 */
#include "transfer/rules/tic_text.h"

#include "platform/ascii.h"

namespace transfer {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// Takes the word off the front of `line`, so that a second call yields the one after it; empty
// once only blanks are left.
std::string_view next_word(std::string_view* line) {
  std::size_t start = 0;
  while (start < line->size() && is_blank((*line)[start])) ++start;
  std::size_t end = start;
  while (end < line->size() && !is_blank((*line)[end])) ++end;
  const std::string_view word = line->substr(start, end - start);
  line->remove_prefix(end);
  return word;
}

void add_line(std::string_view line, AnnouncedFiles* announced) {
  if (!platform::equal_ignoring_case(next_word(&line), "file")) return;
  const std::string_view name = next_word(&line);
  if (!name.empty()) announced->lowered_names.insert(platform::ascii_lower(name));
}

}  // namespace

bool AnnouncedFiles::contains(std::string_view name) const {
  return lowered_names.count(platform::ascii_lower(name)) != 0;
}

void add_tic_names(std::string_view text, AnnouncedFiles* announced) {
  while (!text.empty()) {
    const std::size_t end = text.find_first_of("\r\n");
    add_line(text.substr(0, end), announced);
    if (end == std::string_view::npos) break;
    // Of a CR LF only the CR goes here; the LF then ends an empty line, which add_line passes
    // over.
    text.remove_prefix(end + 1);
  }
}

bool is_tic_name(std::string_view name) {
  return platform::ends_with_ignoring_case(name, ".tic");
}

}  // namespace transfer
