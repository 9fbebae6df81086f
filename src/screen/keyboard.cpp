#include "screen/keyboard.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "screen/cp437.h"

namespace platform {
namespace {

std::function<int()>& key_source() {
  static std::function<int()> source;
  return source;
}

TerminalKeyReader& terminal_reader() {
  static TerminalKeyReader reader;
  return reader;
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
  const std::uint8_t byte = cp437_of_unicode(static_cast<char32_t>(code_point));
  return byte != 0 ? key(0, byte) : 0;
}

// The PC's scan codes of the keys that type no character.
int key_of_named(const TerminalKey& pressed) {
  switch (pressed.named) {
    case NamedKey::function:
      if (pressed.number >= 1 && pressed.number <= 10) return key(0x3A + pressed.number, 0);
      if (pressed.number == 11 || pressed.number == 12) return key(0x7A + pressed.number, 0);
      return 0;
    case NamedKey::shifted_function:
      if (pressed.number >= 1 && pressed.number <= 10) return key(0x53 + pressed.number, 0);
      if (pressed.number == 11 || pressed.number == 12) return key(0x7C + pressed.number, 0);
      return 0;
    case NamedKey::up:
      return key(0x48, 0);
    case NamedKey::down:
      return key(0x50, 0);
    case NamedKey::left:
      return key(0x4B, 0);
    case NamedKey::right:
      return key(0x4D, 0);
    case NamedKey::home:
      return key(0x47, 0);
    case NamedKey::end:
      return key(0x4F, 0);
    case NamedKey::page_up:
      return key(0x49, 0);
    case NamedKey::page_down:
      return key(0x51, 0);
    case NamedKey::centre:
      return key(0x4C, 0);
    case NamedKey::insert:
      return key(0x52, 0);
    case NamedKey::delete_key:
      return key(0x53, 0);
    case NamedKey::shift_tab:
      return key(0x0F, 0);
    // These two have a character.
    case NamedKey::backspace:
      return kBackspace;
    case NamedKey::enter:
      return key(0x1C, '\r');
    case NamedKey::other:
      return 0;
  }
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
  const std::optional<TerminalKey> pressed =
      terminal_reader() ? terminal_reader()() : std::optional<TerminalKey>();
  if (pressed) {
    switch (pressed->kind) {
      case TerminalKey::Kind::character:
        return key_of_character(pressed->code);
      case TerminalKey::Kind::named:
        return key_of_named(*pressed);
      case TerminalKey::Kind::ended:
        return kEndOfInput;
      case TerminalKey::Kind::pc:
        return pressed->code;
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

void set_terminal_key_reader(TerminalKeyReader reader) {
  terminal_reader() = std::move(reader);
}

}  // namespace platform
