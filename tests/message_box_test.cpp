/*
 * Drives the message boxes with scripted keys and compares the whole screen, cell by cell, with
 * one built here by hand. The fixture's key source runs on_read_ before it hands out a key from
 * keys_; at that moment the box is drawn and still open, so tests take their snapshot there, and
 * on_bell_ does the same at the bell. A typical test fills the screen, keeps a snapshot, runs a
 * box, then checks the picture shown, what was put back and the number of windows left. The last
 * test goes without the fixture and reads standard input.
 */
#include "screen/message_box.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "screen/console.h"
#include "screen/keyboard.h"
#include "screen/window_stack.h"
#include "test_support.h"

namespace {

using platform::Cell;
using platform::kEndOfInput;

// PC keys as bioskey(0) gives them: scan code high, character low.
constexpr int kEscape = 0x011B;
constexpr int kEnter = 0x1C0D;
constexpr int kUp = 0x4800;
constexpr int kDown = 0x5000;
constexpr int kLeft = 0x4B00;
constexpr int kF1 = 0x3B00;
constexpr int kAltY = 0x1500;  // the Y key, but no character
constexpr int kLowerY = 0x1579;
constexpr int kUpperY = 0x1559;
constexpr int kLowerN = 0x316E;
constexpr int kUpperN = 0x314E;

using Screen = std::array<std::array<Cell, platform::kScreenWidth>, platform::kScreenHeight>;

// Columns and rows count from 1 and are not checked. S is deduced, so one function serves const
// and writable screens.
template <typename S>
auto& at(S& screen, int column, int row) {
  return screen[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
}

Screen snapshot() {
  Screen screen;
  for (int row = 1; row <= platform::kScreenHeight; ++row)
    for (int column = 1; column <= platform::kScreenWidth; ++column)
      at(screen, column, row) = platform::screen_cell(column, row);
  return screen;
}

// The first few cells in which two screens differ, empty when none does.
std::string differences(const Screen& expected, const Screen& actual) {
  std::string out;
  int shown = 0;
  for (int row = 1; row <= platform::kScreenHeight; ++row)
    for (int column = 1; column <= platform::kScreenWidth; ++column) {
      const Cell e = at(expected, column, row);
      const Cell a = at(actual, column, row);
      // Only a differing cell reaches the counter; from the seventh on they are counted but not
      // printed.
      if (e == a || ++shown > 6) continue;
      char line[96];
      std::snprintf(line, sizeof line, "(%d,%d) want '%c' %02X got '%c' %02X\n", column, row, e.ch,
                    e.attr, a.ch, a.attr);
      out += line;
    }
  return out;
}

// Every cell different from its neighbours, in characters and in attributes
// (blink bit included), so that a cell put back in the wrong place shows.
void fill_screen_with_text() {
  std::vector<std::uint8_t> cells;
  for (int row = 1; row <= platform::kScreenHeight; ++row)
    for (int column = 1; column <= platform::kScreenWidth; ++column) {
      // One step right moves the character by 1 and the attribute by 3, one step down by 7 and 16:
      // column 1 of row 1 gets ')' with 0x13, column 2 gets '*' with 0x16.
      cells.push_back(static_cast<std::uint8_t>('!' + (row * 7 + column) % 90));
      cells.push_back(static_cast<std::uint8_t>((row * 16 + column * 3) % 256));
    }
  platform::puttext(1, 1, platform::kScreenWidth, platform::kScreenHeight, cells);
}

std::string text_of_length(int length) {
  std::string text;
  for (int i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
  return text;
}

// One byte fills one cell and nothing is clipped: the text must end by column 80, and characters
// beyond ASCII must already be code page 437 bytes.
void write(Screen& screen, int column, int row, const std::string& text, std::uint8_t attr) {
  for (char ch : text) at(screen, column++, row) = {static_cast<std::uint8_t>(ch), attr};
}

// The screen a box shows over `under`: frame, text, prompt and, where there is
// room, the blank shadow.
// The single frame's character at a cell of the box's rows 11 to 14.
std::uint8_t frame_char(int column, int row, int left, int right) {
  const bool edge_row = row == 11 || row == 14;
  const bool edge_column = column == left || column == right;
  if (edge_row && edge_column)
    return row == 11 ? (column == left ? 0xDA : 0xBF) : (column == left ? 0xC0 : 0xD9);
  if (edge_row) return 0xC4;
  if (edge_column) return 0xB3;
  return ' ';
}

// Takes the screen by copy, so the caller's picture from before the box stays whole for the later
// check. Text and prompt start right after the left edge, and cells they do not reach stay blank
// in the box's colours.
Screen with_box(Screen under, int left, int right, const std::string& text,
                const std::string& prompt, std::uint8_t attr) {
  for (int row = 11; row <= 14; ++row)
    for (int column = left; column <= right; ++column)
      at(under, column, row) = {frame_char(column, row, left, right), attr};
  write(under, left + 1, 12, text, attr);
  write(under, left + 1, 13, prompt, attr);
  // The shadow lies one column to the right and one row below: a box from 33 to 51 shades column
  // 52 on rows 12 to 15, and row 15 from 34 to 52. A box that ends at column 80 has no room for it
  // and shows none, not even on row 15.
  if (right < 80) {
    for (int row = 12; row <= 15; ++row) at(under, right + 1, row) = {' ', 0x07};
    for (int column = left + 1; column <= right + 1; ++column) at(under, column, 15) = {' ', 0x07};
  }
  return under;
}

void expect_same_console(const platform::text_info& want, const platform::text_info& got) {
  EXPECT_EQ(want.winleft, got.winleft);
  EXPECT_EQ(want.wintop, got.wintop);
  EXPECT_EQ(want.winright, got.winright);
  EXPECT_EQ(want.winbottom, got.winbottom);
  EXPECT_EQ(want.attribute, got.attribute);
  EXPECT_EQ(want.curx, got.curx);
  EXPECT_EQ(want.cury, got.cury);
}

platform::text_info console_info() {
  platform::text_info info;
  platform::gettextinfo(&info);
  return info;
}

class MessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override { start_afresh(); }
  // The key source holds a pointer to this fixture, so it has to go before the object does.
  void TearDown() override {
    platform::reset_key_source();
    testing_support::reset_screen_state();
  }

  // A blank screen, no window, no key waiting, nothing counted.
  void start_afresh() {
    testing_support::reset_screen_state();
    keys_.clear();
    reads_ = 0;
    bells_ = 0;
    open_at_read_.clear();
    on_read_ = nullptr;
    on_bell_ = nullptr;
    // The order matters: the read is counted and the open windows noted, then on_read_ sees the
    // screen, and only then is a key handed out. An empty queue gives the end of input instead of
    // waiting.
    platform::set_key_source([this] {
      ++reads_;
      open_at_read_.push_back(windows::open_window_count());
      if (on_read_) on_read_();
      // An n ends either kind of box, those that take any key and those that ask.
      if (reads_ > 1000) {  // a box that never stops waiting: end it, and say so
        ADD_FAILURE() << "the box reads keys without end";
        return kLowerN;
      }
      if (keys_.empty()) return kEndOfInput;
      const int key = keys_.front();
      keys_.pop_front();
      return key;
    });
    platform::set_display(platform::DisplayHooks{nullptr,
                                                 [this] {
                                                   ++bells_;
                                                   if (on_bell_) on_bell_();
                                                 },
                                                 nullptr, nullptr});
  }

  std::deque<int> keys_;
  int reads_ = 0;
  int bells_ = 0;
  std::vector<int> open_at_read_;  // windows open at each key read
  std::function<void()> on_read_;
  std::function<void()> on_bell_;
};

struct Geometry {
  int length;
  int left;
  int right;
};

TEST_F(MessageBoxTest, BoxGeometryFollowsTheTextLength) {
  // The cases fit left = 41 - (length + 1) / 2 and a width of max(length, 13) + 3, where 13 is the
  // length of the any-key prompt. Length 14 gives 41 - 7 = 34 and 17 columns, so 34 to 50; length
  // 13 has the same left edge but 16 columns, so 34 to 49. Lengths 74 and 75 reach column 80 and
  // lose the shadow.
  const Geometry cases[] = {{0, 41, 56}, {13, 34, 49}, {14, 34, 50}, {40, 21, 63},
                            {73, 4, 79}, {74, 4, 80},  {75, 3, 80}};
  for (const Geometry& g : cases) {
    SCOPED_TRACE("text of " + std::to_string(g.length) + " bytes");
    start_afresh();
    fill_screen_with_text();
    // Colour and cursor are moved first, so that a box which merely resets them instead of
    // restoring them is caught.
    platform::textattr(0x1E);
    platform::gotoxy(7, 9);
    const Screen before = snapshot();
    const platform::text_info console_before = console_info();
    const std::string text = text_of_length(g.length);

    Screen shown{};
    on_read_ = [&] { shown = snapshot(); };
    keys_ = {kEnter};
    EXPECT_EQ(windows::notice_box(text.c_str()), 0);

    EXPECT_EQ(differences(with_box(before, g.left, g.right, text, " any key ... ", 0x2F), shown),
              "");
    EXPECT_EQ(differences(before, snapshot()), "");
    expect_same_console(console_before, console_info());
    EXPECT_EQ(windows::open_window_count(), 0);
  }
}

TEST_F(MessageBoxTest, LongerTextIsCutSoTheBoxFitsTheScreen) {
  fill_screen_with_text();
  const Screen before = snapshot();
  // Of the 100 characters 75 remain: with 3 more columns they make 78, which is columns 3 to 80.
  const std::string text = text_of_length(100);
  Screen shown{};
  on_read_ = [&] { shown = snapshot(); };
  keys_ = {kEnter};
  windows::notice_box(text.c_str());
  EXPECT_EQ(differences(with_box(before, 3, 80, text.substr(0, 75), " any key ... ", 0x2F), shown),
            "");
  EXPECT_EQ(differences(before, snapshot()), "");
}

// A character takes one cell of the box, whatever its bytes: the box's width
// and the cut of a long text count characters.
TEST_F(MessageBoxTest, ATextTakesOneCellACharacter) {
  fill_screen_with_text();
  const Screen before = snapshot();
  // These are 78 bytes but 76 characters, so the cut at 75 drops a single x and leaves 69. The
  // sharp s has a code page 437 byte, 0xE1; the Cyrillic letter has none and shows as a question
  // mark.
  const std::string text = "Gru\xC3\x9F \xD0\xB6" + std::string(70, 'x');  // 76 characters
  Screen shown{};
  on_read_ = [&] { shown = snapshot(); };
  keys_ = {kEnter};
  windows::notice_box(text.c_str());
  EXPECT_EQ(differences(
                with_box(before, 3, 80, "Gru\xE1 ?" + std::string(69, 'x'), " any key ... ", 0x2F),
                shown),
            "");
}

struct Variant {
  const char* name;
  int (*box)(const char*);
  std::uint8_t attr;
  const char* prompt;
  int bells;
};

TEST_F(MessageBoxTest, VariantsOverAWindowOfTextShowTheirColoursAndRestoreEverything) {
  const Variant variants[] = {
      {"alert", windows::alert_box, 0x4E, " any key ... ", 1},
      {"notice", windows::notice_box, 0x2F, " any key ... ", 0},
      {"confirm", windows::confirm_box, 0x70, " (Y/N) ...", 0},
  };
  const std::string text = "Disk almost full";  // 16 bytes: box from 33 to 51
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    start_afresh();
    fill_screen_with_text();
    // A framed window below the box, with text in it and its cursor moved.
    windows::open_window(2, 2, 79, 24, 15, 1, 2, 0);
    for (int i = 0; i < 21; ++i) platform::cputs("window text under the box, line after line\r\n");
    platform::gotoxy(5, 3);
    const Screen before = snapshot();
    const platform::text_info console_before = console_info();

    Screen shown{};
    on_read_ = [&] { shown = snapshot(); };
    // At the bell the text is written and the prompt is not yet.
    std::string row12_at_bell, row13_at_bell;
    // Columns 34 to 49 hold the 16 characters of the text; 34 to 50 is the whole inside of the
    // box, hence the 17 blanks expected below.
    on_bell_ = [&] {
      row12_at_bell = testing_support::screen_text(12, 34, 49);
      row13_at_bell = testing_support::screen_text(13, 34, 50);
    };
    // An n suits all three: it ends the alert and the notice like any key, and the confirmation
    // answers 0 as they do.
    keys_ = {kLowerN};
    EXPECT_EQ(v.box(text.c_str()), 0);

    EXPECT_EQ(differences(with_box(before, 33, 51, text, v.prompt, v.attr), shown), "");
    EXPECT_EQ(bells_, v.bells);
    if (v.bells == 1) {
      EXPECT_EQ(row12_at_bell, text);
      EXPECT_EQ(row13_at_bell, std::string(17, ' '));
    }
    EXPECT_EQ(differences(before, snapshot()), "");
    expect_same_console(console_before, console_info());
    EXPECT_EQ(windows::open_window_count(), 1);
  }
}

TEST_F(MessageBoxTest, BellOnlyForTheBackgroundArgumentFour) {
  struct Case {
    int foreground, background, ask, bells;
  };
  // 12 shows on red as well (the background keeps three bits) but is not 4.
  const Case cases[] = {{14, 4, 0, 1}, {0, 4, 1, 1}, {14, 12, 0, 0}, {15, 2, 0, 0},
                        {0, 15, 1, 0}, {7, 0, 0, 0}, {4, 1, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("background " + std::to_string(c.background) + " ask " + std::to_string(c.ask));
    // There is no fresh start between these cases, so the count is set back by hand. The y below
    // answers the boxes that ask and ends the others.
    bells_ = 0;
    keys_ = {kLowerY};
    windows::message_box("text", c.foreground, c.background, c.ask);
    EXPECT_EQ(bells_, c.bells);
  }
}

TEST_F(MessageBoxTest, ConfirmationWaitsForYOrNAndPassesOverOtherKeys) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    int result;
    int reads;
  };
  // The reads are the keys passed over plus the one that answers, so in the first case the n stays
  // unread. The character decides, not the scan code: kAltY has the Y key's code but character 0
  // and is passed over, while 0x3100 | 'y' is taken under another key's code. 0x00F9 is y with the
  // top bit set and must not pass for y.
  const Case cases[] = {
      {"y", {kLowerY, kLowerN}, 1, 1},
      {"Y", {kUpperY}, 1, 1},
      {"n", {kLowerN, kLowerY}, 0, 1},
      {"N", {kUpperN}, 0, 1},
      {"keys before yes",
       {kEscape, kUp, kDown, kLeft, kF1, kEnter, 0x1E61 /* a */, 0x2D58 /* X */, kAltY, 0x00F9,
        kLowerY},
       1,
       11},
      {"keys before no", {0x1071 /* q */, kEscape, kUpperN}, 0, 3},
      {"y scan code with another character", {0x1500 | 'z', 0x3100 | 'y'}, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start_afresh();
    keys_.assign(c.keys.begin(), c.keys.end());
    EXPECT_EQ(windows::confirm_box("Move the bundles?"), c.result);
    EXPECT_EQ(reads_, c.reads);
    // The box stayed up for every key passed over.
    EXPECT_EQ(open_at_read_, std::vector<int>(static_cast<std::size_t>(c.reads), 1));
    EXPECT_EQ(windows::open_window_count(), 0);
  }
}

TEST_F(MessageBoxTest, AnyKeyEndsAnAlertOrANotice) {
  // Even 0x0000 counts as a key here, and a y still gives 0, since these boxes ask nothing.
  const int keys[] = {0x1E61, kLowerY, kUpperN, kEscape, kUp, kF1, kEnter, 0x0000};
  for (int key : keys) {
    for (auto box : {windows::alert_box, windows::notice_box}) {
      SCOPED_TRACE("key " + std::to_string(key));
      reads_ = 0;
      keys_ = {key, kLowerY};
      EXPECT_EQ(box("Bundle moved"), 0);
      EXPECT_EQ(reads_, 1);
      EXPECT_EQ(windows::open_window_count(), 0);
    }
  }
}

TEST_F(MessageBoxTest, EndOfInputStopsTheWaitWithResultZero) {
  fill_screen_with_text();
  const Screen before = snapshot();
  for (auto box : {windows::alert_box, windows::notice_box, windows::confirm_box}) {
    reads_ = 0;
    keys_.clear();
    EXPECT_EQ(box("No keyboard"), 0);
    // One read and no second try: a box that waited on would get the end of input again and again.
    EXPECT_EQ(reads_, 1);
    EXPECT_EQ(differences(before, snapshot()), "");
    EXPECT_EQ(windows::open_window_count(), 0);
  }
  // Keys passed over, then the end: no answer is no.
  reads_ = 0;
  keys_ = {kEscape, kUp};
  EXPECT_EQ(windows::confirm_box("No keyboard"), 0);
  EXPECT_EQ(reads_, 3);
}

TEST_F(MessageBoxTest, BoxWhoseWindowCannotOpenNeitherWaitsNorClosesAnother) {
  fill_screen_with_text();
  windows::open_window(2, 2, 79, 24, 15, 1, 2, 0);
  platform::gotoxy(4, 6);
  const Screen before = snapshot();
  const platform::text_info console_before = console_info();

  keys_ = {kLowerY};
  // Armed only after the window below is open, so that the failure hits the box's own allocation.
  // The y in the queue would give 1 if the box asked at all.
  windows::fail_next_allocations(1);
  EXPECT_EQ(windows::confirm_box("No memory"), 0);
  EXPECT_EQ(reads_, 0);
  EXPECT_EQ(windows::open_window_count(), 1);
  EXPECT_EQ(differences(before, snapshot()), "");
  expect_same_console(console_before, console_info());

  // Nine windows up: the stack has no room for the box.
  for (int i = 2; i <= windows::kMaxWindows; ++i) windows::open_window(3, 3, 10, 10, 7, 0, 0, 0);
  // The loop starts at 2 because one window is already open. The stack must be exactly full here,
  // or the alert below would simply open.
  ASSERT_EQ(windows::open_window_count(), windows::kMaxWindows);
  EXPECT_EQ(windows::alert_box("Full stack"), 0);
  EXPECT_EQ(reads_, 0);
  EXPECT_EQ(windows::open_window_count(), windows::kMaxWindows);
}

TEST(MessageBoxInput, BoxesTakeTheirKeysFromStandardInput) {
  platform::reset_key_source();
  testing_support::reset_screen_state();
  {
    testing_support::StandardInputFrom input("qN");
    EXPECT_EQ(windows::confirm_box("Answer"), 0);
  }
  {
    // Escape and x are passed over, then Y answers yes.
    testing_support::StandardInputFrom input("\x1bxY");
    EXPECT_EQ(windows::confirm_box("Answer"), 1);
  }
  {
    testing_support::StandardInputFrom input("");
    EXPECT_EQ(windows::alert_box("Nothing to read"), 0);
    EXPECT_EQ(windows::confirm_box("Nothing to read"), 0);
  }
  EXPECT_EQ(windows::open_window_count(), 0);
  testing_support::reset_screen_state();
}

}  // namespace
