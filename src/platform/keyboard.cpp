#include "platform/keyboard.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "platform/cp437.h"
#include "platform/terminal.h"

// Last: only for the key codes, and its macros would clash with other names.
#include <curses.h>

namespace platform {
namespace {

std::function<int()>& key_source() {
  static std::function<int()> source;
  return source;
}

// The PC's scan code of the key that types each ASCII character (US layout);
// a control character is its letter's key with Ctrl.
constexpr std::array<std::uint8_t, 128> kScanOfAscii = {
    // 0x00 - 0x1F: Ctrl-2, Ctrl-A ... Ctrl-Z (Backspace, Tab, Ctrl-Enter, Enter), Esc,
    // Ctrl-\, Ctrl-], Ctrl-6, Ctrl-minus
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x0E, 0x0F, 0x1C, 0x25, 0x26, 0x1C, 0x31, 0x18,
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x01, 0x2B, 0x1B, 0x07, 0x0C,
    // space ! " # $ % & ' ( ) * + , - . /
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,
    // 0 - 9 : ; < = > ? @
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,
    0x03,
    // A - Z
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19,
    0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
    // [ \ ] ^ _ `
    0x1A, 0x2B, 0x1B, 0x07, 0x0C, 0x29,
    // a - z
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19,
    0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
    // { | } ~ DEL
    0x1A, 0x2B, 0x1B, 0x29, 0x0E};

constexpr int kBackspace = 0x0E08;

int key(int scan_code, int character) {
  return (scan_code << 8) | character;
}

int key_of_byte(std::uint8_t byte) {
  // Terminals send DEL for the Backspace key.
  if (byte == 0x7F) return kBackspace;
  if (byte >= 0x80) return key(0, byte);
  return key(kScanOfAscii[byte], byte);
}

// A character typed on the terminal: its code page 437 byte, or no character
// when the console cannot show it.
int key_of_character(int code_point) {
  if (code_point >= 0 && code_point < 0x80)
    return key_of_byte(static_cast<std::uint8_t>(code_point));
  for (int byte = 0x80; byte <= 0xFF; ++byte)
    if (cp437_to_unicode(static_cast<std::uint8_t>(byte)) == static_cast<char32_t>(code_point))
      return key(0, byte);
  return 0;
}

struct NamedKey {
  int curses_code;
  int scan_code;
};

// Shifted keys count as the keys themselves, as on the PC's keypad.
constexpr NamedKey kNamedKeys[] = {
    {KEY_F(11), 0x85}, {KEY_F(12), 0x86}, {KEY_F(23), 0x87}, {KEY_F(24), 0x88},
    {KEY_UP, 0x48},    {KEY_SR, 0x48},    {KEY_DOWN, 0x50},  {KEY_SF, 0x50},
    {KEY_LEFT, 0x4B},  {KEY_SLEFT, 0x4B}, {KEY_RIGHT, 0x4D}, {KEY_SRIGHT, 0x4D},
    {KEY_HOME, 0x47},  {KEY_SHOME, 0x47}, {KEY_A1, 0x47},    {KEY_END, 0x4F},
    {KEY_SEND, 0x4F},  {KEY_C1, 0x4F},    {KEY_PPAGE, 0x49}, {KEY_SPREVIOUS, 0x49},
    {KEY_A3, 0x49},    {KEY_NPAGE, 0x51}, {KEY_SNEXT, 0x51}, {KEY_C3, 0x51},
    {KEY_B2, 0x4C},    {KEY_IC, 0x52},    {KEY_SIC, 0x52},   {KEY_DC, 0x53},
    {KEY_SDC, 0x53},   {KEY_BTAB, 0x0F},
};

int key_of_named(int code) {
  if (code >= KEY_F(1) && code <= KEY_F(10)) return key(0x3B + code - KEY_F(1), 0);
  // Curses counts Shift-F1 as F13.
  if (code >= KEY_F(13) && code <= KEY_F(22)) return key(0x54 + code - KEY_F(13), 0);
  // These two have a character.
  if (code == KEY_BACKSPACE) return kBackspace;
  if (code == KEY_ENTER) return key(0x1C, '\r');
  for (const NamedKey& named : kNamedKeys)
    if (named.curses_code == code) return key(named.scan_code, 0);
  return 0;  // a key the PC has no code for
}

int read_standard_input() {
  for (;;) {
    std::uint8_t byte = 0;
    const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
    if (got == 1) return key_of_byte(byte);
    if (got < 0 && errno == EINTR) continue;
    return kEndOfInput;  // end of the input, or it cannot be read
  }
}

}  // namespace

int bioskey(int cmd) {
  if (cmd != 0) return 0;
  if (key_source()) return key_source()();
  if (const std::optional<TerminalKey> pressed = read_terminal_key()) {
    switch (pressed->kind) {
      case TerminalKey::Kind::character:
        return key_of_character(pressed->code);
      case TerminalKey::Kind::named:
        return key_of_named(pressed->code);
      case TerminalKey::Kind::ended:
        return kEndOfInput;
    }
  }
  return read_standard_input();
}

void set_key_source(std::function<int()> source) {
  key_source() = std::move(source);
}

void reset_key_source() {
  key_source() = nullptr;
}

}  // namespace platform
