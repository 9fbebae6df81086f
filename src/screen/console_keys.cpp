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

// The shift keys held, as the PC tells them apart.
struct Held {
  bool shift;
  bool ctrl;
  bool alt;
};

Held held_with(const ConsoleKey& event) {
  const bool ctrl = event.control_state & (kLeftCtrl | kRightCtrl);
  // Right Alt with Ctrl is AltGr, which types characters.
  const bool alt = (event.control_state & (kLeftAlt | kRightAlt)) && !ctrl;
  return {(event.control_state & kShift) != 0, ctrl, alt};
}

// A run of function keys: the scan code of its first key, by what is held
// (Alt before Ctrl before Shift).
struct FunctionKeys {
  std::uint16_t first_vk, last_vk;
  int plain, shift, ctrl, alt;
};

constexpr FunctionKeys kFunctionKeys[] = {
    {kVkF1, kVkF10, 0x3B, 0x54, 0x5E, 0x68},
    {kVkF11, kVkF12, 0x85, 0x87, 0x89, 0x8B},
};

std::optional<int> function_key(std::uint16_t vk, const Held& held) {
  for (const FunctionKeys& keys : kFunctionKeys) {
    if (vk < keys.first_vk || vk > keys.last_vk) continue;
    const int first = held.alt     ? keys.alt
                      : held.ctrl  ? keys.ctrl
                      : held.shift ? keys.shift
                                   : keys.plain;
    return key(first + (vk - keys.first_vk), 0);
  }
  return std::nullopt;
}

std::optional<int> cursor_key(const ConsoleKey& event, bool ctrl) {
  if (event.character != 0) return std::nullopt;  // the keypad with Num Lock types digits
  for (const Cursor& cursor : kCursorKeys)
    if (cursor.vk == event.virtual_key)
      return key(ctrl && cursor.with_ctrl != 0 ? cursor.with_ctrl : cursor.scan, 0);
  return std::nullopt;
}

// A key that types: its character's code page 437 byte.
int typed_key(const ConsoleKey& event, bool alt) {
  // With Alt a key types nothing: only its scan code comes.
  if (alt || event.character == 0) return key(event.scan_code, 0);
  const std::uint8_t byte = cp437_of_unicode(event.character);
  if (byte == 0) return 0;  // a character code page 437 cannot show
  return key(byte >= 0x80 ? 0 : event.scan_code, byte);
}

}  // namespace

std::optional<int> pc_key(const ConsoleKey& event) {
  const std::uint16_t vk = event.virtual_key;
  if (is_modifier(vk)) return std::nullopt;
  const Held held = held_with(event);
  if (const std::optional<int> function = function_key(vk, held)) return function;
  if (const std::optional<int> cursor = cursor_key(event, held.ctrl)) return cursor;
  if (vk == kVkTab && held.shift) return key(0x0F, 0);
  if (vk == kVkPause) return 0;
  return typed_key(event, held.alt);
}

}  // namespace platform
