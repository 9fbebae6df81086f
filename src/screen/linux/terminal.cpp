#include "screen/terminal.h"

// Before curses.h, whose macros would clash with the console's names.
#include <fcntl.h>
#include <langinfo.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/signals.h"
#include "screen/colour.h"
#include "screen/console.h"
#include "screen/cp437.h"
#include "screen/keyboard.h"
#include "screen/linux/curses_library.h"
#include "screen/redraw_pace.h"

namespace platform {
namespace {

// What gives the screen back when a signal stops the run, made ready when
// curses starts, so that giving it back is a few plain system calls.
struct GiveBack {
  // Cursor to the bottom line, attributes off, cursor on, keypad off, out of
  // full-screen mode.
  std::array<char, 512> bytes{};
  std::size_t size = 0;
  termios shell_modes{};  // as the shell had them
  bool have_modes = false;
};

struct Terminal {
  SCREEN* screen = nullptr;
  FILE* input = nullptr;  // /dev/tty when standard input is not the terminal
  bool attached = false;  // attach_terminal set the display up
  bool own_input = false;
  bool failed = false;  // curses could not drive this terminal: draw nothing
  bool active = false;  // full-screen mode is on
  bool utf8 = false;
  bool bright_colours = false;
  bool colours = false;  // the terminal has them and NO_COLOR does not refuse them
  std::array<bool, 256> pair_ready{};
  std::array<std::array<Cell, kScreenWidth>, kScreenHeight> shown{};
  bool shown_valid = false;
  int top = 0;   // screen row and column shown in the terminal's top left
  int left = 0;  // corner, when the terminal is smaller than the screen
  RedrawPace pace;
  GiveBack give_back;
};

Terminal terminal;

// The terminal library, loaded by the first attach_terminal that has a
// terminal to draw on.
const CursesLibrary* curses = nullptr;
std::string curses_problem;

constexpr std::array<short, 8> kCursesColour = {COLOR_BLACK,  COLOR_BLUE, COLOR_GREEN,
                                                COLOR_CYAN,   COLOR_RED,  COLOR_MAGENTA,
                                                COLOR_YELLOW, COLOR_WHITE};

char* capability(const char* name) {
  return curses->tigetstr(const_cast<char*>(name));
}

// The terminal database's answer holds a string (not "absent", not "no such
// capability").
bool present(const char* value) {
  return value != nullptr && value != reinterpret_cast<char*>(-1);
}

// Asks the terminal database alone, which writes nothing: on a terminal
// without cursor addressing (TERM=dumb) even newterm and endwin would leave
// bytes behind.
bool terminal_can_draw() {
  int status = 0;
  if (curses->setupterm(nullptr, STDOUT_FILENO, &status) != OK) return false;
  const bool addressable = present(capability("cup"));
  curses->del_curterm(*curses->current_terminal);
  return addressable;
}

void add_give_back(const char* value) {
  GiveBack& g = terminal.give_back;
  if (!present(value)) return;
  const std::size_t length = std::strlen(value);
  if (length > g.bytes.size() - g.size) return;
  std::memcpy(g.bytes.data() + g.size, value, length);
  g.size += length;
}

// What endwin would write, for the terminal of this run.
void prepare_give_back() {
  terminal.give_back.size = 0;
  const char* cup = capability("cup");
  if (present(cup)) add_give_back(curses->tiparm(cup, *curses->screen_lines - 1, 0));
  for (const char* name : {"sgr0", "op", "cnorm", "rmkx", "rmcup"}) add_give_back(capability(name));
}

// Gives the screen back at once, from the state curses last left the
// terminal in. Never waits: after SIGHUP there may be no terminal to take
// the bytes, or one that takes no more; what it cannot take is dropped.
void give_back_now() {
  if (!terminal.active) return;
  terminal.active = false;
  const GiveBack& g = terminal.give_back;
  const int flags = fcntl(STDOUT_FILENO, F_GETFL);
  // The shell shares this open terminal: its mode is put back at once.
  if (flags >= 0 && fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK) == 0) {
    std::size_t done = 0;
    while (done < g.size) {
      const ssize_t n = write(STDOUT_FILENO, g.bytes.data() + done, g.size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    fcntl(STDOUT_FILENO, F_SETFL, flags);
  }
  if (g.have_modes) tcsetattr(STDOUT_FILENO, TCSANOW, &g.shell_modes);
}

bool start_curses() {
  if (terminal.failed) return false;
  if (terminal.screen) return true;
  if (!terminal_can_draw()) {
    terminal.failed = true;
    return false;
  }
  terminal.input = isatty(STDIN_FILENO) ? stdin : std::fopen("/dev/tty", "r");
  terminal.own_input = terminal.input != nullptr && terminal.input != stdin;
  if (!terminal.input) {
    terminal.failed = true;
    return false;
  }
  std::fflush(stdout);
  terminal.give_back.have_modes = tcgetattr(STDOUT_FILENO, &terminal.give_back.shell_modes) == 0;
  terminal.screen = curses->newterm(nullptr, stdout, terminal.input);
  if (!terminal.screen) {
    terminal.failed = true;
    return false;
  }
  terminal.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  terminal.colours = curses->has_colors() && !colour_refused();
  if (terminal.colours) {
    curses->start_color();
    // Pair 0 is black on black like every other pair built from the table.
    curses->assume_default_colors(COLOR_BLACK, COLOR_BLACK);
    terminal.bright_colours = *curses->colour_count >= 16 && *curses->pair_count >= 129;
  }
  curses->cbreak();
  curses->noecho();
  curses->nonl();
  curses->keypad(*curses->standard_screen, TRUE);
  prepare_give_back();
  terminal.active = true;
  set_screen_release(give_back_now);
  return true;
}

attr_t attributes_of(std::uint8_t attr) {
  const unsigned fg = attr & 0x0Fu;
  const unsigned bg = (attr >> 4) & 0x07u;
  attr_t result = (attr & 0x80) ? A_BLINK : A_NORMAL;
  if (!terminal.colours) {
    if (fg & 8) result |= A_BOLD;
    if (bg != 0) result |= A_REVERSE;
    return result;
  }
  unsigned pair;
  if (terminal.bright_colours) {
    pair = bg * 16 + fg;
    if (!terminal.pair_ready[pair] && pair != 0)
      curses->init_pair(static_cast<short>(pair),
                        static_cast<short>(kCursesColour[fg & 7] + ((fg & 8) ? 8 : 0)),
                        kCursesColour[bg]);
  } else {
    pair = bg * 8 + (fg & 7);
    if (fg & 8) result |= A_BOLD;
    if (!terminal.pair_ready[pair] && pair != 0 && static_cast<int>(pair) < *curses->pair_count)
      curses->init_pair(static_cast<short>(pair), kCursesColour[fg & 7], kCursesColour[bg]);
  }
  terminal.pair_ready[pair] = true;
  return result | COLOR_PAIR(static_cast<int>(pair));
}

// The stand-in for a glyph where the terminal cannot show Unicode.
chtype narrow_glyph(std::uint8_t byte) {
  if (byte >= 0x20 && byte < 0x7F) return byte;
  switch (cp437_to_unicode(byte)) {
    case 0x2500:
    case 0x2550:
      return curses->line_glyph('q');  // ACS_HLINE
    case 0x2502:
    case 0x2551:
      return curses->line_glyph('x');  // ACS_VLINE
    case 0x250C:
    case 0x2554:
    case 0x2552:
    case 0x2553:
      return curses->line_glyph('l');  // ACS_ULCORNER
    case 0x2510:
    case 0x2557:
    case 0x2555:
    case 0x2556:
      return curses->line_glyph('k');  // ACS_URCORNER
    case 0x2514:
    case 0x255A:
    case 0x2558:
    case 0x2559:
      return curses->line_glyph('m');  // ACS_LLCORNER
    case 0x2518:
    case 0x255D:
    case 0x255B:
    case 0x255C:
      return curses->line_glyph('j');  // ACS_LRCORNER
    case 0x251C:
    case 0x2560:
    case 0x255E:
    case 0x255F:
      return curses->line_glyph('t');  // ACS_LTEE
    case 0x2524:
    case 0x2563:
    case 0x2561:
    case 0x2562:
      return curses->line_glyph('u');  // ACS_RTEE
    case 0x252C:
    case 0x2566:
    case 0x2564:
    case 0x2565:
      return curses->line_glyph('w');  // ACS_TTEE
    case 0x2534:
    case 0x2569:
    case 0x2567:
    case 0x2568:
      return curses->line_glyph('v');  // ACS_BTEE
    case 0x253C:
    case 0x256C:
    case 0x256A:
    case 0x256B:
      return curses->line_glyph('n');  // ACS_PLUS
    case 0x2591:
    case 0x2592:
    case 0x2593:
      return curses->line_glyph('a');  // ACS_CKBOARD
    case 0x2588:
      return curses->line_glyph('0');  // ACS_BLOCK
    default:
      return byte == 0 ? ' ' : '?';
  }
}

void draw_cell(int column, int row, Cell cell) {
  const attr_t attr = attributes_of(cell.attr);
  if (terminal.utf8) {
    const wchar_t glyph[2] = {static_cast<wchar_t>(cp437_to_unicode(cell.ch)), L'\0'};
    cchar_t wide;
    curses->setcchar(&wide, glyph, attr & ~A_COLOR, static_cast<short>(PAIR_NUMBER(attr)), nullptr);
    if (curses->wmove(*curses->standard_screen, row - 1, column - 1) != ERR)
      curses->wadd_wch(*curses->standard_screen, &wide);
  } else if (curses->wmove(*curses->standard_screen, row - 1, column - 1) != ERR) {
    curses->waddch(*curses->standard_screen, narrow_glyph(cell.ch) | attr);
  }
}

void draw_screen() {
  if (!terminal.active) {
    if (!terminal.screen) {
      if (!start_curses()) return;
    } else {
      terminal.active = true;  // back from endwin: the next refresh redraws
      terminal.shown_valid = false;
      curses->clearok(*curses->standard_screen, TRUE);
    }
  }
  text_info info;
  gettextinfo(&info);
  const int cursor_row = info.wintop + info.cury - 2;
  const int cursor_column = info.winleft + info.curx - 2;

  // A terminal smaller than 80 x 25 shows the part of the screen that holds
  // the cursor, which is where the program writes: the top left corner while
  // the cursor is in it, else as little further on as brings the cursor in.
  const int height = *curses->screen_lines;
  const int width = *curses->screen_columns;
  const int visible_rows = height < kScreenHeight ? height : kScreenHeight;
  const int visible_columns = width < kScreenWidth ? width : kScreenWidth;
  const int top = cursor_row < visible_rows ? 0 : cursor_row - visible_rows + 1;
  const int left = cursor_column < visible_columns ? 0 : cursor_column - visible_columns + 1;
  if (top != terminal.top || left != terminal.left) {
    terminal.top = top;
    terminal.left = left;
    terminal.shown_valid = false;
  }
  for (int row = 1; row <= visible_rows; ++row)
    for (int column = 1; column <= visible_columns; ++column) {
      const Cell cell = screen_cell(left + column, top + row);
      Cell& last =
          terminal.shown[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
      if (terminal.shown_valid && last == cell) continue;
      draw_cell(column, row, cell);
      last = cell;
    }
  terminal.shown_valid = true;

  if (visible_rows > 0 && visible_columns > 0)
    curses->wmove(*curses->standard_screen, cursor_row - top, cursor_column - left);
  curses->wrefresh(*curses->standard_screen);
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
  if (terminal.active) curses->beep();
}

void leave_screen() {
  if (!terminal.active) return;
  show_pending();
  set_screen_release(nullptr);
  curses->endwin();
  terminal.active = false;
}

struct CursesKey {
  int curses_code;
  NamedKey key;
};

constexpr CursesKey kCursesKeys[] = {
    {KEY_UP, NamedKey::up},
    {KEY_SR, NamedKey::up},
    {KEY_DOWN, NamedKey::down},
    {KEY_SF, NamedKey::down},
    {KEY_LEFT, NamedKey::left},
    {KEY_SLEFT, NamedKey::left},
    {KEY_RIGHT, NamedKey::right},
    {KEY_SRIGHT, NamedKey::right},
    {KEY_HOME, NamedKey::home},
    {KEY_SHOME, NamedKey::home},
    {KEY_A1, NamedKey::home},
    {KEY_END, NamedKey::end},
    {KEY_SEND, NamedKey::end},
    {KEY_C1, NamedKey::end},
    {KEY_PPAGE, NamedKey::page_up},
    {KEY_SPREVIOUS, NamedKey::page_up},
    {KEY_A3, NamedKey::page_up},
    {KEY_NPAGE, NamedKey::page_down},
    {KEY_SNEXT, NamedKey::page_down},
    {KEY_C3, NamedKey::page_down},
    {KEY_B2, NamedKey::centre},
    {KEY_IC, NamedKey::insert},
    {KEY_SIC, NamedKey::insert},
    {KEY_DC, NamedKey::delete_key},
    {KEY_SDC, NamedKey::delete_key},
    {KEY_BTAB, NamedKey::shift_tab},
    {KEY_BACKSPACE, NamedKey::backspace},
    {KEY_ENTER, NamedKey::enter},
};

// A curses key code in the program's own terms.
TerminalKey named_key(int code) {
  TerminalKey key{TerminalKey::Kind::named, 0, NamedKey::other, 0};
  // Curses counts Shift-F1 as F13.
  if (code >= KEY_F(1) && code <= KEY_F(12)) {
    key.named = NamedKey::function;
    key.number = code - KEY_F(0);
  } else if (code >= KEY_F(13) && code <= KEY_F(24)) {
    key.named = NamedKey::shifted_function;
    key.number = code - KEY_F(12);
  } else {
    for (const CursesKey& known : kCursesKeys)
      if (known.curses_code == code) key.named = known.key;
  }
  return key;
}

std::optional<TerminalKey> read_terminal_key() {
  if (!terminal.attached) return std::nullopt;
  // Reading in full-screen mode keeps cbreak and noecho, and shows the screen
  // the key is asked for.
  if (!terminal.active) draw_now();
  if (!terminal.active) return std::nullopt;
  show_pending();
  for (;;) {
    wint_t ch = 0;
    errno = 0;
    const int kind = curses->wget_wch(*curses->standard_screen, &ch);
    if (kind == KEY_CODE_YES) {
      if (ch == KEY_RESIZE) {
        // Not a key: the terminal changed size, so everything is drawn again.
        terminal.shown_valid = false;
        draw_now();
        continue;
      }
      return named_key(static_cast<int>(ch));
    }
    if (kind == OK) return TerminalKey{TerminalKey::Kind::character, static_cast<int>(ch), {}, 0};
    if (errno == EINTR) continue;
    return TerminalKey{};
  }
}

}  // namespace

bool attach_terminal() {
  curses_problem.clear();
  if (!isatty(STDOUT_FILENO)) return false;
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') return false;
  curses = curses_library(curses_problem);
  if (curses == nullptr) return false;
  set_display(DisplayHooks{show_change, ring_bell, leave_screen, show_pending});
  set_terminal_key_reader(read_terminal_key);
  terminal.attached = true;
  return true;
}

void detach_terminal() {
  set_display(DisplayHooks{});
  set_terminal_key_reader({});
  leave_screen();
  set_screen_release(nullptr);
  if (terminal.screen) {
    curses->delscreen(terminal.screen);
    terminal.screen = nullptr;
  }
  if (terminal.own_input) std::fclose(terminal.input);
  terminal = Terminal{};
}

std::string terminal_unavailable() {
  return curses_problem;
}

bool terminal_active() {
  return terminal.active;
}

bool terminal_attached() {
  return terminal.attached;
}

}  // namespace platform
