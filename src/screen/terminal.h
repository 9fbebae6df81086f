// Shows the console on the real terminal (each host has its own: a terminal
// on Linux, the console window on Windows), in full-screen mode from the
// first drawing until the last window closes. While the terminal is
// attached, the keyboard reads its keys from it: one key at a time, without
// echo, a special key's escape sequence whole, the screen drawn first.
#pragma once

#include <optional>
#include <string>

#include "screen/keys.h"

namespace platform {

// Attaches the terminal display when standard output is a terminal with a
// usable TERM; otherwise nothing is ever drawn and no escape code written.
// The terminal is only taken over when something is first drawn. A run
// whose standard output is no terminal never loads the terminal library.
bool attach_terminal();

// Why the last attach_terminal found a terminal and still could not attach
// it (the terminal library could not be loaded); empty otherwise.
std::string terminal_unavailable();

// Gives the terminal back if it is taken and frees what the display held.
void detach_terminal();

// True while full-screen mode is on.
bool terminal_active();

// True from an attach_terminal that attached the display until detach_terminal.
bool terminal_attached();

}  // namespace platform
