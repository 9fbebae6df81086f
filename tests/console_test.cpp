/*
 * Drives the text console through its public calls and reads the result back cell by cell with
 * screen_cell, or as a record with gettextinfo. Window, cursor, attribute and screen content are
 * state shared by the whole program, so the fixture resets them around each test. Many tests first
 * lay a known pattern over the screen, then act inside a window and check both the cells that
 * should change and those that should not. Positions are 1-based; gotoxy, wherex and wherey count
 * from the window's corner, while window, puttext, gettext and screen_cell count from the
 * screen's.
 */
#include "screen/console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using platform::Cell;
using platform::screen_cell;
using platform::text_info;

// A screen where every cell differs from its neighbours, so that a cell
// written, moved or left alone by mistake shows.
void fill_pattern() {
  // Two bytes a cell, character first and attribute second, row by row: 80 x 25 cells make 4000
  // bytes, the layout puttext takes.
  std::vector<std::uint8_t> cells;
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column) {
      // One row down shifts the letter by 7 and one column right by 1, so a row moved up or a cell
      // moved sideways no longer matches its place.
      cells.push_back(static_cast<std::uint8_t>('A' + (row * 7 + column) % 26));
      // The mask keeps bit 7, the blink bit, out of the pattern. Column 11 of row 8 gives 139 &
      // 0x7F = 0x0B.
      cells.push_back(static_cast<std::uint8_t>((row * 16 + column) & 0x7F));
    }
  ASSERT_EQ(platform::puttext(1, 1, 80, 25, cells), 1);
}

// The cell fill_pattern puts at this screen position. The two formulas must stay the same, or
// every comparison with an untouched cell fails.
Cell pattern_cell(int column, int row) {
  return Cell{static_cast<std::uint8_t>('A' + (row * 7 + column) % 26),
              static_cast<std::uint8_t>((row * 16 + column) & 0x7F)};
}

// A copy of all 80 x 25 = 2000 cells, row by row, to compare the screen before and after calls
// that must not change it.
std::array<Cell, 2000> whole_screen() {
  std::array<Cell, 2000> cells;
  std::size_t i = 0;
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column) cells[i++] = screen_cell(column, row);
  return cells;
}

// Returns the record by value, so a test can keep it while later calls change the console.
text_info info() {
  text_info record;
  platform::gettextinfo(&record);
  return record;
}

// The reset before a test gives it the start state whatever ran earlier; the one after it keeps
// its window, attribute and cells from reaching tests that do not use this fixture.
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { testing_support::reset_screen_state(); }
  void TearDown() override { testing_support::reset_screen_state(); }
};

// The other tests build on this state: those that set no window or attribute of their own count on
// the full 80 x 25 window, attribute 0x07 and the cursor at (1, 1).
TEST_F(ConsoleTest, StartsAsAWholeScreenWindowInLightGreyOnBlack) {
  const text_info start = info();
  EXPECT_EQ(start.winleft, 1);
  EXPECT_EQ(start.wintop, 1);
  EXPECT_EQ(start.winright, 80);
  EXPECT_EQ(start.winbottom, 25);
  EXPECT_EQ(start.attribute, 0x07);
  EXPECT_EQ(start.normattr, 0x07);  // the attribute under the cursor, blink cleared
  EXPECT_EQ(start.screenwidth, 80);
  EXPECT_EQ(start.screenheight, 25);
  EXPECT_EQ(start.curx, 1);
  EXPECT_EQ(start.cury, 1);
  EXPECT_EQ(platform::wherex(), 1);
  EXPECT_EQ(platform::wherey(), 1);
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column)
      ASSERT_EQ(screen_cell(column, row), (Cell{' ', 0x07})) << column << "," << row;
}

