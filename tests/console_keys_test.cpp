/*
 * Feeds made-up console key events to pc_key and compares the results with the two-byte codes of
 * the PC keyboard services. The first test covers events that give a code, the second the modifier
 * and lock keys, for which pc_key returns an empty optional.
 */
#include "screen/console_keys.h"

#include <gtest/gtest.h>

namespace {

using platform::ConsoleKey;

TEST(ConsoleKeysTest, ConsoleEventsBecomeThePcKeyboardServicesCodes) {
  // AltGr arrives as right Alt together with left Ctrl, so pc_key must tell that pair from Alt
  // alone: with it Q still gives its character, 0x1040.
  constexpr std::uint32_t shift = platform::kShift, ctrl = platform::kLeftCtrl,
                          alt = platform::kLeftAlt,
                          altgr = platform::kRightAlt | platform::kLeftCtrl;
  const struct {
    ConsoleKey key;
    // Scan code in the high byte, character in the low one: 0x1E and 'a' make 0x1E61. A want of 0
    // is a held zero, not an empty optional.
    int want;
  } cases[] = {
      {{'A', 0x1E, u'a', 0}, 0x1E61},
      {{'A', 0x1E, u'A', shift}, 0x1E41},
      {{'A', 0x1E, 0x01, ctrl}, 0x1E01},
      {{'A', 0x1E, u'a', alt}, 0x1E00},    // Alt: the scan code alone
      {{'Q', 0x10, u'@', altgr}, 0x1040},  // AltGr types its character
      {{0x0D, 0x1C, u'\r', 0}, 0x1C0D},
      {{0x08, 0x0E, 0x08, 0}, 0x0E08},
      {{0x1B, 0x01, 0x1B, 0}, 0x011B},
      {{0x09, 0x0F, u'\t', shift}, 0x0F00},  // Shift-Tab
      {{0x26, 0x48, 0, 0}, 0x4800},          // Up
      {{0x25, 0x4B, 0, ctrl}, 0x7300},       // Ctrl-Left
      {{0x24, 0x47, 0, 0}, 0x4700},          // Home
      {{0x2E, 0x53, 0, 0}, 0x5300},          // Delete
      {{0x70, 0x3B, 0, 0}, 0x3B00},          // F1
      {{0x79, 0x44, 0, shift}, 0x5D00},      // Shift-F10
      {{0x71, 0x3C, 0, ctrl}, 0x5F00},       // Ctrl-F2
      {{0x72, 0x3D, 0, alt}, 0x6A00},        // Alt-F3
      {{0x7A, 0x57, 0, 0}, 0x8500},          // F11
      {{0x7B, 0x58, 0, shift}, 0x8800},      // Shift-F12
      {{0xDE, 0x28, u'\u00E9', 0}, 0x0082},  // é: its code page 437 byte
      {{0x41, 0x1E, u'\u20AC', 0}, 0},       // € has none
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::pc_key(c.key), c.want)
        << std::hex << c.key.virtual_key << " " << static_cast<int>(c.key.character);
}

TEST(ConsoleKeysTest, ShiftCtrlAltAndTheLockKeysAreNoKeys) {
  // Scan code and character stay the same throughout, so the virtual key alone decides.
  for (const int vk : {0x10, 0x11, 0x12, 0x14, 0x90, 0x91, 0xA0, 0xA5, 0x5B})
    EXPECT_FALSE(
        platform::pc_key(ConsoleKey{static_cast<std::uint16_t>(vk), 0x2A, 0, 0}).has_value())
        << vk;
}

}  // namespace
