/*
 * Collects the file names announced in a directory's .tic files into a set that can be asked about
 * a name. Each file is read up to a limit, split into lines, and the word after the File keyword
 * is stored in lower case; lookups lower their argument the same way, so case never matters.
 */
#include "transfer/tic_files.h"

#include <vector>

#include "platform/ascii.h"

namespace transfer {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view next_word(std::string_view* line) {
  std::size_t start = 0;
  while (start < line->size() && is_blank((*line)[start])) ++start;
  std::size_t end = start;
  while (end < line->size() && !is_blank((*line)[end])) ++end;
  const std::string_view word = line->substr(start, end - start);
  // The view moves past the word, so the next call gives the following one; at the end of the line
  // the word is empty.
  line->remove_prefix(end);
  return word;
}

void add_line(std::string_view line, AnnouncedFiles* announced) {
  if (!platform::equal_ignoring_case(next_word(&line), "file")) return;
  const std::string_view name = next_word(&line);
  if (!name.empty()) announced->lowered_names.insert(platform::ascii_lower(name));
}

// Up to the limit; a read that fails ends the text where it got to.
std::string read_up_to_limit(const platform::File& file, bool* cut) {
  // The one byte beyond the limit tells a file of exactly the limit from a longer one, which sets
  // the cut flag.
  std::string text(kTicReadLimit + 1, '\0');
  std::size_t filled = 0;
  while (filled < text.size()) {
    std::size_t got = 0;
    if (platform::read_file(file, text.data() + filled, text.size() - filled, &got) != 0 ||
        got == 0)
      break;
    filled += got;
  }
  *cut = filled > kTicReadLimit;
  text.resize(*cut ? kTicReadLimit : filled);
  return text;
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
    // One line end is dropped at a time, so CR LF yields an extra empty line, which adds no name.
    text.remove_prefix(end + 1);
  }
}

bool is_tic_name(std::string_view name) {
  return platform::ends_with_ignoring_case(name, ".tic");
}

void read_tic_files(const platform::File& dir, const std::vector<std::string>& tics,
                    AnnouncedFiles* announced) {
  for (const std::string& name : tics) {
    platform::File tic;
    if (platform::open_bundle(dir, name, &tic) != 0) continue;
    bool cut = false;
    std::string text = read_up_to_limit(tic, &cut);
    // A line the limit cut in two would name a file that is not there.
    if (cut) {
      const std::size_t last_end = text.find_last_of("\r\n");
      // Text with no line end at all is one unfinished line and is dropped whole.
      text.resize(last_end == std::string::npos ? 0 : last_end + 1);
    }
    add_tic_names(text, announced);
  }
}

platform::Error read_announced_files(const platform::File& dir, AnnouncedFiles* announced) {
  std::vector<std::string> tics;
  if (platform::Error e = platform::list_files(dir, is_tic_name, &tics)) return e;
  read_tic_files(dir, tics, announced);
  return 0;
}

}  // namespace transfer
