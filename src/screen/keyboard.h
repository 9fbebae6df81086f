// The keyboard: one key at a time, in the form of the PC's keyboard service.
#pragma once

#include <functional>

#include "screen/keys.h"

namespace platform {

// What bioskey(0) returns when no key will ever come (standard input or the
// terminal's input has ended), so that a caller stops waiting.
inline constexpr int kEndOfInput = -1;

// bioskey(0) waits for one key, without echo, and returns it as
// (scan code << 8) | character: the character is the code page 437 byte the key
// typed, 0 for keys without one (arrows, function keys, Home ...); the scan code
// is the PC's for the key where it is known, else 0. At the end of the input it
// returns kEndOfInput. Any other `cmd` returns 0 (no key waiting, no shift key
// held).
//
// In a terminal the key is read through curses, so a special key's escape
// sequence is one key. When nothing is drawn, a key is one byte of standard
// input.
int bioskey(int cmd);

// Makes bioskey(0) return what `source` returns instead of reading a key; for
// tests. An empty function, or reset_key_source(), reads real keys again.
void set_key_source(std::function<int()> source);
void reset_key_source();

// Where bioskey reads keys while a terminal is attached; an empty reader
// (the default) means standard input.
void set_terminal_key_reader(TerminalKeyReader reader);

}  // namespace platform
