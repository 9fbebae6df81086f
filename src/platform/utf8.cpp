/*
 * Converts between UTF-8 bytes and code points, one character at a time. decode takes the length
 * from the lead byte, shifts in six bits per continuation byte and then checks the value's range;
 * is_valid repeats it over the whole text, and append does the reverse under the same limits.
 */
#include "platform/utf8.h"

namespace platform::utf8 {
namespace {

constexpr char32_t kLastCode = 0x10FFFF;
constexpr char32_t kFirstSurrogate = 0xD800, kLastSurrogate = 0xDFFF;

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0u) == 0x80u;
}

char byte_of(char32_t bits) {
  return static_cast<char>(static_cast<unsigned char>(bits));
}

}  // namespace

Decoded decode(std::string_view text) {
  if (text.empty()) return {};
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80u) return {lead, 1};
  // The lead byte says the length, its payload and the least code point
  // that needs this length (a smaller one in it is an overlong form).
  std::size_t length;
  char32_t code, least;
  // C0 and C1 are left out: they could only begin overlong forms of ASCII.
  if (lead >= 0xC2u && lead <= 0xDFu) {
    length = 2, code = lead & 0x1Fu, least = 0x80;
  } else if (lead >= 0xE0u && lead <= 0xEFu) {
    length = 3, code = lead & 0x0Fu, least = 0x800;
  } else if (lead >= 0xF0u && lead <= 0xF4u) {
    length = 4, code = lead & 0x07u, least = 0x10000;
  } else {
    return {};
  }
  if (text.size() < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if (!is_continuation(next)) return {};
    // For E2 82 AC the code grows from 0x2 to 0x82 to 0x20AC.
    code = (code << 6) | (next & 0x3Fu);
  }
  // Only the finished value shows these: E0 80 80 gives 0, below 0x800, and ED A0 80 gives the
  // surrogate 0xD800, though their bytes pass the checks above.
  if (code < least || code > kLastCode || (code >= kFirstSurrogate && code <= kLastSurrogate))
    return {};
  return {code, length};
}

bool is_valid(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = decode(text).length;
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

bool append(char32_t code, std::string* text) {
  if (code > kLastCode || (code >= kFirstSurrogate && code <= kLastSurrogate)) return false;
  if (code < 0x80) {
    text->push_back(byte_of(code));
  } else if (code < 0x800) {
    // 0xE9 becomes C3 A9: its upper bits are 3, its low six 0x29.
    text->push_back(byte_of(0xC0 | (code >> 6)));
    text->push_back(byte_of(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    text->push_back(byte_of(0xE0 | (code >> 12)));
    text->push_back(byte_of(0x80 | ((code >> 6) & 0x3F)));
    text->push_back(byte_of(0x80 | (code & 0x3F)));
  } else {
    text->push_back(byte_of(0xF0 | (code >> 18)));
    text->push_back(byte_of(0x80 | ((code >> 12) & 0x3F)));
    text->push_back(byte_of(0x80 | ((code >> 6) & 0x3F)));
    text->push_back(byte_of(0x80 | (code & 0x3F)));
  }
  return true;
}

}  // namespace platform::utf8
