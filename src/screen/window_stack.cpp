/*
 * Keeps pop-up windows as a stack in one static record. Opening a window copies the cells it will
 * cover, draws its shadow and frame and pushes it; closing copies those cells back and makes the
 * level below current. Slot 0 describes the screen as it was before the first window, so window n
 * lives in slot n. Records hold a window's outer rectangle, while the active console window is one
 * cell smaller on each side when there is a border.
 */
#include "screen/window_stack.h"

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace windows {
namespace {

using platform::text_info;

constexpr std::size_t kLevels = kMaxWindows + 1;
constexpr std::uint8_t kShadowAttribute = 0x07;

struct WindowLevel {
  int border_style = 0;
  int shadow_kind = 0;
  std::unique_ptr<std::uint8_t[]> saved_cells;
  std::size_t saved_size = 0;
};

struct Stack {
  // Also the slot the next window takes: 1 when none is open, 10 when nine are, which equals
  // kLevels and makes open_window refuse.
  std::size_t window_depth = 1;  // open windows plus one
  std::array<text_info, kLevels> level_info{};
  text_info top_info{};
  std::array<WindowLevel, kLevels> window_level;
  int failing_allocations = 0;
};

Stack& stack() {
  static Stack state;
  return state;
}

// Gives 1 when the window gets a shadow column and row. Coordinates count from 1, so a window
// ending in the last column or row has no cell left for one. Opening, drawing and closing must
// agree on this value, since it sets the size and row width of the saved cells.
int shadow_extent(int shadow_kind, int right, int bottom) {
  return shadow_kind != 0 && right < platform::kScreenWidth && bottom < platform::kScreenHeight ? 1
                                                                                                : 0;
}

std::unique_ptr<std::uint8_t[]> allocate(std::size_t size) {
  if (stack().failing_allocations > 0) {
    --stack().failing_allocations;
    return nullptr;
  }
  return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[size]);
}

// Writes one rectangle of identical cells in screen coordinates. Frame and
// shadow go straight into the cells so that a window touching the bottom row
// never scrolls the screen.
void fill(int left, int top, int right, int bottom, std::uint8_t ch, std::uint8_t attr) {
  std::vector<std::uint8_t> cells;
  for (int i = 0; i < (right - left + 1) * (bottom - top + 1); ++i) {
    cells.push_back(ch);
    cells.push_back(attr);
  }
  platform::puttext(left, top, right, bottom, cells);
}

void draw_shadow(const WindowLevel& level, int left, int top, int right, int bottom) {
  const int rows = bottom - top + 1;
  const int columns = right - left + 1;
  const std::uint8_t* saved = level.saved_cells.get();
  const bool blank = level.shadow_kind == 2;
  // Cells are counted from 0 in the saved area, whose rows are columns + 1 wide.
  auto shadow_char = [&](int saved_cell) {
    return blank ? std::uint8_t{' '} : saved[2 * saved_cell];
  };
  // With 3 columns and 2 rows, saved rows are 4 cells wide: y = 2 reads cell 4 * 2 - 1 = 7, the
  // last of the second row, just right of the window.
  for (int y = 2; y <= rows; ++y)
    fill(right + 1, top + y - 1, right + 1, top + y - 1, shadow_char((columns + 1) * y - 1),
         kShadowAttribute);
  // The row below, shifted right by one: in the same window k = 0 reads cell 2 * 4 + 0 + 1 = 9,
  // the second of the third row.
  for (int k = 0; k < columns; ++k)
    fill(left + 1 + k, bottom + 1, left + 1 + k, bottom + 1,
         shadow_char(rows * (columns + 1) + k + 1), kShadowAttribute);
}

void draw_frame(int style, int left, int top, int right, int bottom, std::uint8_t attr) {
  struct FrameChars {
    std::uint8_t top_left, top_right, bottom_left, bottom_right, horizontal, vertical;
  };
  constexpr FrameChars kSingle{0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};
  constexpr FrameChars kDouble{0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};
  const FrameChars& f = style == 1 ? kSingle : kDouble;
  fill(left + 1, top, right - 1, top, f.horizontal, attr);
  fill(left + 1, bottom, right - 1, bottom, f.horizontal, attr);
  fill(left, top + 1, left, bottom - 1, f.vertical, attr);
  fill(right, top + 1, right, bottom - 1, f.vertical, attr);
  fill(left, top, left, top, f.top_left, attr);
  fill(right, top, right, top, f.top_right, attr);
  fill(left, bottom, left, bottom, f.bottom_left, attr);
  fill(right, bottom, right, bottom, f.bottom_right, attr);
}

void draw_window() {
  Stack& s = stack();
  text_info& info = s.top_info;
  const WindowLevel& level = s.window_level[s.window_depth];
  const int left = info.winleft, top = info.wintop, right = info.winright, bottom = info.winbottom;

  platform::clrscr();
  if (shadow_extent(level.shadow_kind, right, bottom) == 1)
    draw_shadow(level, left, top, right, bottom);
  if (level.border_style != 0) {
    draw_frame(level.border_style, left, top, right, bottom, info.attribute);
    // Text written from here on stays inside the frame. The record keeps the outer rectangle; only
    // its cursor moves to the inner window's first cell.
    platform::window(left + 1, top + 1, right - 1, bottom - 1);
    info.curx = 1;
    info.cury = 1;
  }
  platform::textattr(info.attribute);
}

}  // namespace

