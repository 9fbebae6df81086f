// Keys as a terminal reports them, in the program's own terms.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace platform {

// Keys that type no character (or that the PC tells apart from the one they
// type). Shifted keys count as the keys themselves, as on the PC's keypad,
// except the function keys.
enum class NamedKey : std::uint8_t {
  other,  // a key the PC has no code for
  up,
  down,
  left,
  right,
  home,
  end,
  page_up,
  page_down,
  centre,
  insert,
  delete_key,
  backspace,
  enter,
  shift_tab,
  function,          // F1 to F12: `number`
  shifted_function,  // Shift-F1 to Shift-F12: `number`
};

// One key read from the terminal.
struct TerminalKey {
  enum class Kind {
    character,  // `code` is the character typed, a Unicode code point
    named,      // a key without a character: `named`, and `number` for F-keys
    ended,      // the terminal's input has ended: no key will come
    pc,         // `code` is already (scan code << 8) | character: a console that
                // reports the PC's scan codes itself (Windows)
  };
  Kind kind = Kind::ended;
  int code = 0;
  NamedKey named = NamedKey::other;
  int number = 0;
};

// Reads one key from a terminal; empty when the terminal cannot be read
// (none is attached, or it cannot be driven): the keyboard then reads
// standard input.
using TerminalKeyReader = std::function<std::optional<TerminalKey>()>;

}  // namespace platform