// Output into the window (11, 6) - (20, 8): ten columns, three rows.
struct OutputCase {
  // Shown when a case fails and also turned into the test's name, so each description must still
  // be unique once its spaces and punctuation have become underscores.
  const char* what;
  int x, y;           // cursor before, relative to the window
  // A NUL inside a literal would end the string here, so that byte has its own test,
  // NulIsWrittenAsACharacter.
  std::string bytes;  // written with putch, one by one
  // Cursor afterwards, again relative to the window.
  int end_x, end_y;
  // Expected window content afterwards, one string per row; '.' is a cell of
  // the pattern left as it was (after a scroll: the pattern of the row below).
  std::array<const char*, 3> rows;
  // True where the window moved up by one row. The check then expects each '.' cell to hold the
  // pattern from one row further down.
  bool scrolled;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OutputCase.
void PrintTo(const OutputCase& c, std::ostream* os) {
  *os << c.what;
}

// ConsoleTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ConsoleOutput : public ConsoleTest, public ::testing::WithParamInterface<OutputCase> {};

// Runs one table case: pattern, window, cursor and attribute first, then the bytes, then checks of
// the cursor, the bell count, the thirty window cells and finally the rest of the screen.
TEST_P(ConsoleOutput, FollowsTheByteRules) {
  const OutputCase& c = GetParam();
  fill_pattern();
  // The window has to be set before gotoxy, which counts from the window's corner and refuses
  // points outside it.
  platform::window(11, 6, 20, 8);
  platform::gotoxy(c.x, c.y);
  // No pattern cell inside this window has attribute 0x1E, so a written cell cannot pass for one
  // left alone.
  platform::textattr(0x1E);
  int bells = 0;
  // Counts the calls of the bell hook. The hook holds a reference to the local bells, so it must
  // not be called after this function has returned.
  platform::set_display(platform::DisplayHooks{nullptr, [&] { ++bells; }, nullptr, nullptr});
  // Without the cast a byte such as 0xC9 would reach putch as a negative number where char is
  // signed.
  for (char byte : c.bytes) platform::putch(static_cast<unsigned char>(byte));

  EXPECT_EQ(platform::wherex(), c.end_x);
  EXPECT_EQ(platform::wherey(), c.end_y);
  // One bell for each '\a' in the input and none otherwise: the case with "\a\a" expects two, with
  // the cursor still in the last cell.
  EXPECT_EQ(bells, static_cast<int>(std::count(c.bytes.begin(), c.bytes.end(), '\a')));
  for (int y = 1; y <= 3; ++y)
    for (int x = 1; x <= 10; ++x) {
      // The marks '.' and '_' are taken before any literal comparison, so no case can expect those
      // two characters to be written.
      const char expected =
          c.rows[static_cast<std::size_t>(y - 1)][static_cast<std::size_t>(x - 1)];
      // Window position (1, 1) is screen cell (11, 6), hence the offsets 10 and 5.
      const Cell actual = screen_cell(10 + x, 5 + y);
      if (expected == '.') {
        // Scrolled rows come from one row further down the screen.
        EXPECT_EQ(actual, pattern_cell(10 + x, 5 + y + (c.scrolled ? 1 : 0))) << x << "," << y;
      } else if (expected == '_') {
        // The refilled bottom row keeps the attribute of its leftmost cell.
        EXPECT_EQ(actual, (Cell{' ', pattern_cell(11, 8).attr})) << x << "," << y;
      } else {
        // The cast makes high bytes such as 0xC9 compare by their unsigned value.
        EXPECT_EQ(actual, (Cell{static_cast<std::uint8_t>(expected), 0x1E})) << x << "," << y;
      }
    }
  // Nothing outside the window moves.
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column) {
      // Skips the window's own cells, which were checked above; the rest must still hold the
      // pattern even when the window has scrolled.
      if (column >= 11 && column <= 20 && row >= 6 && row <= 8) continue;
      ASSERT_EQ(screen_cell(column, row), pattern_cell(column, row)) << column << "," << row;
    }
}

