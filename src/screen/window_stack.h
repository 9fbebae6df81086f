// A stack of at most nine pop-up text windows on the console. Opening a window
// saves the cells it covers (and those under its shadow); closing the top
// window puts them back and makes the window below current again.
#pragma once

#include "screen/console.h"

namespace windows {

inline constexpr int kMaxWindows = 9;

// border: 0 none, 1 single line, anything else double line.
// shadow: 0 none, 2 blank, anything else see-through.
// Returns the new window's record, or null when no window was opened (no
// memory for the saved cells, or nine windows already open).
const platform::text_info* open_window(int left, int top, int right, int bottom, int foreground,
                                       int background, int border, int shadow);

// Closes the top window; does nothing when none is open.
void close_window();

// Number of open windows.
int open_window_count();

// Back to an empty stack, releasing every saved area; for tests.
void reset_window_stack();

// Makes the next `count` allocations of saved cells fail; for tests.
void fail_next_allocations(int count);

}  // namespace windows
