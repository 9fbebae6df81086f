// Shows the console on a real terminal with curses, in full-screen mode from
// the first drawing until the last window closes.
#pragma once

#include <optional>

namespace platform {

// Attaches the terminal display when standard output is a terminal with a
// usable TERM; otherwise nothing is ever drawn and no escape code written.
// The terminal is only taken over when something is first drawn.
bool attach_terminal();

// Gives the terminal back if it is taken and frees the curses screen.
void detach_terminal();

// True while full-screen mode is on.
bool terminal_active();

// True from an attach_terminal that attached the display until detach_terminal.
bool terminal_attached();

// One key as curses read it.
struct TerminalKey {
  enum class Kind {
    character,  // `code` is the character typed, a Unicode code point
    named,      // a key without a character (arrows, F1, Home ...): `code` is its curses code
    ended,      // the terminal's input has ended: no key will come
  };
  Kind kind = Kind::ended;
  int code = 0;
};

// Waits for one key on the attached terminal, without echo, reading a special
// key's escape sequence whole. Draws the screen first, starting full-screen mode
// if it is off. Empty when curses cannot drive the terminal (or none is
// attached): the caller then has no terminal to read from.
std::optional<TerminalKey> read_terminal_key();

}  // namespace platform
