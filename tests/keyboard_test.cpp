/*
 * Checks both ways bioskey gets a key: from bytes of standard input, and from a terminal reader
 * when one is set. Each key is expected as one PC keyboard word, with the scan code in the high
 * byte and the character in the low one. The key source is shared by the whole process, so each
 * test resets it before use.
 */
#include "screen/keyboard.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "test_support.h"

namespace {

using platform::kEndOfInput;
using platform::NamedKey;
using platform::TerminalKey;

TEST(KeyboardTest, WithoutATerminalAKeyIsOneByteOfStandardInput) {
  platform::reset_key_source();
  testing_support::StandardInputFrom input("yY\x1b\r\x7f 1\x01\x82");
  EXPECT_EQ(platform::bioskey(1), 0);  // asks, does not read
  // 0x7F comes back as Backspace, the control byte 0x01 under the scan code of A (0x1E), and 0x82
  // with scan code 0. The end of input repeats when read again.
  const int want[] = {0x1579, 0x1559, 0x011B, 0x1C0D,      0x0E08,     0x3920,
                      0x0231, 0x1E01, 0x0082, kEndOfInput, kEndOfInput};
  for (int key : want) EXPECT_EQ(platform::bioskey(0), key);
}

TerminalKey named(NamedKey key, int number = 0) {
  return TerminalKey{TerminalKey::Kind::named, 0, key, number};
}
TerminalKey character(int code_point) {
  return TerminalKey{TerminalKey::Kind::character, code_point, NamedKey::other, 0};
}

// What a terminal reports, as the PC's keyboard service gives it.
TEST(KeyboardTest, TerminalKeysBecomePcScanCodesAndCharacters) {
  struct Case {
    TerminalKey key;
    int bios;
  };
  // F1 to F10 run from 0x3B to 0x44, but F11 starts anew at 0x85.
  const Case cases[] = {
      {named(NamedKey::function, 1), 0x3B00},
      {named(NamedKey::function, 10), 0x4400},
      {named(NamedKey::function, 11), 0x8500},
      {named(NamedKey::function, 12), 0x8600},
      {named(NamedKey::shifted_function, 1), 0x5400},
      {named(NamedKey::shifted_function, 12), 0x8800},
      {named(NamedKey::up), 0x4800},
      {named(NamedKey::page_down), 0x5100},
      {named(NamedKey::delete_key), 0x5300},
      {named(NamedKey::backspace), 0x0E08},
      {named(NamedKey::enter), 0x1C0D},
      {named(NamedKey::other), 0},
      {character('n'), 0x316E},
      {character(0xE9), 0x0082},    // e acute: its code page 437 byte
      {character(0x4E2D), 0x0000},  // no such glyph: no character
      {TerminalKey{}, kEndOfInput},
  };
  platform::reset_key_source();
  for (const Case& c : cases) {
    platform::set_terminal_key_reader([&c] { return std::optional<TerminalKey>(c.key); });
    EXPECT_EQ(platform::bioskey(0), c.bios)
        << "kind " << static_cast<int>(c.key.kind) << " named " << static_cast<int>(c.key.named)
        << " number " << c.key.number << " code " << c.key.code;
  }
  // The last reader refers to a case of this test, so it must not outlive it.
  platform::set_terminal_key_reader({});
}

}  // namespace