const text_info* open_window(int left, int top, int right, int bottom, int foreground,
                             int background, int border, int shadow) {
  Stack& s = stack();
  if (s.window_depth >= kLevels) return nullptr;

  const int e = shadow_extent(shadow, right, bottom);
  const std::size_t size = 2 * static_cast<std::size_t>(bottom - top + 1 + e) *
                           static_cast<std::size_t>(right - left + 1 + e);

  // close_window needs the cursor of the level about to be covered. Slot 0 is read whole; a
  // window's record was stored when it opened, so only its cursor can be out of date.
  if (s.window_depth == 1) {
    platform::gettextinfo(&s.level_info[0]);
  } else {
    s.level_info[s.window_depth - 1].curx = static_cast<std::uint8_t>(platform::wherex());
    s.level_info[s.window_depth - 1].cury = static_cast<std::uint8_t>(platform::wherey());
  }

  WindowLevel& level = s.window_level[s.window_depth];
  level.saved_cells = allocate(size);
  if (!level.saved_cells) return nullptr;
  level.saved_size = size;
  platform::gettext(left, top, right + e, bottom + e, {level.saved_cells.get(), size});

  platform::window(left, top, right, bottom);
  platform::textcolor(foreground);
  platform::textbackground(background);
  platform::gettextinfo(&s.top_info);
  level.border_style = border;
  level.shadow_kind = shadow;

  draw_window();

  s.level_info[s.window_depth] = s.top_info;
  ++s.window_depth;
  return &s.level_info[s.window_depth - 1];
}

void close_window() {
  Stack& s = stack();
  if (s.window_depth <= 1) return;
  const std::size_t n = s.window_depth - 1;
  WindowLevel& level = s.window_level[n];
  const text_info& top = s.top_info;
  const int e = shadow_extent(level.shadow_kind, top.winright, top.winbottom);
  // Comes before the level is reset, which frees the saved cells, and before top_info is
  // overwritten with the record below.
  platform::puttext(top.winleft, top.wintop, top.winright + e, top.winbottom + e,
                    {level.saved_cells.get(), level.saved_size});
  level = WindowLevel{};
  --s.window_depth;

  s.top_info = s.level_info[n - 1];
  platform::textattr(s.top_info.attribute);
  const text_info& below = s.top_info;
  // Slot 0 has border style 0, so the original screen window comes back without an inset.
  if (s.window_level[n - 1].border_style != 0)
    platform::window(below.winleft + 1, below.wintop + 1, below.winright - 1, below.winbottom - 1);
  else
    platform::window(below.winleft, below.wintop, below.winright, below.winbottom);
  platform::gotoxy(below.curx, below.cury);

  if (s.window_depth == 1) platform::release_display();
}

int open_window_count() {
  return static_cast<int>(stack().window_depth - 1);
}

void reset_window_stack() {
  // Frees the saved cells and also cancels any forced allocation failures still pending; nothing
  // is redrawn.
  stack() = Stack{};
}

void fail_next_allocations(int count) {
  stack().failing_allocations = count;
}

}  // namespace windows
