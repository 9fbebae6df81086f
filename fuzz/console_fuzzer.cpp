// Arbitrary bytes written into an arbitrary console window: whatever they
// are, no cell outside the window changes and the cursor stays inside it.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "screen/console.h"

namespace {

using platform::kScreenHeight;
using platform::kScreenWidth;

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return pos_ >= size_; }
  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::string bytes(std::size_t count) {
    std::string text;
    while (count-- > 0 && !done()) text.push_back(static_cast<char>(byte()));
    return text;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

using Screen = std::array<std::array<platform::Cell, kScreenWidth>, kScreenHeight>;

// A screen position's cell (1-based).
template <typename S>
auto& cell_of(S& screen, int column, int row) {
  return screen[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
}

Screen capture() {
  Screen screen;
  for (int row = 1; row <= kScreenHeight; ++row)
    for (int column = 1; column <= kScreenWidth; ++column)
      cell_of(screen, column, row) = platform::screen_cell(column, row);
  return screen;
}

[[noreturn]] void fail(const char* what, int a, int b) {
  std::fprintf(stderr, "%s (%d, %d)\n", what, a, b);
  std::abort();
}

void check_cursor(const platform::text_info& window) {
  platform::text_info now;
  platform::gettextinfo(&now);
  if (now.winleft != window.winleft || now.wintop != window.wintop ||
      now.winright != window.winright || now.winbottom != window.winbottom)
    fail("the window moved", now.winleft, now.wintop);
  const int width = window.winright - window.winleft + 1;
  const int height = window.winbottom - window.wintop + 1;
  const int x = platform::wherex();
  const int y = platform::wherey();
  if (x < 1 || x > width || y < 1 || y > height) fail("cursor outside the window", x, y);
  if (now.curx != x || now.cury != y) fail("gettextinfo and wherex/wherey disagree", x, y);
}

// No two cells of the screen are alike, so a stray write cannot hide by
// being undone later: checking once at the end is enough.
void check_outside(const platform::text_info& window, const Screen& before) {
  for (int row = 1; row <= kScreenHeight; ++row)
    for (int column = 1; column <= kScreenWidth; ++column) {
      const bool inside = column >= window.winleft && column <= window.winright &&
                          row >= window.wintop && row <= window.winbottom;
      if (!inside && platform::screen_cell(column, row) != cell_of(before, column, row))
        fail("a cell outside the window changed", column, row);
    }
}

}  // namespace

// Input: four bytes for the window (out-of-range ones included, which the
// console must refuse), then operations of an opcode, a length and bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::reset_console();
  // No two cells alike, so that a stray write or a cell moved shows.
  std::vector<std::uint8_t> cells;
  for (int i = 0; i < kScreenWidth * kScreenHeight; ++i) {
    cells.push_back(static_cast<std::uint8_t>(i & 0xFF));
    cells.push_back(static_cast<std::uint8_t>((i >> 8) * 31 + 5));
  }
  platform::puttext(1, 1, kScreenWidth, kScreenHeight, cells);

  Input in(data, size);
  const int left = in.byte() % (kScreenWidth + 2);
  const int top = in.byte() % (kScreenHeight + 2);
  const int right = in.byte() % (kScreenWidth + 2);
  const int bottom = in.byte() % (kScreenHeight + 2);
  platform::window(left, top, right, bottom);
  platform::text_info window;
  platform::gettextinfo(&window);
  const Screen before = capture();

  while (!in.done()) {
    const std::uint8_t op = in.byte();
    const std::string chunk = in.bytes(in.byte());
    switch (op % 6) {
      case 0:
        platform::cputs(chunk.c_str());
        break;
      case 1:
        for (char c : chunk) platform::putch(static_cast<std::uint8_t>(c));
        break;
      case 2:
        platform::cprintf("%s", chunk.c_str());
        break;
      case 3:  // a cursor position, possibly outside: then refused
        platform::gotoxy(chunk.size() > 0 ? static_cast<std::int8_t>(chunk[0]) : 0,
                         chunk.size() > 1 ? static_cast<std::int8_t>(chunk[1]) : 0);
        break;
      case 4:
        platform::textattr(chunk.empty() ? 0 : static_cast<std::uint8_t>(chunk[0]));
        break;
      case 5:
        platform::textcolor(chunk.empty() ? 0 : chunk[0]);
        platform::textbackground(chunk.size() > 1 ? chunk[1] : 0);
        break;
    }
    check_cursor(window);
  }
  check_outside(window, before);
  return 0;
}
