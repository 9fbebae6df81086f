// Shows the console on a real terminal with curses, in full-screen mode from
// the first drawing until the last window closes.
#pragma once

namespace platform {

// Attaches the terminal display when standard output is a terminal with a
// usable TERM; otherwise nothing is ever drawn and no escape code written.
// The terminal is only taken over when something is first drawn.
bool attach_terminal();

// Gives the terminal back if it is taken and frees the curses screen.
void detach_terminal();

// True while full-screen mode is on.
bool terminal_active();

}  // namespace platform
