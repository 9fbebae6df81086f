#include "transfer/rules/shell_quote.h"

#include <cstdint>

namespace transfer {
namespace {

// The length of the valid UTF-8 sequence at `text[i]` and whether the
// character it holds is printable; 0 for a byte that starts none.
struct Character {
  std::size_t length = 0;
  bool printable = false;
};

Character character_at(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  std::uint32_t code = 0;
  std::uint32_t least = 0;
  if (lead < 0x80) return {1, lead >= 0x20 && lead < 0x7f};
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2, code = lead & 0x1fu, least = 0x80;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3, code = lead & 0x0fu, least = 0x800;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4, code = lead & 0x07u, least = 0x10000;
  } else {
    return {};
  }
  if (i + length > text.size()) return {};
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xc0u) != 0x80u) return {};
    code = (code << 6) | (byte(i + k) & 0x3fu);
  }
  if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return {};
  // The C1 controls, the line and paragraph separators and the
  // non-characters print nothing a reader could tell apart.
  const bool printable =
      code >= 0xa0 && code != 0x2028 && code != 0x2029 && (code & 0xfffeu) != 0xfffeu;
  return {length, printable};
}

// What one printable ASCII byte asks of the quoting, and whether it means
// nothing inside double quotes either.
struct Need {
  bool quotes = false;
  bool double_quote_safe = false;
};

Need need_of(char c, std::size_t i, std::size_t size) {
  switch (c) {
    case '{':
    case '}':
      if (size != 1) return {};
      return {true, true};
    case '#':
    case '~':
      if (i != 0) return {};
      return {true, true};
    case ' ':
      return {true, true};
    case '!':
    case '"':
    case '$':
    case '&':
    case '(':
    case ')':
    case '*':
    case ';':
    case '<':
    case '=':
    case '>':
    case '[':
    case '\\':
    case '^':
    case '`':
    case '|':
    case '?':
    case '\'':
      return {true, false};
    default:
      return {false, true};
  }
}

char escape_letter(unsigned char c) {
  switch (c) {
    case '\a':
      return 'a';
    case '\b':
      return 'b';
    case '\f':
      return 'f';
    case '\n':
      return 'n';
    case '\r':
      return 'r';
    case '\t':
      return 't';
    case '\v':
      return 'v';
    default:
      return 0;
  }
}

void append_escape(std::string* out, unsigned char c) {
  out->push_back('\\');
  if (const char letter = escape_letter(c)) {
    out->push_back(letter);
    return;
  }
  out->push_back(static_cast<char>('0' + (c >> 6)));
  out->push_back(static_cast<char>('0' + ((c >> 3) & 7)));
  out->push_back(static_cast<char>('0' + (c & 7)));
}

// The character at `text[i]`: an ASCII byte as itself, anything else
// through the decoder (a byte that starts no character is one of its own).
Character next_character(std::string_view text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c >= 0x20 && c < 0x7f) return {1, true};
  Character ch = character_at(text, i);
  if (ch.length == 0) ch = {1, false};
  return ch;
}

// What a name asks of its quoting.
struct Survey {
  bool quote = false;            // quotes are needed at all
  bool single_quote = false;     // it holds a single quote
  bool double_quotes_do = true;  // nothing in it means anything inside double quotes
};

Survey survey(std::string_view name) {
  Survey found;
  for (std::size_t i = 0; i < name.size();) {
    const Character ch = next_character(name, i);
    const char c = name[i];
    i += ch.length;
    if (!ch.printable) {
      found.quote = true;
      found.double_quotes_do = false;
      continue;
    }
    if (ch.length > 1) continue;  // a printable character beyond ASCII
    const Need need = need_of(c, i - 1, name.size());
    if (c == '\'') {
      found.single_quote = true;
    } else if (!need.double_quote_safe) {
      found.double_quotes_do = false;
    }
    found.quote = found.quote || need.quotes;
  }
  return found;
}

// `name` in single quotes, each unprintable run as $'...' between them.
std::string single_quoted(std::string_view name) {
  std::string out = "'";
  bool in_escape = false;  // inside a $'...' run
  for (std::size_t i = 0; i < name.size();) {
    const Character ch = next_character(name, i);
    if (!ch.printable) {
      if (!in_escape) out += "'$'";
      in_escape = true;
      for (std::size_t k = 0; k < ch.length; ++k)
        append_escape(&out, static_cast<unsigned char>(name[i + k]));
    } else if (name[i] == '\'') {
      out += "'\\''";
      in_escape = false;
    } else {
      if (in_escape) out += "''";
      in_escape = false;
      out.append(name.substr(i, ch.length));
    }
    i += ch.length;
  }
  out.push_back('\'');
  return out;
}

}  // namespace

std::string shell_quoted(std::string_view name) {
  if (name.empty()) return "''";
  const Survey found = survey(name);
  if (!found.quote) return std::string(name);
  if (found.single_quote && found.double_quotes_do) return '"' + std::string(name) + '"';
  return single_quoted(name);
}

}  // namespace transfer
