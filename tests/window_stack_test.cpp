/*
 * Checks that windows opened on a text console look as asked and, once closed, leave the console
 * as it was. Each test starts from a screen filled with a pattern that depends on position;
 * state() takes a snapshot of cells, window, cursor and attribute, and tests compare snapshots or
 * single cells around open_window and close_window. Windows form a stack closed from the top, so
 * snapshots taken between opens are what the closes must bring back in reverse order. Geometry and
 * shadow kinds run from tables; nesting, failed allocation and the limit have tests of their own.
 */
#include "screen/window_stack.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "screen/console.h"
#include "test_support.h"

namespace {

using platform::Cell;
using platform::screen_cell;
using platform::text_info;

// Text everywhere, each cell different from its neighbours in character and
// attribute, so that a shadow showing the wrong cell or a restore one cell
// off shows.
Cell pattern_cell(int column, int row) {
  // One column to the right moves the character by one letter and the attribute by 16; one row
  // down moves them by five letters and by 3. Cell (1, 1) is 'g' in 0x13. Attributes repeat every
  // 16 columns, letters every 26.
  return Cell{static_cast<std::uint8_t>('a' + (row * 5 + column) % 26),
              static_cast<std::uint8_t>((row * 3 + column * 16) & 0xFF)};
}

void fill_pattern() {
  std::vector<std::uint8_t> cells;
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column) {
      cells.push_back(pattern_cell(column, row).ch);
      cells.push_back(pattern_cell(column, row).attr);
    }
  // This assertion returns from the helper only, but as SetUp makes the call, GoogleTest then
  // skips the test body.
  ASSERT_EQ(platform::puttext(1, 1, 80, 25, cells), 1);
}

// Everything a window must leave as it found it.
struct ConsoleState {
  std::vector<Cell> cells;
  text_info info;
  bool operator==(const ConsoleState& other) const {
    // Only these seven fields decide equality; whatever else text_info holds is not compared. The
    // cursor counts from the window's corner, not the screen's.
    const auto fields = [](const text_info& i) {
      return std::array<int, 7>{i.winleft,   i.wintop, i.winright, i.winbottom,
                                i.attribute, i.curx,   i.cury};
    };
    return cells == other.cells && fields(info) == fields(other.info);
  }
};

ConsoleState state() {
  ConsoleState s;
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column) s.cells.push_back(screen_cell(column, row));
  platform::gettextinfo(&s.info);
  return s;
}

// Where two states differ, for a readable failure.
std::string difference(const ConsoleState& a, const ConsoleState& b) {
  std::string text;
  // The length is tested before each addition, so a screen that differs everywhere yields about
  // 200 characters, not 2000 entries. Index 85 is column 6 of row 2, the order in which state()
  // stores cells.
  for (std::size_t i = 0; i < 2000 && text.size() < 200; ++i)
    if (!(a.cells[i] == b.cells[i]))
      text += " cell " + std::to_string(i % 80 + 1) + "," + std::to_string(i / 80 + 1);
  const auto& x = a.info;
  const auto& y = b.info;
  text += " window " + std::to_string(x.winleft) + "," + std::to_string(x.wintop) + "-" +
          std::to_string(x.winright) + "," + std::to_string(x.winbottom) + " vs " +
          std::to_string(y.winleft) + "," + std::to_string(y.wintop) + "-" +
          std::to_string(y.winright) + "," + std::to_string(y.winbottom) + " attr " +
          std::to_string(x.attribute) + " vs " + std::to_string(y.attribute) + " cursor " +
          std::to_string(x.curx) + "," + std::to_string(x.cury) + " vs " + std::to_string(y.curx) +
          "," + std::to_string(y.cury);
  return text;
}

std::array<int, 6> console_window_and_cursor() {
  text_info i;
  platform::gettextinfo(&i);
  return {i.winleft, i.wintop, i.winright, i.winbottom, i.curx, i.cury};
}

