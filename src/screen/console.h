// The text console: an 80 x 25 screen of (code page 437 byte, attribute byte)
// cells with one current window, one current attribute and a cursor.
//
// The console is a model of its own; nothing here touches the terminal. A
// display (the terminal renderer) can be attached to show the model.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace platform {

inline constexpr int kScreenWidth = 80;
inline constexpr int kScreenHeight = 25;

// Coordinates are 1-based; the window is in screen coordinates, the cursor
// relative to the window.
struct text_info {
  std::uint8_t winleft;
  std::uint8_t wintop;
  std::uint8_t winright;
  std::uint8_t winbottom;
  std::uint8_t attribute;
  std::uint8_t normattr;
  std::uint8_t currmode;
  std::uint8_t screenheight;
  std::uint8_t screenwidth;
  std::uint8_t curx;
  std::uint8_t cury;
};

struct Cell {
  std::uint8_t ch;
  std::uint8_t attr;
  bool operator==(const Cell&) const = default;
};

// What a display is told. Every member may be empty.
struct DisplayHooks {
  std::function<void()> on_change;   // the screen or the cursor changed
  std::function<void()> on_bell;     // byte 7 was written
  std::function<void()> on_release;  // no window is up any more: give the terminal back
  std::function<void()> on_update;   // show every change now
};

void window(int left, int top, int right, int bottom);
void gettextinfo(text_info* info);
int wherex();
int wherey();
void gotoxy(int x, int y);
void textcolor(int color);
void textbackground(int color);
void textattr(int attribute);
void clrscr();
// Rectangles in screen coordinates, two bytes a cell, row by row. The buffer
// must hold the whole rectangle; a short buffer or an invalid rectangle gives 0.
int gettext(int left, int top, int right, int bottom, std::span<std::uint8_t> buffer);
int puttext(int left, int top, int right, int bottom, std::span<const std::uint8_t> buffer);
// Text is UTF-8, one cell per character (see screen/text_cells.h); putch
// writes one cell's code page 437 byte as it is.
void cputs(const char* text);
void putch(int byte);
int cprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The cell at a screen position (1-based); used by displays and tests.
Cell screen_cell(int column, int row);

void set_display(DisplayHooks hooks);
// Makes the display show every change now. A display may hold changes back
// for a few milliseconds while output streams; this is for before a step
// that may take a while.
void update_display();
// Tells the display that nothing needs showing any more.
void release_display();

// Back to the state at program start: blank screen in light grey on black,
// window = whole screen, cursor at (1, 1), no display.
void reset_console();

}  // namespace platform
