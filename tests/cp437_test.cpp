/*
 * Checks the table behind platform::cp437_to_unicode from three sides. Bytes from 0x20 up, except
 * 0x7F, are compared with what iconv gives for the same byte. The low bytes have no such
 * reference, so a sample of them and 0x7F are held against code points written out here. The last
 * test runs over the whole byte range and asks only that a glyph can stand in one terminal cell.
 */
#include "screen/cp437.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <clocale>
#include <cstdint>
#include <cwchar>
#include <optional>
#include <string>

namespace {

// The code point the system's converter gives for one code page 437 byte.
class Cp437Converter {
 public:
  Cp437Converter() : handle_(iconv_open("UTF-32LE", "CP437")) {}
  ~Cp437Converter() {
    if (ok()) iconv_close(handle_);
  }
  // A copy would hold the same handle, and the second destructor would close it again.
  Cp437Converter(const Cp437Converter&) = delete;
  Cp437Converter& operator=(const Cp437Converter&) = delete;
  bool ok() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

  std::optional<char32_t> convert(std::uint8_t byte) {
    char in[1] = {static_cast<char>(byte)};
    unsigned char out[8] = {};
    char* in_ptr = in;
    char* out_ptr = reinterpret_cast<char*>(out);
    std::size_t in_left = 1, out_left = sizeof out;
    // Null buffers put the descriptor back into its initial state, so a failed byte can't affect
    // the next.
    iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    if (iconv(handle_, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<std::size_t>(-1))
      return std::nullopt;
    if (sizeof out - out_left != 4) return std::nullopt;
    // The lowest byte comes first: 88 25 00 00 gives 0x88 | 0x25 << 8 = U+2588.
    return static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
  }

 private:
  iconv_t handle_;
};

TEST(Cp437, PrintableAndHighHalfAgreeWithTheSystemConverter) {
  Cp437Converter converter;
  if (!converter.ok()) GTEST_SKIP() << "iconv has no CP437 here";
  // The counter is an int because a std::uint8_t would wrap from 0xFF to 0 and never end the loop.
  for (int byte = 0x20; byte <= 0xFF; ++byte) {
    if (byte == 0x7F) continue;  // a control code to iconv, the house picture here
    const std::optional<char32_t> expected = converter.convert(static_cast<std::uint8_t>(byte));
    ASSERT_TRUE(expected) << std::hex << byte;
    EXPECT_EQ(
        static_cast<std::uint32_t>(platform::cp437_to_unicode(static_cast<std::uint8_t>(byte))),
        static_cast<std::uint32_t>(*expected))
        << "byte 0x" << std::hex << byte;
  }
}

TEST(Cp437, LowBytesShowAsTheirPictures) {
  const struct {
    std::uint8_t byte;
    char32_t glyph;
  } cases[] = {
      {0x00, U' '},      {0x01, U'\u263A'}, {0x02, U'\u263B'}, {0x03, U'\u2665'},
      {0x07, U'\u2022'}, {0x08, U'\u25D8'}, {0x09, U'\u25CB'}, {0x0A, U'\u25D9'},
      {0x0D, U'\u266A'}, {0x0F, U'\u263C'}, {0x10, U'\u25BA'}, {0x14, U'\u00B6'},
      {0x15, U'\u00A7'}, {0x1B, U'\u2190'}, {0x1F, U'\u25BC'}, {0x7F, U'\u2302'},
  };
  for (const auto& c : cases)
    EXPECT_EQ(static_cast<std::uint32_t>(platform::cp437_to_unicode(c.byte)),
              static_cast<std::uint32_t>(c.glyph))
        << "byte 0x" << std::hex << int{c.byte};
}

TEST(Cp437, NoByteShowsAsAControlCodeOrAWideGlyph) {
  // In a UTF-8 locale every glyph must take exactly one terminal column.
  const std::string previous = std::setlocale(LC_CTYPE, nullptr);
  // The old name was copied into a string first, since this call may overwrite the text setlocale
  // returned.
  const bool utf8 = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
  for (int byte = 0; byte <= 0xFF; ++byte) {
    const char32_t glyph = platform::cp437_to_unicode(static_cast<std::uint8_t>(byte));
    EXPECT_FALSE(glyph < 0x20 || (glyph >= 0x7F && glyph < 0xA0)) << "byte 0x" << std::hex << byte;
    if (utf8) {
      EXPECT_EQ(wcwidth(static_cast<wchar_t>(glyph)), 1) << "byte 0x" << std::hex << byte;
    }
  }
  std::setlocale(LC_CTYPE, previous.c_str());
}

}  // namespace
