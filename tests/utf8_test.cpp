/*
 * Checks decoding, validation and encoding of UTF-8 at the limits of the encoding. A table drives
 * the decoder over good and refused byte strings, then whole strings go through the validator. The
 * second test sends code points through the encoder and back through the decoder, so the two must
 * agree on value and length.
 */
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::utf8::decode;

TEST(Utf8Test, DecodesWellFormedCharactersAndRefusesTheRest) {
  const struct {
    std::string bytes;
    char32_t code;
    std::size_t length;  // 0: refused
  } cases[] = {
      {"A", U'A', 1},
      {std::string(1, '\0'), 0, 1},
      {"\xC3\xBC!", 0xFC, 2},
      {"\xD0\xB6", 0x436, 2},
      {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xEF\xBF\xBF", 0xFFFF, 3},
      {"\xF0\x9F\x93\xA6", 0x1F4E6, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"", 0, 0},
      {"\x80", 0, 0},              // a continuation byte alone
      {"\xC3", 0, 0},              // cut short
      {"\xE2\x82", 0, 0},          // cut short
      {"\xC3(", 0, 0},             // no continuation
      {"\xC0\x80", 0, 0},          // overlong NUL
      {"\xC1\xBF", 0, 0},          // overlong
      {"\xE0\x9F\xBF", 0, 0},      // overlong
      {"\xF0\x8F\xBF\xBF", 0, 0},  // overlong
      {"\xED\xA0\x80", 0, 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0, 0},  // above U+10FFFF
      {"\xF5\x80\x80\x80", 0, 0},
      {"\xFF", 0, 0},
      {"\xE4", 0, 0},  // Latin-1: another character set
  };
  // The first character alone is decoded: "\xC3\xBC!" gives length 2, and the "!" after it does
  // not count.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const platform::utf8::Decoded decoded = decode(c.bytes);
    EXPECT_EQ(decoded.length, c.length);
    // A refused decode is known by its length of 0. Its code is not compared, so the tests lay
    // down nothing about it.
    if (c.length != 0) {
      EXPECT_EQ(decoded.code, c.code);
    }
  }
  EXPECT_TRUE(platform::utf8::is_valid("caf\xC3\xA9 \xE2\x82\xAC"));
  EXPECT_FALSE(platform::utf8::is_valid("caf\xC3\xA9 \xE2\x82"));
}

TEST(Utf8Test, EncodesWhatItDecodes) {
  // Values on both sides of each change of length: 0x7F takes one byte and 0x80 two, 0x7FF two and
  // 0x800 three, 0xFFFF three and 0x10000 four. 0xD7FF and 0xE000 border the surrogates.
  for (const char32_t code : {U'\0', U'A', char32_t{0x7F}, char32_t{0x80}, char32_t{0x7FF},
                              char32_t{0x800}, char32_t{0xD7FF}, char32_t{0xE000}, char32_t{0xFFFF},
                              char32_t{0x10000}, char32_t{0x10FFFF}}) {
    std::string text;
    ASSERT_TRUE(platform::utf8::append(code, &text)) << static_cast<unsigned>(code);
    const platform::utf8::Decoded decoded = decode(text);
    EXPECT_EQ(decoded.code, code) << static_cast<unsigned>(code);
    EXPECT_EQ(decoded.length, text.size());
  }
  // A refused code point must leave the text as it was, with no part of a sequence appended.
  std::string text = "x";
  EXPECT_FALSE(platform::utf8::append(0xD800, &text));
  EXPECT_FALSE(platform::utf8::append(0x110000, &text));
  EXPECT_EQ(text, "x");
}

}  // namespace