// Each case gives the start cursor, the bytes, the end cursor, the three rows and the scroll flag.
// For "Z" at (10, 3), the letter goes into the last cell and the cursor runs off the bottom row;
// the window moves up, so Z ends in row 2, row 3 is blanked and the cursor stands at (1, 3). For
// "ab\bc", the backspace returns to column 2 and c replaces b, leaving "ac" and the cursor in
// column 3.
INSTANTIATE_TEST_SUITE_P(Table, ConsoleOutput,
                         ::testing::Values(OutputCase{"text moves right",
                                                      1,
                                                      1,
                                                      "AB",
                                                      3,
                                                      1,
                                                      {"AB........", "..........", ".........."},
                                                      false},
                                           OutputCase{"last column wraps to the next row",
                                                      9,
                                                      1,
                                                      "XY",
                                                      1,
                                                      2,
                                                      {"........XY", "..........", ".........."},
                                                      false},
                                           OutputCase{"wrap then go on",
                                                      10,
                                                      1,
                                                      "XY",
                                                      2,
                                                      2,
                                                      {".........X", "Y.........", ".........."},
                                                      false},
                                           OutputCase{"last cell of the bottom row scrolls",
                                                      10,
                                                      3,
                                                      "Z",
                                                      1,
                                                      3,
                                                      {"..........", ".........Z", "__________"},
                                                      true},
                                           OutputCase{"line feed keeps the column",
                                                      4,
                                                      1,
                                                      "\n",
                                                      4,
                                                      2,
                                                      {"..........", "..........", ".........."},
                                                      false},
                                           OutputCase{"line feed on the bottom row scrolls",
                                                      4,
                                                      3,
                                                      "\n",
                                                      4,
                                                      3,
                                                      {"..........", "..........", "__________"},
                                                      true},
                                           OutputCase{"carriage return to the left edge",
                                                      7,
                                                      2,
                                                      "\r",
                                                      1,
                                                      2,
                                                      {"..........", "..........", ".........."},
                                                      false},
                                           OutputCase{"line feed alone does not go back left",
                                                      3,
                                                      1,
                                                      "a\nb",
                                                      5,
                                                      2,
                                                      {"..a.......", "...b......", ".........."},
                                                      false},
                                           OutputCase{"carriage return and line feed",
                                                      3,
                                                      1,
                                                      "a\r\nb",
                                                      2,
                                                      2,
                                                      {"..a.......", "b.........", ".........."},
                                                      false},
                                           OutputCase{"backspace goes left without erasing",
                                                      5,
                                                      2,
                                                      "\b",
                                                      4,
                                                      2,
                                                      {"..........", "..........", ".........."},
                                                      false},
                                           OutputCase{"backspace stops at the left edge",
                                                      1,
                                                      2,
                                                      "\b\b",
                                                      1,
                                                      2,
                                                      {"..........", "..........", ".........."},
                                                      false},
                                           OutputCase{"backspace then overwrite",
                                                      1,
                                                      1,
                                                      "ab\bc",
                                                      3,
                                                      1,
                                                      {"ac........", "..........", ".........."},
                                                      false},
                                           OutputCase{"bell writes nothing and stays",
                                                      6,
                                                      3,
                                                      "\a",
                                                      6,
                                                      3,
                                                      {"..........", "..........", ".........."},
                                                      false},
                                           OutputCase{"bell at the last cell does not scroll",
                                                      10,
                                                      3,
                                                      "\a\a",
                                                      10,
                                                      3,
                                                      {"..........", "..........", ".........."},
                                                      false},
                                           OutputCase{"tab, vertical tab, form feed are characters",
                                                      1,
                                                      1,
                                                      "\t\v\f",
                                                      4,
                                                      1,
                                                      {"\t\v\f.......", "..........", ".........."},
                                                      false},
                                           OutputCase{
                                               "high bytes are characters",
                                               1,
                                               2,
                                               "\xC9\xCD\xBB",
                                               4,
                                               2,
                                               {"..........", "\xC9\xCD\xBB.......", ".........."},
                                               false}),
                         [](const auto& tested) {
                           // Test names cannot hold spaces or commas, so "text moves right"
                           // becomes "text_moves_right". The cast inside the loop is needed
                           // because isalnum is undefined for negative values other than EOF.
                           std::string name = tested.param.what;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// The zero byte takes a cell in the current attribute and moves the cursor on, unlike the control
// bytes \a, \b, \n and \r.
TEST_F(ConsoleTest, NulIsWrittenAsACharacter) {
  platform::putch(0);
  EXPECT_EQ(screen_cell(1, 1), (Cell{0, 0x07}));
  EXPECT_EQ(platform::wherex(), 2);
}

// The fill attribute is read from the bottom row at the moment of scrolling, not when the window
// is set and not from the current attribute. The first half shows a written cell deciding it, the
// second a cell placed by puttext.
TEST_F(ConsoleTest, ScrollingFillsWithTheAttributeOfTheBottomRowsLeftmostCell) {
  // The bottom row of the window (31, 10) - (40, 12) starts with attribute
  // 0x4C; its other cells and the current attribute differ.
  fill_pattern();
  const std::array<std::uint8_t, 2> first = {'q', 0x4C};
  ASSERT_EQ(platform::puttext(31, 12, 31, 12, first), 1);
  platform::window(31, 10, 40, 12);
  platform::textattr(0x2A);
  platform::gotoxy(1, 3);
  // The '0' overwrites the 0x4C cell before the '9' in column 10 causes the scroll, so the new
  // bottom row is filled with 0x2A.
  platform::cputs("0123456789");  // fills the bottom row: the last cell scrolls

  // Row 11 has moved up to row 10 with its pattern, and the ten digits now stand in row 11.
  EXPECT_EQ(screen_cell(31, 10), pattern_cell(31, 11));
  EXPECT_EQ(screen_cell(31, 11), (Cell{'0', 0x2A}));
  EXPECT_EQ(screen_cell(40, 11), (Cell{'9', 0x2A}));
  for (int column = 31; column <= 40; ++column)
    EXPECT_EQ(screen_cell(column, 12), (Cell{' ', 0x2A})) << column;  // leftmost was '0' in 0x2A

  // Now the leftmost cell of the bottom row carries another attribute.
  const std::array<std::uint8_t, 2> marked = {'m', 0x71};
  // puttext leaves the cursor in the bottom row, where the first scroll put it, so the line feed
  // that follows scrolls again.
  ASSERT_EQ(platform::puttext(31, 12, 31, 12, marked), 1);
  platform::cputs("\n");
  EXPECT_EQ(screen_cell(31, 11), (Cell{'m', 0x71}));
  // The current attribute is still 0x2A, so the 0x71 can only have come from the marked cell.
  for (int column = 31; column <= 40; ++column)
    EXPECT_EQ(screen_cell(column, 12), (Cell{' ', 0x71})) << column;
  EXPECT_EQ(platform::wherey(), 3);
}

// The smallest window: each character passes the right edge and the bottom row at once, and there
// is no other row to move up.
TEST_F(ConsoleTest, OneCellWindowScrollsOnEveryCharacter) {
  fill_pattern();
  platform::window(5, 5, 5, 5);
  platform::textattr(0x1F);
  platform::putch('x');
  // Written, then scrolled away at once: a blank in the cell's own attribute.
  EXPECT_EQ(screen_cell(5, 5), (Cell{' ', 0x1F}));
  // The cells above and below must keep their pattern; a scroll that reached past the window would
  // change them.
  EXPECT_EQ(screen_cell(5, 4), pattern_cell(5, 4));
  EXPECT_EQ(screen_cell(5, 6), pattern_cell(5, 6));
  // The wrap brings the cursor back to the only position there is.
  EXPECT_EQ(platform::wherex(), 1);
  EXPECT_EQ(platform::wherey(), 1);
}

// The full window is the limit case: row 1 is lost, rows 2 to 25 move up and nothing may be read
// from a row 26.
TEST_F(ConsoleTest, WholeScreenScrollsUpOneRow) {
  fill_pattern();
  platform::gotoxy(1, 25);
  platform::putch('\n');
  for (int row = 1; row <= 24; ++row)
    for (int column = 1; column <= 80; ++column)
      ASSERT_EQ(screen_cell(column, row), pattern_cell(column, row + 1)) << column << "," << row;
  // The blanks take the attribute of the old cell (1, 25), (400 + 1) & 0x7F = 0x11, not the
  // current 0x07.
  for (int column = 1; column <= 80; ++column)
    ASSERT_EQ(screen_cell(column, 25), (Cell{' ', pattern_cell(1, 25).attr}));
}

// Corners in screen coordinates, both inclusive, so equal corners mean one cell. Plain ints let
// the tables hold values off the screen, such as -3 and 81.
struct Rectangle {
  int left, top, right, bottom;
};

// Rectangles that are not on the 80 x 25 screen or are turned over.
const Rectangle kInvalidRectangles[] = {
    {0, 1, 80, 25}, {1, 0, 80, 25},  {1, 1, 81, 25}, {1, 1, 80, 26}, {10, 5, 9, 6},
    {10, 5, 11, 4}, {-3, 2, 10, 10}, {81, 1, 81, 1}, {1, 26, 1, 26}, {5, 24, 10, 26},
};

// A refused rectangle must change neither the window nor the cursor.
TEST_F(ConsoleTest, WindowRefusesRectanglesOffTheScreen) {
  platform::window(5, 3, 60, 20);
  // A position other than (1, 1), so that a refused call that still homed the cursor would show.
  platform::gotoxy(4, 2);
  for (const Rectangle& r : kInvalidRectangles) {
    platform::window(r.left, r.top, r.right, r.bottom);
    const text_info now = info();
    // The window and the cursor are compared as one array, so a failure prints all six numbers.
    EXPECT_EQ((std::array<int, 6>{now.winleft, now.wintop, now.winright, now.winbottom, now.curx,
                                  now.cury}),
              (std::array<int, 6>{5, 3, 60, 20, 4, 2}))
        << r.left << "," << r.top << " - " << r.right << "," << r.bottom;
  }
}

TEST_F(ConsoleTest, WindowTakesEdgeRectanglesAndHomesTheCursor) {
  // The whole screen, the single cell in the far corner, the bottom row and the last column:
  // limits that are inclusive and must be accepted.
  const Rectangle valid[] = {{1, 1, 80, 25}, {80, 25, 80, 25}, {1, 25, 80, 25}, {80, 1, 80, 25}};
  for (const Rectangle& r : valid) {
    platform::gotoxy(1, 1);
    platform::window(r.left, r.top, r.right, r.bottom);
    const text_info now = info();
    EXPECT_EQ((std::array<int, 6>{now.winleft, now.wintop, now.winright, now.winbottom, now.curx,
                                  now.cury}),
              (std::array<int, 6>{r.left, r.top, r.right, r.bottom, 1, 1}));
  }
}

// A point outside is ignored, not moved to the nearest edge: the cursor stays at (3, 2).
TEST_F(ConsoleTest, GotoxyIgnoresPointsOutsideTheWindow) {
  platform::window(5, 3, 14, 7);  // 10 x 5
  platform::gotoxy(3, 2);
  // Just past each edge, then further out. (80, 25) is on the screen but not in this 10 x 5
  // window, so the window is the limit that counts.
  const std::array<std::array<int, 2>, 8> outside = {
      {{0, 1}, {1, 0}, {11, 1}, {1, 6}, {11, 6}, {-1, -1}, {80, 25}, {0, 0}}};
  for (const auto& p : outside) {
    platform::gotoxy(p[0], p[1]);
    EXPECT_EQ(platform::wherex(), 3) << p[0] << "," << p[1];
    EXPECT_EQ(platform::wherey(), 2) << p[0] << "," << p[1];
  }
  // The far corner itself is still inside.
  platform::gotoxy(10, 5);
  EXPECT_EQ(platform::wherex(), 10);
  EXPECT_EQ(platform::wherey(), 5);
  // Writing goes to the window-relative position.
  platform::gotoxy(9, 5);
  // Column 9 maps to screen column 5 + 9 - 1 = 13 and row 5 to 3 + 5 - 1 = 7. In column 10 the
  // character would fill the window's last cell and scroll up a row.
  platform::putch('w');
  EXPECT_EQ(screen_cell(13, 7).ch, 'w');
}

// A refused call returns 0 and does no part of the work: gettext leaves the buffer alone and
// puttext leaves the screen alone.
TEST_F(ConsoleTest, GettextAndPuttextRefuseInvalidRectangles) {
  fill_pattern();
  const auto before = whole_screen();
  for (const Rectangle& r : kInvalidRectangles) {
    // Room for 81 x 27 cells, more than any rectangle in the table covers, so a short buffer
    // cannot be the cause of the refusal. The pattern has no byte 0xEE, so any copied byte would
    // show.
    std::vector<std::uint8_t> buffer(2 * 81 * 27, 0xEE);
    EXPECT_EQ(platform::gettext(r.left, r.top, r.right, r.bottom, buffer), 0);
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(2 * 81 * 27, 0xEE));
    EXPECT_EQ(platform::puttext(r.left, r.top, r.right, r.bottom, buffer), 0);
  }
  // A buffer too short for the rectangle is refused as well.
  std::vector<std::uint8_t> short_buffer(2 * 6 - 1, 0xEE);
  // Three columns by two rows need 12 bytes and the buffer has 11, one short of enough.
  EXPECT_EQ(platform::gettext(1, 1, 3, 2, short_buffer), 0);
  EXPECT_EQ(platform::puttext(1, 1, 3, 2, short_buffer), 0);
  // Compared once at the end, since none of the puttext calls above may have changed a cell.
  EXPECT_EQ(whole_screen(), before);
}

// Reads the four cells of the far corner and writes them to the opposite one, which shows that
// both calls use the same layout.
TEST_F(ConsoleTest, GettextCopiesRowByRowTwoBytesACell) {
  fill_pattern();
  platform::window(20, 10, 30, 12);  // gettext works in screen coordinates
  std::vector<std::uint8_t> buffer(2 * 2 * 2);
  // The rectangle lies outside the window set above, so window-relative coordinates would fail
  // here. Its 2 x 2 cells fill the 8 bytes exactly.
  ASSERT_EQ(platform::gettext(79, 24, 80, 25, buffer), 1);
  std::vector<std::uint8_t> expected;
  for (int row = 24; row <= 25; ++row)
    for (int column = 79; column <= 80; ++column) {
      expected.push_back(pattern_cell(column, row).ch);
      expected.push_back(pattern_cell(column, row).attr);
    }
  EXPECT_EQ(buffer, expected);

  // puttext writes the same layout back anywhere, the cursor staying put.
  platform::gotoxy(2, 2);
  // The target is outside the window as well, and the cursor has to stay at its window position
  // (2, 2).
  ASSERT_EQ(platform::puttext(1, 1, 2, 2, buffer), 1);
  EXPECT_EQ(screen_cell(1, 1), pattern_cell(79, 24));
  EXPECT_EQ(screen_cell(2, 1), pattern_cell(80, 24));
  EXPECT_EQ(screen_cell(1, 2), pattern_cell(79, 25));
  EXPECT_EQ(screen_cell(2, 2), pattern_cell(80, 25));
  // The neighbour to the right keeps its pattern: the second pair of cells belongs in the next
  // row, not further along the first.
  EXPECT_EQ(screen_cell(3, 1), pattern_cell(3, 1));
  EXPECT_EQ(platform::wherex(), 2);
  EXPECT_EQ(platform::wherey(), 2);
}

// One step of attribute arithmetic: start is set with textattr, then the operation is applied with
// value.
struct AttributeCase {
  const char* what;
  int start;
  char operation;  // 'c' textcolor, 'b' textbackground, 'a' textattr
  // An int, because some cases pass more than a byte to see what is cut off.
  int value;
  int expected;
};

// The foreground is in bits 0 to 3, the background in bits 4 to 6 and blink in bit 7. textcolor
// keeps only the old background: from 0x1E, 128 + 14 gives 0x10 | 0x8E = 0x9E. textbackground
// keeps foreground and blink and takes three bits of its value: from 0x0E, 12 becomes 4 and gives
// 0x4E.
TEST_F(ConsoleTest, AttributeArithmetic) {
  const AttributeCase cases[] = {
      {"colour replaces the foreground", 0x1E, 'c', 4, 0x14},
      {"colour keeps the background", 0x70, 'c', 15, 0x7F},
      {"colour clears the blink bit", 0x9E, 'c', 2, 0x12},
      {"colour with blink (128) sets it", 0x1E, 'c', 128 + 14, 0x9E},
      {"colour drops bits 4 to 6", 0x00, 'c', 0x7F, 0x0F},
      {"colour from a large number", 0x00, 'c', 0x18F, 0x8F},
      {"background replaces bits 4 to 6", 0x9E, 'b', 3, 0xBE},
      {"background keeps foreground and blink", 0x8F, 'b', 1, 0x9F},
      {"background 8 to 15 lose their bright bit", 0x0E, 'b', 12, 0x4E},
      {"background 15", 0x07, 'b', 15, 0x77},
      {"background never sets blink", 0x07, 'b', 0xFF, 0x77},
      {"attribute byte as given", 0x07, 'a', 0xFF, 0xFF},
      {"attribute byte truncated", 0x07, 'a', 0x1A5, 0xA5},
  };
  for (const AttributeCase& c : cases) {
    // Sets all eight bits, so no case depends on the one before it.
    platform::textattr(c.start);
    switch (c.operation) {
      case 'c':
        platform::textcolor(c.value);
        break;
      case 'b':
        platform::textbackground(c.value);
        break;
      // Reached by 'a', where textattr is itself the call under test.
      default:
        platform::textattr(c.value);
    }
    // Checked in the record and then in a written cell, so the reported attribute and the one used
    // for output must agree.
    EXPECT_EQ(info().attribute, c.expected) << c.what;
    // The next character takes the new attribute.
    platform::gotoxy(1, 1);
    platform::putch('a');
    EXPECT_EQ(screen_cell(1, 1).attr, c.expected) << c.what;
  }
}

// The window is 5 x 3 cells; everything around it must keep the pattern.
TEST_F(ConsoleTest, ClrscrBlanksOnlyTheWindowInTheCurrentAttribute) {
  fill_pattern();
  platform::window(3, 4, 7, 6);
  // Away from (1, 1), so that the cursor going home in clrscr shows.
  platform::gotoxy(4, 3);
  platform::textattr(0x5D);
  platform::clrscr();
  EXPECT_EQ(platform::wherex(), 1);
  EXPECT_EQ(platform::wherey(), 1);
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column) {
      const bool inside = column >= 3 && column <= 7 && row >= 4 && row <= 6;
      const Cell expected = inside ? Cell{' ', 0x5D} : pattern_cell(column, row);
      ASSERT_EQ(screen_cell(column, row), expected) << column << "," << row;
    }
}

