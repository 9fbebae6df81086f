// Message boxes: one line of text in a framed, shadowed box across rows 11 to
// 14 of the screen that waits for a key and then removes itself, so that the
// screen under it comes back. Built on the window stack.
#pragma once

namespace windows {

// The longest text a box shows: its box then still fits on the screen. A
// longer text is cut to this many characters.
inline constexpr int kMaxBoxText = 75;

// Shows `text` (one line without control characters; null counts as empty) in
// a box of the given colours, sounds the bell when `background` is 4, and waits
// for a key. With `ask` zero any key ends the wait and the result is 0. With
// `ask` non-zero only Y or N (either case) ends it; the result is 1 for Y and
// 0 for N.
//
// At the end of the input the box stops waiting and returns 0. When its window
// cannot be opened the box returns 0 at once, without waiting and without
// closing any window.
int message_box(const char* text, int foreground, int background, int ask);

// Yellow on red with the bell; 0.
int alert_box(const char* text);
// White on green; 0.
int notice_box(const char* text);
// Black on light grey, a yes/no question; 1 for yes, 0 for no.
int confirm_box(const char* text);

}  // namespace windows
