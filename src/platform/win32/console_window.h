// What the Windows console renderer offers beyond terminal.h: keys straight
// from the console input, and the screen handed back from the console's
// control thread.
#pragma once

#include <optional>

namespace platform {

// Waits for one key on the attached console as (scan code << 8) | character,
// drawing the screen first; kEndOfInput when the console input cannot be
// read. Empty when no console is attached.
std::optional<int> read_console_key();

// Makes the user's screen buffer active again at once; safe on the thread a
// Ctrl-C or Ctrl-Break runs on.
void give_screen_back_now();

}  // namespace platform
