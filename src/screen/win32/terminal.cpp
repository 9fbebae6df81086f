// Shows the console in a Windows console window: a screen buffer of the
// program's own is made active from the first drawing until the last window
// closes, so the user's buffer, with what it showed before, comes back as it
// was.
#include "screen/terminal.h"

#include <windows.h>

#include <array>
#include <atomic>

#include "platform/signals.h"
#include "screen/colour.h"
#include "screen/console.h"
#include "screen/console_keys.h"
#include "screen/cp437.h"
#include "screen/keyboard.h"
#include "screen/redraw_pace.h"

namespace platform {
namespace {

struct Terminal {
  HANDLE user = INVALID_HANDLE_VALUE;    // standard output's buffer, never written
  HANDLE screen = INVALID_HANDLE_VALUE;  // ours
  HANDLE input = INVALID_HANDLE_VALUE;
  bool own_input = false;  // CONIN$ opened because standard input is not the console
  bool attached = false;
  bool failed = false;  // the console refused a buffer: draw nothing
  std::atomic<bool> active = false;
  std::atomic<bool> closing = false;  // ending on Ctrl-C: never draw again
  DWORD input_mode = 0;
  bool input_mode_saved = false;
  RedrawPace pace;
  std::array<CHAR_INFO, kScreenWidth * kScreenHeight> cells{};
  // Under NO_COLOR: the colours of the user's buffer, in place of ours.
  bool plain = false;
  std::uint8_t plain_attr = 0x07;
};

Terminal terminal;

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

bool create_screen() {
  if (terminal.failed) return false;
  if (terminal.screen != INVALID_HANDLE_VALUE) return true;
  terminal.screen =
      CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (terminal.screen == INVALID_HANDLE_VALUE) {
    terminal.failed = true;
    return false;
  }
  // At least 80 x 25, and never smaller than the window, which the console
  // would refuse.
  CONSOLE_SCREEN_BUFFER_INFO info;
  COORD size = {kScreenWidth, kScreenHeight};
  if (GetConsoleScreenBufferInfo(terminal.user, &info)) {
    const SHORT width = static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1);
    const SHORT height = static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1);
    if (width > size.X) size.X = width;
    if (height > size.Y) size.Y = height;
  }
  SetConsoleScreenBufferSize(terminal.screen, size);
  return true;
}

void draw_screen() {
  if (terminal.closing) return;
  if (!terminal.active) {
    CONSOLE_SCREEN_BUFFER_INFO user_info;
    terminal.plain = colour_refused();
    if (terminal.plain && GetConsoleScreenBufferInfo(terminal.user, &user_info))
      terminal.plain_attr = static_cast<std::uint8_t>(user_info.wAttributes & 0x77);
    if (!create_screen()) return;
    if (!SetConsoleActiveScreenBuffer(terminal.screen)) {
      terminal.failed = true;
      return;
    }
    terminal.active = true;
  }
  // The PC's attribute byte has the console's layout: blue, green, red and
  // intensity of the foreground, then of the background; the blink bit shows
  // as a bright background, as on a PC with blinking turned off.
  for (int row = 1; row <= kScreenHeight; ++row)
    for (int column = 1; column <= kScreenWidth; ++column) {
      const Cell cell = screen_cell(column, row);
      CHAR_INFO& out =
          terminal.cells[static_cast<std::size_t>((row - 1) * kScreenWidth + (column - 1))];
      out.Char.UnicodeChar = static_cast<WCHAR>(cp437_to_unicode(cell.ch));
      out.Attributes = terminal.plain ? without_colour(cell.attr, terminal.plain_attr) : cell.attr;
    }
  SMALL_RECT region = {0, 0, kScreenWidth - 1, kScreenHeight - 1};
  WriteConsoleOutputW(terminal.screen, terminal.cells.data(), COORD{kScreenWidth, kScreenHeight},
                      COORD{0, 0}, &region);

  text_info info;
  gettextinfo(&info);
  SetConsoleCursorPosition(terminal.screen, COORD{static_cast<SHORT>(info.winleft + info.curx - 2),
                                                  static_cast<SHORT>(info.wintop + info.cury - 2)});
}

void draw_now() {
  terminal.pace.drawing();
  draw_screen();
  terminal.pace.drawn();
}

