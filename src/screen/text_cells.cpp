/*
 * Walks UTF-8 text one character at a time, with first_cell sizing each step for the two loops
 * below it.
 */
#include "screen/text_cells.h"

#include "platform/utf8.h"
#include "screen/cp437.h"

namespace platform {

TextCell first_cell(std::string_view text) {
  if (text.empty()) return {};
  const utf8::Decoded decoded = utf8::decode(text);
  // Taking one byte here keeps those loops moving forward, even on malformed text.
  if (decoded.length < 2) return {static_cast<std::uint8_t>(text.front()), 1};
  const std::uint8_t byte = cp437_of_unicode(decoded.code);
  return {byte != 0 ? byte : kNoGlyph, decoded.length};
}

std::size_t cell_count(std::string_view text) {
  std::size_t cells = 0;
  for (std::size_t at = 0; at < text.size(); ++cells) at += first_cell(text.substr(at)).length;
  return cells;
}

std::size_t bytes_of_cells(std::string_view text, std::size_t cells) {
  std::size_t at = 0;
  // For "aéb" and 2 cells, `at` goes 0, 1, 3.
  for (; cells > 0 && at < text.size(); --cells) at += first_cell(text.substr(at)).length;
  return at;
}

}  // namespace platform