// Text is UTF-8: each character takes one cell, drawn as the code page 437
// glyph it is, or as '?' where the cell set has none; a byte that is no UTF-8
// (a name in another character set) is drawn as the byte it is.
TEST_F(ConsoleTest, TextTakesOneCellACharacter) {
  // Where a hex digit follows a \x escape the literal is split, since the escape would otherwise
  // take that digit in.
  const struct {
    const char* text;
    // One expected byte for each character, so its length is also the number of cells the text
    // must take.
    std::string cells;
  } cases[] = {
      {"\xD0\xB6"
       "00009.su0",
       "?00009.su0"},                            // a Cyrillic letter: no glyph
      {"caf\xC3\xA9 \xC3\x9F", "caf\x82 \xE1"},  // Latin letters that have one
      {"\xE2\x95\x90\xE2\x95\x97", "\xCD\xBB"},  // box drawing
      {"\xE2\x82\xAC \xF0\x9F\x93\xA6", "? ?"},  // three and four bytes, no glyph
      {"\xC2\x9B"
       "2J",
       "?2J"},                     // a C1 control is no control here
      {"M\xFCller", "M\xFCller"},  // Latin-1, no UTF-8: bytes as they are
      {"a\xC3", "a\xC3"},          // a character cut short
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Each case starts at (1, 1) on a blank screen; the checks below count columns from there.
    platform::reset_console();
    platform::cputs(c.text);
    EXPECT_EQ(testing_support::screen_text(1, 1, static_cast<int>(c.cells.size())), c.cells);
    // The cursor moves by characters, not bytes: the euro sign, the space and the four-byte
    // character are 8 bytes but 3 cells, so it ends in column 4.
    EXPECT_EQ(platform::wherex(), static_cast<int>(c.cells.size()) + 1);
    // The next cell is still blank, so no continuation byte was drawn as an extra character.
    EXPECT_EQ(screen_cell(static_cast<int>(c.cells.size()) + 1, 1).ch, ' ');
  }
  platform::reset_console();
  // The same rule holds for text put in through %s: 8 cells for the quoted word, a space, '?',
  // 0x81 for the u with two dots and 4 for the ending make 15.
  platform::cprintf("'Moving' %s\r\n", "\xD0\xB6\xC3\xBC.mo0");
  EXPECT_EQ(testing_support::screen_text(1, 1, 15), "'Moving' ?\x81.mo0");
}