// The reset comes first so that the pattern is what the test finds. Several tests end with a
// window still open while others count from zero, so they depend on the reset to empty the stack.
class WindowStackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::reset_screen_state();
    fill_pattern();
  }
  void TearDown() override { testing_support::reset_screen_state(); }
};

// The numbers stand in the order open_window takes them. Colours combine as background * 16 +
// foreground, so 14 on 1 gives 0x1E; border 0 means no frame, 1 a single and 2 a double line.
struct WindowCase {
  const char* what;
  int left, top, right, bottom, foreground, background, border, shadow;
};

void PrintTo(const WindowCase& c, std::ostream* os) {
  *os << c.what;
}

class OpenThenClose : public WindowStackTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(OpenThenClose, LeavesEveryCellTheWindowAndTheCursorAsBefore) {
  const WindowCase& c = GetParam();
  // The console is not in its start state when the window opens.
  platform::window(4, 3, 70, 22);
  // Relative to the window just set: column 9, row 6 is screen cell (12, 8).
  platform::gotoxy(9, 6);
  platform::textattr(0x1B);
  const ConsoleState before = state();

  ASSERT_NE(windows::open_window(c.left, c.top, c.right, c.bottom, c.foreground, c.background,
                                 c.border, c.shadow),
            nullptr);
  EXPECT_EQ(windows::open_window_count(), 1);
  // The caller scribbles: text past the bottom (scrolling), colours, cursor.
  for (int i = 0; i < 30; ++i) platform::cprintf("line %d of text that wraps around\r\n", i);
  // The 30 lines above outnumber the rows of even a 25-row window, so the text scrolls in each
  // case of the table. These calls then move attribute and cursor away from what close_window must
  // restore.
  platform::textcolor(12);
  platform::textbackground(5);
  platform::gotoxy(2, 1);
  windows::close_window();

  EXPECT_EQ(windows::open_window_count(), 0);
  const ConsoleState after = state();
  EXPECT_TRUE(after == before) << difference(after, before);
}

