// The glyphs of code page 437, the character set of the console's cells.
#pragma once

#include <cstdint>

namespace platform {

// The Unicode code point that shows `byte`; 0x00 shows as a blank and
// 0x01-0x1F and 0x7F as their pictures, never as control codes.
char32_t cp437_to_unicode(std::uint8_t byte);

// The code page 437 byte of a typed character: ASCII as itself, anything else
// as the byte whose glyph it is; 0 when there is none.
std::uint8_t cp437_of_unicode(char32_t code_point);

}  // namespace platform