void show_change() {
  if (terminal.pace.draw_change(terminal.active)) draw_now();
}

void show_pending() {
  if (terminal.pace.draw_before_wait(terminal.active)) draw_now();
}

void ring_bell() {
  if (!terminal.active) return;
  DWORD written = 0;
  WriteConsoleW(terminal.screen, L"\a", 1, &written, nullptr);  // moves no cursor
}

bool open_input() {
  if (terminal.input != INVALID_HANDLE_VALUE) return true;
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (!is_console(input)) {
    input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE) return false;
    terminal.own_input = true;
  }
  terminal.input = input;
  // Keys one at a time, unechoed; Ctrl-C stays the console's break.
  if (GetConsoleMode(input, &terminal.input_mode)) {
    terminal.input_mode_saved = true;
    SetConsoleMode(input, ENABLE_PROCESSED_INPUT);
  }
  return true;
}

std::optional<TerminalKey> read_console_key() {
  if (!terminal.attached) return std::nullopt;
  if (!terminal.active) draw_now();
  show_pending();
  if (!terminal.active || !open_input()) return std::nullopt;
  // A held key comes as one event with a repeat count.
  static int repeated_key = 0;
  static int repeats = 0;
  for (;;) {
    if (repeats > 0) {
      --repeats;
      return TerminalKey{TerminalKey::Kind::pc, repeated_key};
    }
    INPUT_RECORD record;
    DWORD got = 0;
    if (!ReadConsoleInputW(terminal.input, &record, 1, &got) || got == 0)
      return TerminalKey{TerminalKey::Kind::ended};
    if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
      draw_screen();
      continue;
    }
    if (record.EventType != KEY_EVENT) continue;
    const KEY_EVENT_RECORD& event = record.Event.KeyEvent;
    if (!event.bKeyDown) continue;
    WORD scan = event.wVirtualScanCode;
    if (scan == 0) scan = static_cast<WORD>(MapVirtualKeyW(event.wVirtualKeyCode, MAPVK_VK_TO_VSC));
    const std::optional<int> key =
        pc_key(ConsoleKey{event.wVirtualKeyCode, scan,
                          static_cast<char16_t>(event.uChar.UnicodeChar), event.dwControlKeyState});
    if (!key) continue;
    repeated_key = *key;
    repeats = event.wRepeatCount > 0 ? event.wRepeatCount : 1;
  }
}

// When a Ctrl-C, Ctrl-Break or a closed window stops the run: the user's
// buffer and input mode come back at once, and nothing is drawn again.
void give_back_now() {
  terminal.closing = true;
  if (terminal.active.exchange(false)) SetConsoleActiveScreenBuffer(terminal.user);
  if (terminal.input_mode_saved) SetConsoleMode(terminal.input, terminal.input_mode);
}

void leave_screen() {
  if (!terminal.active) return;
  show_pending();
  SetConsoleActiveScreenBuffer(terminal.user);
  terminal.active = false;
}

}  // namespace

bool attach_terminal() {
  // Not isatty: the C library calls NUL a terminal too.
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!is_console(output)) return false;
  terminal.user = output;
  set_display(DisplayHooks{show_change, ring_bell, leave_screen, show_pending});
  set_terminal_key_reader(read_console_key);
  set_screen_release(give_back_now);
  terminal.attached = true;
  return true;
}

void detach_terminal() {
  set_display(DisplayHooks{});
  set_terminal_key_reader({});
  set_screen_release(nullptr);
  leave_screen();
  if (terminal.screen != INVALID_HANDLE_VALUE) CloseHandle(terminal.screen);
  if (terminal.input_mode_saved) SetConsoleMode(terminal.input, terminal.input_mode);
  if (terminal.own_input) CloseHandle(terminal.input);
  terminal.user = terminal.screen = terminal.input = INVALID_HANDLE_VALUE;
  terminal.own_input = terminal.attached = terminal.failed = terminal.input_mode_saved = false;
  terminal.pace.forget();
  terminal.active = false;
}

// The console is part of the system: there is nothing to load.
std::string terminal_unavailable() {
  return {};
}

bool terminal_active() {
  return terminal.active;
}

bool terminal_attached() {
  return terminal.attached;
}

}  // namespace platform
