/*
 * Keeps the text screen as a grid of cells in one shared Console, which every function here reads
 * or changes without a lock. cputs, putch and cprintf all write through output_byte, which stores
 * the cell, moves the cursor, and wraps and scrolls inside the window. Functions that alter cells,
 * window or cursor call the display's on_change once, after the whole step, so the display reads a
 * finished state. Setting an attribute changes no cell; it applies to what is written or cleared
 * later.
 */
#include "screen/console.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>

#include "screen/text_cells.h"

namespace platform {
namespace {

constexpr std::uint8_t kStartAttribute = 0x07;
constexpr std::uint8_t kColourText80 = 3;

// Between calls the window lies inside the screen and the cursor inside the window. window, gotoxy
// and output_byte keep this true, and cell_at relies on it, as it checks no bounds.
struct Console {
  std::array<std::array<Cell, kScreenWidth>, kScreenHeight> cells;
  int left = 1, top = 1, right = kScreenWidth, bottom = kScreenHeight;
  std::uint8_t attribute = kStartAttribute;
  std::uint8_t normattr = kStartAttribute;
  int curx = 1, cury = 1;  // relative to the window
  DisplayHooks hooks;

  Console() {
    for (auto& row : cells) row.fill(Cell{' ', kStartAttribute});
  }
};

Console& console() {
  static Console state;
  return state;
}

// The hook is tested first because calling an empty std::function throws.
void changed() {
  if (console().hooks.on_change) console().hooks.on_change();
}

bool valid_rectangle(int left, int top, int right, int bottom) {
  return 1 <= left && left <= right && right <= kScreenWidth && 1 <= top && top <= bottom &&
         bottom <= kScreenHeight;
}

// The position's cell; 1-based, inside the screen.
std::size_t index_of(int position) {
  return static_cast<std::size_t>(position - 1);
}

Cell& cell_at(Console& c, int column, int row) {
  return c.cells[index_of(row)][index_of(column)];
}

// A row at a time: every line of output scrolls the window when it is full.
void scroll_window_up(Console& c) {
  const int first = c.left - 1;
  const int width = c.right - c.left + 1;
  // From the top down, so that each row is read before it is overwritten. In a window one row high
  // nothing is copied and the row is just blanked.
  for (int row = c.top; row < c.bottom; ++row)
    std::copy_n(c.cells[index_of(row + 1)].begin() + first, width,
                c.cells[index_of(row)].begin() + first);
  auto& last = c.cells[index_of(c.bottom)];
  // The new blank row takes the colours of the bottom row's leftmost cell, not the current
  // attribute.
  const std::uint8_t kept = last[index_of(c.left)].attr;
  std::fill_n(last.begin() + first, width, Cell{' ', kept});
}

// One byte of console output, without refreshing the display.
void output_byte(Console& c, std::uint8_t byte) {
  const int width = c.right - c.left + 1;
  const int height = c.bottom - c.top + 1;
  switch (byte) {
    // The bell moves nothing and writes no cell.
    case 7:
      if (c.hooks.on_bell) c.hooks.on_bell();
      return;
    // Backspace only moves the cursor: the character stays, and column 1 is the limit.
    case 8:
      if (c.curx > 1) --c.curx;
      break;
    // A line feed keeps the column, so a new line at the left edge needs a carriage return too.
    case 10:
      ++c.cury;
      break;
    case 13:
      c.curx = 1;
      break;
    default:
      cell_at(c, c.left + c.curx - 1, c.top + c.cury - 1) = {byte, c.attribute};
      ++c.curx;
      break;
  }
  // The wrap comes as soon as the last column is filled. On the full screen, a character at (80,
  // 25) makes the cursor (81, 25), then (1, 26), so the window scrolls at once and the cursor ends
  // at (1, 25).
  if (c.curx > width) {
    c.curx = 1;
    ++c.cury;
  }
  if (c.cury > height) {
    scroll_window_up(c);
    c.cury = height;
  }
}

// Text, one cell per character, without refreshing the display.
void output_text(Console& c, std::string_view text) {
  while (!text.empty()) {
    const TextCell cell = first_cell(text);
    output_byte(c, cell.byte);
    text.remove_prefix(cell.length);
  }
}

}  // namespace

void window(int left, int top, int right, int bottom) {
  // An invalid rectangle is ignored without a report, and the old window and cursor stay.
  if (!valid_rectangle(left, top, right, bottom)) return;
  Console& c = console();
  c.left = left;
  c.top = top;
  c.right = right;
  c.bottom = bottom;
  c.curx = 1;
  c.cury = 1;
  changed();
}

void gettextinfo(text_info* info) {
  const Console& c = console();
  *info = text_info{static_cast<std::uint8_t>(c.left),
                    static_cast<std::uint8_t>(c.top),
                    static_cast<std::uint8_t>(c.right),
                    static_cast<std::uint8_t>(c.bottom),
                    c.attribute,
                    c.normattr,
                    kColourText80,
                    kScreenHeight,
                    kScreenWidth,
                    static_cast<std::uint8_t>(c.curx),
                    static_cast<std::uint8_t>(c.cury)};
}

int wherex() {
  return console().curx;
}
int wherey() {
  return console().cury;
}

void gotoxy(int x, int y) {
  Console& c = console();
  // The limits are the window's size, not the screen's: a window from column 10 to 20 takes x from
  // 1 to 11.
  if (x < 1 || y < 1 || x > c.right - c.left + 1 || y > c.bottom - c.top + 1) return;
  c.curx = x;
  c.cury = y;
  changed();
}

void textcolor(int color) {
  Console& c = console();
  // Keeps the three background bits and replaces the rest, bit 7 included: attribute 0x17 with
  // colour 0x8E becomes 0x9E.
  c.attribute = static_cast<std::uint8_t>((c.attribute & 0x70) | (color & 0x8F));
}

void textbackground(int color) {
  Console& c = console();
  // Keeps the foreground and bit 7. The mask drops a colour's fourth bit, so 9 gives the same
  // background as 1.
  c.attribute = static_cast<std::uint8_t>((c.attribute & 0x8F) | ((color << 4) & 0x7F));
}

void textattr(int attribute) {
  console().attribute = static_cast<std::uint8_t>(attribute);
}

void clrscr() {
  Console& c = console();
  for (int row = c.top; row <= c.bottom; ++row)
    for (int column = c.left; column <= c.right; ++column)
      cell_at(c, column, row) = {' ', c.attribute};
  c.curx = 1;
  c.cury = 1;
  changed();
}

int gettext(int left, int top, int right, int bottom, std::span<std::uint8_t> buffer) {
  if (!valid_rectangle(left, top, right, bottom)) return 0;
  const std::size_t cells =
      static_cast<std::size_t>(right - left + 1) * static_cast<std::size_t>(bottom - top + 1);
  // Two bytes a cell: the whole screen needs 4000. Tested before the loop, so a refused call
  // leaves the buffer untouched.
  if (buffer.size() < 2 * cells) return 0;
  Console& c = console();
  std::size_t i = 0;
  for (int row = top; row <= bottom; ++row)
    for (int column = left; column <= right; ++column) {
      buffer[i++] = cell_at(c, column, row).ch;
      buffer[i++] = cell_at(c, column, row).attr;
    }
  return 1;
}

int puttext(int left, int top, int right, int bottom, std::span<const std::uint8_t> buffer) {
  if (!valid_rectangle(left, top, right, bottom)) return 0;
  const std::size_t cells =
      static_cast<std::size_t>(right - left + 1) * static_cast<std::size_t>(bottom - top + 1);
  if (buffer.size() < 2 * cells) return 0;
  Console& c = console();
  std::size_t i = 0;
  for (int row = top; row <= bottom; ++row)
    for (int column = left; column <= right; ++column) {
      // Bytes go in as they are, with no control codes, and neither the window nor the cursor
      // matters or moves.
      cell_at(c, column, row) = {buffer[i], buffer[i + 1]};
      i += 2;
    }
  changed();
  return 1;
}

void cputs(const char* text) {
  output_text(console(), text);
  changed();
}

void putch(int byte) {
  output_byte(console(), static_cast<std::uint8_t>(byte));
  changed();
}

int cprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The first vsnprintf uses up args, so a second pass over a long text needs its own copy.
  va_list again;
  va_copy(again, args);
  // A line of the screen fits the buffer: formatted once, nothing allocated.
  std::array<char, 256> line;
  const int length = std::vsnprintf(line.data(), line.size(), format, args);
  va_end(args);
  if (length < 0) {
    va_end(again);
    return length;
  }
  std::string longer;
  const char* text = line.data();
  // length leaves out the closing NUL: 255 bytes still fit the buffer, 256 do not.
  if (static_cast<std::size_t>(length) >= line.size()) {
    longer.resize(static_cast<std::size_t>(length));
    // The extra byte is the string's own terminator, where vsnprintf puts its NUL.
    std::vsnprintf(longer.data(), longer.size() + 1, format, again);
    text = longer.data();
  }
  va_end(again);
  // Its whole length, so that a NUL from %c cannot cut the text short.
  output_text(console(), std::string_view(text, static_cast<std::size_t>(length)));
  changed();
  // The count is in bytes, which for UTF-8 text can be more than the cells written.
  return length;
}

Cell screen_cell(int column, int row) {
  return cell_at(console(), column, row);
}

void set_display(DisplayHooks hooks) {
  // Replaces all four hooks together and calls none, so a new display is first told something at
  // the next change.
  console().hooks = std::move(hooks);
}

void update_display() {
  if (console().hooks.on_update) console().hooks.on_update();
}

void release_display() {
  if (console().hooks.on_release) console().hooks.on_release();
}

void reset_console() {
  // The hooks go too, without a call to on_release; a display that must give the terminal back
  // needs release_display first.
  console() = Console();
}

}  // namespace platform
