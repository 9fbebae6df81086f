// Text as it enters the screen: UTF-8, drawn one cell per character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

// What a character the cell set has no glyph of is drawn as.
inline constexpr std::uint8_t kNoGlyph = '?';

struct TextCell {
  std::uint8_t byte = 0;   // the cell's code page 437 byte
  std::size_t length = 0;  // the bytes of the text it stands for; 0 at its end
};

// The cell that shows the first character of `text`: a well-formed UTF-8
// character as the code page 437 byte of its glyph, or kNoGlyph; ASCII, and
// any byte that is no UTF-8 (a name in another character set), as that byte,
// as the console has always drawn bytes.
TextCell first_cell(std::string_view text);

// How many cells `text` takes.
std::size_t cell_count(std::string_view text);

// The bytes of `text` that its first `cells` cells stand for: a cut there
// never splits a character.
std::size_t bytes_of_cells(std::string_view text, std::size_t cells);

}  // namespace platform