// The table leans on the edges. A shadow needs column right + 1 and row bottom + 1, so right
// column 79 and bottom row 24 are the last that leave room for one. Three by three is the smallest
// frame with a cell inside.
INSTANTIATE_TEST_SUITE_P(
    Table, OpenThenClose,
    ::testing::Values(WindowCase{"plain", 10, 5, 40, 12, 7, 0, 0, 0},
                      WindowCase{"single frame", 10, 5, 40, 12, 14, 1, 1, 0},
                      WindowCase{"double frame", 10, 5, 40, 12, 15, 4, 2, 0},
                      WindowCase{"see-through shadow", 10, 5, 40, 12, 0, 7, 0, 1},
                      WindowCase{"blank shadow and frame", 10, 5, 40, 12, 15, 1, 2, 2},
                      WindowCase{"shadow kind 5 counts as see-through", 3, 3, 9, 9, 2, 0, 1, 5},
                      WindowCase{"run outer window", 1, 1, 80, 24, 15, 0, 2, 0},
                      WindowCase{"run inner window", 3, 8, 78, 23, 7, 0, 0, 0},
                      WindowCase{"whole screen framed", 1, 1, 80, 25, 15, 1, 2, 0},
                      WindowCase{"whole screen shadowed", 1, 1, 80, 25, 15, 1, 0, 1},
                      WindowCase{"shadow asked at column 80", 60, 5, 80, 10, 15, 1, 1, 1},
                      WindowCase{"shadow asked at row 25", 10, 20, 30, 25, 15, 1, 0, 2},
                      WindowCase{"framed, bottom row 25", 10, 20, 30, 25, 15, 1, 2, 0},
                      WindowCase{"shadowed, bottom row 24", 10, 20, 30, 24, 15, 1, 1, 1},
                      WindowCase{"shadowed, right column 79", 50, 2, 79, 10, 15, 1, 2, 1},
                      WindowCase{"one cell", 40, 12, 40, 12, 15, 2, 0, 1},
                      WindowCase{"three by three framed", 10, 5, 12, 7, 15, 2, 1, 1}),
    [](const auto& tested) {
      // Test names may hold only letters, digits and underscores and must be unique in the suite,
      // so cases that differ only in punctuation would clash: "framed, bottom row 25" becomes
      // framed__bottom_row_25.
      std::string name = tested.param.what;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

// Checks a frame drawn over (left, top) - (right, bottom) in `attr`.
void expect_frame(int left, int top, int right, int bottom, std::uint8_t attr, bool double_line) {
  const std::uint8_t tl = double_line ? 0xC9 : 0xDA, tr = double_line ? 0xBB : 0xBF,
                     bl = double_line ? 0xC8 : 0xC0, br = double_line ? 0xBC : 0xD9,
                     h = double_line ? 0xCD : 0xC4, v = double_line ? 0xBA : 0xB3;
  EXPECT_EQ(screen_cell(left, top), (Cell{tl, attr}));
  EXPECT_EQ(screen_cell(right, top), (Cell{tr, attr}));
  EXPECT_EQ(screen_cell(left, bottom), (Cell{bl, attr}));
  EXPECT_EQ(screen_cell(right, bottom), (Cell{br, attr}));
  for (int column = left + 1; column < right; ++column) {
    EXPECT_EQ(screen_cell(column, top), (Cell{h, attr})) << column;
    EXPECT_EQ(screen_cell(column, bottom), (Cell{h, attr})) << column;
  }
  for (int row = top + 1; row < bottom; ++row) {
    EXPECT_EQ(screen_cell(left, row), (Cell{v, attr})) << row;
    EXPECT_EQ(screen_cell(right, row), (Cell{v, attr})) << row;
  }
}

TEST_F(WindowStackTest, OuterRunWindowFramesRowsOneTo24AndLeavesRow25) {
  const ConsoleState before = state();
  const text_info* record = windows::open_window(1, 1, 80, 24, 15, 0, 2, 0);

  ASSERT_NE(record, nullptr);
  // The record keeps the outer rectangle, whereas the console's window, checked further down, is
  // one cell smaller on each side because of the frame. The extra parentheses keep the commas in
  // the braces from splitting the macro's arguments.
  EXPECT_EQ((std::array<int, 7>{record->winleft, record->wintop, record->winright,
                                record->winbottom, record->attribute, record->curx, record->cury}),
            (std::array<int, 7>{1, 1, 80, 24, 0x0F, 1, 1}));
  // Nothing scrolled: the top frame row is still on row 1 and row 25 is intact.
  expect_frame(1, 1, 80, 24, 0x0F, true);
  for (int row = 2; row <= 23; ++row)
    for (int column = 2; column <= 79; ++column)
      ASSERT_EQ(screen_cell(column, row), (Cell{' ', 0x0F})) << column << "," << row;
  for (int column = 1; column <= 80; ++column)
    EXPECT_EQ(screen_cell(column, 25), pattern_cell(column, 25)) << column;
  EXPECT_EQ(console_window_and_cursor(), (std::array<int, 6>{2, 2, 79, 23, 1, 1}));

  // The run's banner lands inside the frame, leaving the cursor on line 4.
  platform::cprintf("%s Version %s\n\r%s\n\r\n", "Title", "0.30", "Notice");
  // Row 2 from column 1: the frame character and the 18 characters of the title line make 19. The
  // hex escape ends at the T; text starting with A to F would be read as part of it.
  EXPECT_EQ(testing_support::screen_text(2, 1, 19), "\xBATitle Version 0.30");
  EXPECT_EQ(testing_support::screen_text(3, 1, 7), "\xBANotice");
  EXPECT_EQ(platform::wherex(), 1);
  EXPECT_EQ(platform::wherey(), 4);

  windows::close_window();
  EXPECT_TRUE(state() == before) << difference(state(), before);
}

TEST_F(WindowStackTest, ThreeByThreeFrameLeavesOneCellInside) {
  ASSERT_NE(windows::open_window(20, 10, 22, 12, 14, 1, 1, 0), nullptr);
  expect_frame(20, 10, 22, 12, 0x1E, false);
  EXPECT_EQ(screen_cell(21, 11), (Cell{' ', 0x1E}));
  EXPECT_EQ(console_window_and_cursor(), (std::array<int, 6>{21, 11, 21, 11, 1, 1}));
  // Around the frame nothing changed.
  for (int row = 9; row <= 13; ++row)
    for (int column = 19; column <= 23; ++column) {
      // Skips the window's own nine cells, leaving the 16 cells of the ring just outside it.
      if (column != 19 && column != 23 && row != 9 && row != 13) continue;
      EXPECT_EQ(screen_cell(column, row), pattern_cell(column, row)) << column << "," << row;
    }
}

TEST_F(WindowStackTest, UnframedWindowIsClearedInItsColoursWithTheCursorHome) {
  const text_info* record = windows::open_window(3, 8, 78, 23, 7, 0, 0, 0);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->attribute, 0x07);
  EXPECT_EQ(console_window_and_cursor(), (std::array<int, 6>{3, 8, 78, 23, 1, 1}));
  for (int row = 8; row <= 23; ++row)
    for (int column = 3; column <= 78; ++column)
      ASSERT_EQ(screen_cell(column, row), (Cell{' ', 0x07}));
  EXPECT_EQ(screen_cell(2, 8), pattern_cell(2, 8));
  EXPECT_EQ(screen_cell(79, 23), pattern_cell(79, 23));
  EXPECT_EQ(screen_cell(3, 24), pattern_cell(3, 24));
}

struct ShadowCase {
  const char* what;
  int shadow;
  bool blank;  // kind 2: blanks; any other kind: the characters underneath
};

void PrintTo(const ShadowCase& c, std::ostream* os) {
  *os << c.what;
}

class Shadow : public WindowStackTest, public ::testing::WithParamInterface<ShadowCase> {};

TEST_P(Shadow, CoversTheRightColumnAndTheRowBelowInLightGreyOnBlack) {
  const ShadowCase& c = GetParam();
  // Ten columns, four rows, framed so that frame and shadow meet.
  ASSERT_NE(windows::open_window(11, 6, 20, 9, 15, 1, 1, c.shadow), nullptr);
  // The expected character comes from the pattern, not from the screen, which the shadow has
  // already changed; the attribute is 0x07 for blank and see-through kinds alike.
  const auto shadow_cell = [&](int column, int row) {
    return Cell{c.blank ? std::uint8_t{' '} : pattern_cell(column, row).ch, 0x07};
  };
  // Right-hand column from the window's second row down.
  EXPECT_EQ(screen_cell(21, 6), pattern_cell(21, 6));
  for (int row = 7; row <= 9; ++row) EXPECT_EQ(screen_cell(21, row), shadow_cell(21, row)) << row;
  // Row below, from the window's second column to one past its right edge.
  EXPECT_EQ(screen_cell(11, 10), pattern_cell(11, 10));
  for (int column = 12; column <= 21; ++column)
    EXPECT_EQ(screen_cell(column, 10), shadow_cell(column, 10)) << column;
  EXPECT_EQ(screen_cell(22, 10), pattern_cell(22, 10));
  EXPECT_EQ(screen_cell(21, 11), pattern_cell(21, 11));
  EXPECT_EQ(screen_cell(22, 9), pattern_cell(22, 9));
  // The shadow does not change the window's own colours or place.
  expect_frame(11, 6, 20, 9, 0x1F, false);
  EXPECT_EQ(console_window_and_cursor(), (std::array<int, 6>{12, 7, 19, 8, 1, 1}));
  text_info now;
  platform::gettextinfo(&now);
  EXPECT_EQ(now.attribute, 0x1F);

  windows::close_window();
  // Window and shadow together span columns 11 to 21 and rows 6 to 10; the loops go one cell
  // further all round, so a shifted restore shows.
  for (int row = 5; row <= 11; ++row)
    for (int column = 10; column <= 22; ++column)
      EXPECT_EQ(screen_cell(column, row), pattern_cell(column, row)) << column << "," << row;
}

INSTANTIATE_TEST_SUITE_P(Kinds, Shadow,
                         ::testing::Values(ShadowCase{"kind1", 1, false},
                                           ShadowCase{"kind2", 2, true},
                                           ShadowCase{"kind3", 3, false},
                                           ShadowCase{"negative", -1, false}),
                         [](const auto& tested) { return std::string(tested.param.what); });

TEST_F(WindowStackTest, ShadowAtColumn80IsNotDrawnAndOnlyTheWindowIsRestored) {
  ASSERT_NE(windows::open_window(61, 5, 80, 10, 15, 1, 0, 1), nullptr);
  // Row 11 would have room for the lower part, but it is untouched as well: without a column 81
  // the shadow is dropped whole, not cut down to what fits.
  for (int column = 61; column <= 80; ++column)
    EXPECT_EQ(screen_cell(column, 11), pattern_cell(column, 11)) << column;
  EXPECT_EQ(screen_cell(60, 5), pattern_cell(60, 5));

  // Cells written around the window after it opened stay after it closes:
  // closing puts back exactly the window's own rectangle.
  const std::array<std::uint8_t, 2> mark = {'#', 0x4E};
  // These are the cells a shadow would have covered. Had the window saved the larger rectangle
  // with the shadow, closing would write the old pattern over the marks.
  for (int column = 62; column <= 80; ++column)
    ASSERT_EQ(platform::puttext(column, 11, column, 11, mark), 1);
  ASSERT_EQ(platform::puttext(60, 8, 60, 8, mark), 1);
  windows::close_window();
  for (int row = 5; row <= 10; ++row)
    for (int column = 61; column <= 80; ++column)
      EXPECT_EQ(screen_cell(column, row), pattern_cell(column, row)) << column << "," << row;
  for (int column = 62; column <= 80; ++column)
    EXPECT_EQ(screen_cell(column, 11), (Cell{'#', 0x4E})) << column;
  EXPECT_EQ(screen_cell(60, 8), (Cell{'#', 0x4E}));
}

TEST_F(WindowStackTest, FramedWindowOnRow25DoesNotScroll) {
  ASSERT_NE(windows::open_window(10, 20, 30, 25, 15, 1, 2, 0), nullptr);
  expect_frame(10, 20, 30, 25, 0x1F, true);
  // A scroll of the screen would lift the rows by one and shift the letters by five, so intact
  // rows above the window show that drawing the corner at row 25 moved nothing.
  for (int row = 1; row <= 19; ++row)
    for (int column = 1; column <= 80; ++column)
      ASSERT_EQ(screen_cell(column, row), pattern_cell(column, row)) << column << "," << row;
  EXPECT_EQ(console_window_and_cursor(), (std::array<int, 6>{11, 21, 29, 24, 1, 1}));
}

TEST_F(WindowStackTest, ShadowedWindowOnRow24PutsItsShadowOnRow25WithoutScrolling) {
  ASSERT_NE(windows::open_window(10, 20, 30, 24, 15, 1, 0, 1), nullptr);
  for (int column = 11; column <= 31; ++column)
    EXPECT_EQ(screen_cell(column, 25), (Cell{pattern_cell(column, 25).ch, 0x07})) << column;
  for (int row = 21; row <= 24; ++row)
    EXPECT_EQ(screen_cell(31, row), (Cell{pattern_cell(31, row).ch, 0x07})) << row;
  EXPECT_EQ(screen_cell(10, 25), pattern_cell(10, 25));
  EXPECT_EQ(screen_cell(32, 25), pattern_cell(32, 25));
  for (int row = 1; row <= 19; ++row)
    for (int column = 1; column <= 80; ++column)
      ASSERT_EQ(screen_cell(column, row), pattern_cell(column, row)) << column << "," << row;
  for (int row = 20; row <= 24; ++row)
    for (int column = 10; column <= 30; ++column)
      ASSERT_EQ(screen_cell(column, row), (Cell{' ', 0x1F})) << column << "," << row;
  EXPECT_EQ(console_window_and_cursor(), (std::array<int, 6>{10, 20, 30, 24, 1, 1}));
}

TEST_F(WindowStackTest, TwoWindowsAndThreeClosesEndAsBefore) {
  const ConsoleState before = state();
  ASSERT_NE(windows::open_window(1, 1, 80, 24, 15, 0, 2, 0), nullptr);
  const ConsoleState with_outer = state();
  ASSERT_NE(windows::open_window(3, 8, 78, 23, 7, 0, 0, 0), nullptr);
  platform::cprintf("'Moving' %s\r\n", "00ff1234.mo0");
  EXPECT_EQ(windows::open_window_count(), 2);

  windows::close_window();
  EXPECT_TRUE(state() == with_outer) << difference(state(), with_outer);
  windows::close_window();
  EXPECT_TRUE(state() == before) << difference(state(), before);
  windows::close_window();  // none open: nothing happens
  EXPECT_TRUE(state() == before) << difference(state(), before);
  EXPECT_EQ(windows::open_window_count(), 0);
}

TEST_F(WindowStackTest, ClosingTheSecondWindowRestoresTheFirstWindowsCursorAndAttribute) {
  ASSERT_NE(windows::open_window(5, 5, 40, 15, 14, 1, 1, 0), nullptr);  // attribute 0x1E
  platform::cputs("first");
  platform::gotoxy(5, 3);
  platform::textcolor(4);  // the caller's change is not what comes back
  platform::putch('!');    // cursor now (6, 3)
  platform::gotoxy(5, 3);
  // The attribute in this snapshot is 0x14, from the changed text colour, whereas closing brings
  // back 0x1E, the one the window was opened with. So only the cells are compared with it below.
  const ConsoleState first = state();

  ASSERT_NE(windows::open_window(20, 8, 60, 20, 15, 4, 2, 1), nullptr);
  platform::cputs("second window text");
  platform::gotoxy(3, 4);
  windows::close_window();

  EXPECT_EQ(console_window_and_cursor(), (std::array<int, 6>{6, 6, 39, 14, 5, 3}));
  text_info now;
  platform::gettextinfo(&now);
  EXPECT_EQ(now.attribute, 0x1E);
  EXPECT_EQ(state().cells, first.cells);
  EXPECT_EQ(testing_support::screen_text(6, 6, 10), "first");
  EXPECT_EQ(screen_cell(10, 8), (Cell{'!', 0x14}));
}

TEST_F(WindowStackTest, UnframedLevelBelowGetsItsOuterRectangleBack) {
  ASSERT_NE(windows::open_window(3, 8, 78, 23, 7, 0, 0, 0), nullptr);
  platform::gotoxy(10, 2);
  ASSERT_NE(windows::open_window(30, 10, 50, 15, 15, 1, 1, 1), nullptr);
  windows::close_window();
  // With no frame, the level below comes back without the one-cell inset that turns 5, 5 - 40, 15
  // into 6, 6 - 39, 14 in the test above.
  EXPECT_EQ(console_window_and_cursor(), (std::array<int, 6>{3, 8, 78, 23, 10, 2}));
}

TEST_F(WindowStackTest, FailedAllocationOpensNothingAndCloseClosesTheWindowBelow) {
  const ConsoleState before = state();
  ASSERT_NE(windows::open_window(10, 5, 40, 12, 15, 1, 2, 1), nullptr);
  platform::gotoxy(4, 2);
  const ConsoleState with_first = state();

  windows::fail_next_allocations(1);
  EXPECT_EQ(windows::open_window(20, 8, 60, 20, 14, 4, 1, 1), nullptr);
  EXPECT_EQ(windows::open_window_count(), 1);
  EXPECT_TRUE(state() == with_first) << difference(state(), with_first);

  // The seam is spent: the next window opens again, and closes as usual.
  ASSERT_NE(windows::open_window(20, 8, 60, 20, 14, 4, 1, 1), nullptr);
  // close_window takes no handle and closes whichever window is on top. A caller that closes after
  // a failed open therefore takes away the window below, so it has to check the result for null
  // first.
  windows::close_window();
  EXPECT_TRUE(state() == with_first) << difference(state(), with_first);

  windows::close_window();
  EXPECT_TRUE(state() == before) << difference(state(), before);
  EXPECT_EQ(windows::open_window_count(), 0);
}

TEST_F(WindowStackTest, FailedFirstWindowLeavesTheStackEmpty) {
  const ConsoleState before = state();
  windows::fail_next_allocations(1);
  EXPECT_EQ(windows::open_window(1, 1, 80, 24, 15, 0, 2, 0), nullptr);
  EXPECT_EQ(windows::open_window_count(), 0);
  windows::close_window();
  EXPECT_TRUE(state() == before) << difference(state(), before);
}

TEST_F(WindowStackTest, TenthWindowIsRefusedAndTheNineCloseInOrder) {
  std::vector<ConsoleState> states = {state()};
  std::vector<const text_info*> records;
  // states[0] is the bare pattern and states[i] the console with i windows open, taken after the
  // text so that the moved cursor is in it.
  for (int i = 1; i <= windows::kMaxWindows; ++i) {
    // Each window lies two columns right of and one row below the last and overlaps it. Window 5
    // spans 10, 5 - 30, 13 in colour 5 on 3, and 5 % 3 gives it a double frame and a blank shadow.
    const text_info* record =
        windows::open_window(i * 2, i, i * 2 + 20, i + 8, i, 8 - i % 8, i % 3, i % 3);
    ASSERT_NE(record, nullptr) << i;
    records.push_back(record);
    platform::cprintf("window %d", i);
    states.push_back(state());
  }
  // The pointers lead to the live records, so their values are copied before the refused open;
  // without copies each record would only be compared with itself.
  const std::vector<text_info> recorded = [&] {
    std::vector<text_info> copies;
    for (const text_info* r : records) copies.push_back(*r);
    return copies;
  }();

  EXPECT_EQ(windows::open_window(1, 1, 80, 25, 15, 0, 2, 1), nullptr);
  EXPECT_EQ(windows::open_window_count(), windows::kMaxWindows);
  EXPECT_TRUE(state() == states.back()) << difference(state(), states.back());
  // The records of the open windows are untouched.
  for (std::size_t i = 0; i < records.size(); ++i) {
    // Left edges are even and differ from window to window, so a record overwritten by a
    // neighbour's, or by the refused window's with left edge 1, is noticed.
    EXPECT_EQ(records[i]->winleft, recorded[i].winleft) << i;
    EXPECT_EQ(records[i]->attribute, recorded[i].attribute) << i;
  }

  // i is unsigned, so the loop ends after 1; a test for >= 0 would hold for ever. Closing window i
  // must give states[i - 1], and the last pass the bare pattern.
  for (std::size_t i = windows::kMaxWindows; i >= 1; --i) {
    windows::close_window();
    const ConsoleState now = state();
    EXPECT_TRUE(now == states[i - 1])
        << "after closing window " << i << ":" << difference(now, states[i - 1]);
  }
  EXPECT_EQ(windows::open_window_count(), 0);
}

}  // namespace