TEST_F(ConsoleTest, CprintfFormatsAndWritesAtTheCursor) {
  platform::window(2, 2, 79, 23);
  const int length = platform::cprintf("%s Version %s\n\r%s\n\r\n", "Title", "1.0", "notice");
  // The result counts the formatted bytes, line ends included: 17 for the title line, 2 for its
  // line end, 6 for the notice and 3 after it.
  EXPECT_EQ(length, 28);
  // screen_text takes the row first, then the column. The fourteenth cell is the blank after
  // "Version", which is missing from the result.
  EXPECT_EQ(testing_support::screen_text(2, 2, 14), "Title Version");
  EXPECT_EQ(testing_support::screen_text(3, 2, 7), "notice");
  // The last byte is a line feed, which keeps the column; the carriage return before it had set
  // that to 1. Three line feeds lead from row 1 to row 4.
  EXPECT_EQ(platform::wherex(), 1);
  EXPECT_EQ(platform::wherey(), 4);
  // A NUL from %c is a character like any other, not the end of the text.
  platform::cprintf("a%cb", 0);
  // Window row 4 is screen row 5. The explicit length 3 keeps the expected string from ending at
  // the NUL.
  EXPECT_EQ(testing_support::screen_text(5, 2, 4), std::string("a\0b", 3));
}

}  // namespace
