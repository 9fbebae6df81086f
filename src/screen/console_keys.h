// Keys as a Windows console reports them, turned into the PC keyboard
// service's codes. Kept free of the Windows headers so that the rules are
// tested on every host.
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// One key-down event of the console input.
struct ConsoleKey {
  std::uint16_t virtual_key = 0;    // the console's VK_ code
  std::uint16_t scan_code = 0;      // the PC's make code of the key
  char16_t character = 0;           // what it typed, 0 for none
  std::uint32_t control_state = 0;  // the console's shift, Ctrl and Alt bits
};

// The console's control_state bits that matter here.
inline constexpr std::uint32_t kRightAlt = 0x0001;
inline constexpr std::uint32_t kLeftAlt = 0x0002;
inline constexpr std::uint32_t kRightCtrl = 0x0004;
inline constexpr std::uint32_t kLeftCtrl = 0x0008;
inline constexpr std::uint32_t kShift = 0x0010;

// (scan code << 8) | code page 437 byte, as bioskey(0) returns it; 0 for a
// key the PC has no code for. Empty for a key that is no key of its own
// (Shift, Ctrl, Alt, the lock keys), which bioskey does not return.
std::optional<int> pc_key(const ConsoleKey& key);

}  // namespace platform
