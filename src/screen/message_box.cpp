#include "screen/message_box.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "screen/console.h"
#include "screen/keyboard.h"
#include "screen/text_cells.h"
#include "screen/window_stack.h"

namespace windows {
namespace {

constexpr int kTopRow = 11;
constexpr int kBottomRow = 14;
constexpr int kMinimumWidth = 15;
constexpr int kBell = 7;
constexpr int kAlertBackground = 4;

// Only A to Z change: the answer is a plain letter whatever the locale.
int ascii_lower(int ch) {
  return ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch;
}

}  // namespace

int message_box(const char* text, int foreground, int background, int ask) {
  // A text past kMaxBoxText cells would put the box's right edge beyond
  // column 80; a character takes one cell, whatever its bytes.
  const std::string_view whole = text == nullptr ? std::string_view() : std::string_view(text);
  const std::string line(whole.substr(0, platform::bytes_of_cells(whole, kMaxBoxText)));
  const int length = static_cast<int>(platform::cell_count(line));
  // The left column comes from the text's length, not from the box's width.
  const int left = static_cast<std::uint16_t>(82 - length) / 2;
  const int width = length + 2 > kMinimumWidth ? length + 2 : kMinimumWidth;

  // Without its own window the box must not wait, nor close a window it did not open.
  if (open_window(left, kTopRow, left + width, kBottomRow, foreground, background, 1, 2) == nullptr)
    return 0;

  platform::cputs(line.c_str());
  if (background == kAlertBackground) platform::putch(kBell);
  platform::cputs(ask != 0 ? "\r\n (Y/N) ..." : "\r\n any key ... ");

  int answer = 0;
  for (;;) {
    const int key = platform::bioskey(0);
    if (key < 0) {  // no key will come
      answer = 0;
      break;
    }
    answer = ascii_lower(key & 0xFF);
    if (ask == 0 || answer == 'y' || answer == 'n') break;
  }

  close_window();
  return ask != 0 && answer == 'y' ? 1 : 0;
}

int alert_box(const char* text) {
  return message_box(text, 14, 4, 0);
}

int notice_box(const char* text) {
  return message_box(text, 15, 2, 0);
}

int confirm_box(const char* text) {
  return message_box(text, 0, 15, 1);
}

}  // namespace windows
