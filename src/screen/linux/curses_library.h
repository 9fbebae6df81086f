// The terminal library, loaded by the first run that has a terminal to draw
// on, so that a run without one (from cron, into a pipe, as a service)
// neither maps it nor pays for binding its symbols at start.
#pragma once

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>

#include <string>

namespace platform {

// The library's entry points the terminal uses. Its variables are reached
// through their addresses.
struct CursesLibrary {
#define QUOTAMOV_CURSES_ENTRY(name) decltype(&::name) name = nullptr;
#define QUOTAMOV_CURSES_FUNCTIONS(X) \
  X(assume_default_colors)           \
  X(beep)                            \
  X(cbreak)                          \
  X(clearok)                         \
  X(del_curterm)                     \
  X(delscreen)                       \
  X(endwin)                          \
  X(has_colors)                      \
  X(init_pair)                       \
  X(keypad)                          \
  X(newterm)                         \
  X(noecho)                          \
  X(nonl)                            \
  X(setcchar)                        \
  X(setupterm)                       \
  X(start_color)                     \
  X(tigetstr)                        \
  X(tiparm)                          \
  X(wadd_wch)                        \
  X(waddch)                          \
  X(wget_wch)                        \
  X(wmove)                           \
  X(wrefresh)
  QUOTAMOV_CURSES_FUNCTIONS(QUOTAMOV_CURSES_ENTRY)
#undef QUOTAMOV_CURSES_ENTRY

  int* screen_lines = nullptr;            // LINES
  int* screen_columns = nullptr;          // COLS
  int* colour_count = nullptr;            // COLORS
  int* pair_count = nullptr;              // COLOR_PAIRS
  WINDOW** standard_screen = nullptr;     // stdscr
  TERMINAL** current_terminal = nullptr;  // cur_term
  chtype* line_drawing = nullptr;         // acs_map, indexed by the VT100 character

  // The line-drawing glyph that the VT100 character `vt100` names (ACS_*).
  chtype line_glyph(char vt100) const {
    return line_drawing[static_cast<unsigned char>(vt100)];
  }
};

// Loads the library on the first call and returns it then and on every later
// call; nullptr if it cannot be loaded, and why in `problem`.
const CursesLibrary* curses_library(std::string& problem);

}  // namespace platform
