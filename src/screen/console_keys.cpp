#include "screen/console_keys.h"

#include "screen/cp437.h"

namespace platform {
namespace {

// The console's virtual-key codes used here.
enum : std::uint16_t {
  kVkTab = 0x09,
  kVkClear = 0x0C,
  kVkShift = 0x10,
  kVkControl = 0x11,
  kVkMenu = 0x12,
  kVkPause = 0x13,
  kVkCapital = 0x14,
  kVkPrior = 0x21,
  kVkNext = 0x22,
  kVkEnd = 0x23,
  kVkHome = 0x24,
  kVkLeft = 0x25,
  kVkUp = 0x26,
  kVkRight = 0x27,
  kVkDown = 0x28,
  kVkInsert = 0x2D,
  kVkDelete = 0x2E,
  kVkLeftWin = 0x5B,
  kVkRightWin = 0x5C,
  kVkF1 = 0x70,
  kVkF10 = 0x79,
  kVkF11 = 0x7A,
  kVkF12 = 0x7B,
  kVkNumLock = 0x90,
  kVkScroll = 0x91,
  kVkLeftShift = 0xA0,
  kVkRightMenu = 0xA5,
};

int key(int scan_code, int character) {
  return (scan_code << 8) | character;
}

bool is_modifier(std::uint16_t vk) {
  return vk == kVkShift || vk == kVkControl || vk == kVkMenu || vk == kVkCapital ||
         vk == kVkNumLock || vk == kVkScroll || vk == kVkLeftWin || vk == kVkRightWin ||
         (vk >= kVkLeftShift && vk <= kVkRightMenu);
}

struct Cursor {
  std::uint16_t vk;
  std::uint8_t scan;
  std::uint8_t with_ctrl;  // 0: Ctrl does not change it
};

// The cursor block and the keypad without Num Lock: the same codes on the
// PC, which gives most of them another code with Ctrl.
constexpr Cursor kCursorKeys[] = {
    {kVkHome, 0x47, 0x77}, {kVkUp, 0x48, 0},       {kVkPrior, 0x49, 0x84}, {kVkLeft, 0x4B, 0x73},
    {kVkClear, 0x4C, 0},   {kVkRight, 0x4D, 0x74}, {kVkEnd, 0x4F, 0x75},   {kVkDown, 0x50, 0},
    {kVkNext, 0x51, 0x76}, {kVkInsert, 0x52, 0},   {kVkDelete, 0x53, 0},
};

}  // namespace

std::optional<int> pc_key(const ConsoleKey& event) {
  const std::uint16_t vk = event.virtual_key;
  if (is_modifier(vk)) return std::nullopt;
  const bool shift = event.control_state & kShift;
  const bool ctrl = event.control_state & (kLeftCtrl | kRightCtrl);
  // Right Alt with Ctrl is AltGr, which types characters.
  const bool alt = (event.control_state & (kLeftAlt | kRightAlt)) && !ctrl;

  if (vk >= kVkF1 && vk <= kVkF10) {
    const int n = vk - kVkF1;
    return key((alt ? 0x68 : ctrl ? 0x5E : shift ? 0x54 : 0x3B) + n, 0);
  }
  if (vk == kVkF11 || vk == kVkF12) {
    const int n = vk - kVkF11;
    return key((alt ? 0x8B : ctrl ? 0x89 : shift ? 0x87 : 0x85) + n, 0);
  }
  for (const Cursor& cursor : kCursorKeys)
    if (cursor.vk == vk && event.character == 0)
      return key(ctrl && cursor.with_ctrl != 0 ? cursor.with_ctrl : cursor.scan, 0);
  if (vk == kVkTab && shift) return key(0x0F, 0);
  if (vk == kVkPause) return 0;

  // With Alt a key types nothing: only its scan code comes.
  if (alt) return key(event.scan_code, 0);
  if (event.character == 0) return key(event.scan_code, 0);
  const std::uint8_t byte = cp437_of_unicode(event.character);
  if (byte == 0) return 0;  // a character code page 437 cannot show
  return key(byte >= 0x80 ? 0 : event.scan_code, byte);
}

}  // namespace platform
