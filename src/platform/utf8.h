// UTF-8, the program's encoding of text inside (names, paths, messages): the
// one decoder every part of the program reads it with, and its encoder.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::utf8 {

// The character at the start of some text and the bytes it takes.
struct Decoded {
  char32_t code = 0;
  std::size_t length = 0;  // 0: no well-formed character starts there
};

// The character at the start of `text`. An ASCII byte is itself (length 1).
// Length 0 for what is no well-formed UTF-8: empty text, a stray
// continuation byte, a sequence cut short, an overlong form, a surrogate,
// anything above U+10FFFF, or a byte of another character set (a name on
// Linux is any bytes).
Decoded decode(std::string_view text);

// Whether every byte of `text` belongs to a well-formed character.
bool is_valid(std::string_view text);

// Appends the UTF-8 form of `code`, a Unicode scalar value (no surrogate,
// not above U+10FFFF); false, appending nothing, for any other value.
bool append(char32_t code, std::string* text);

}  // namespace platform::utf8
