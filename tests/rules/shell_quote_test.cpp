/*
 * Compares shell_quoted with the exact text expected for each name, so another quoting fails even
 * where a shell would read both alike.
 */
#include "transfer/rules/shell_quote.h"

#include <gtest/gtest.h>

#include <string>

namespace transfer {
namespace {

struct QuoteCase {
  std::string name;
  std::string quoted;
};

// Each as `ls --quoting-style=shell-escape` prints it in a UTF-8 locale.
TEST(ShellQuoted, QuotesAsTheShellReadsItBack) {
  // Position matters: # and ~ call for quotes at the start of a name but not at its end. A lone
  // apostrophe switches to double quotes, unless a $ is there too. Escapes are octal: 0xff is 3 *
  // 64 + 7 * 8 + 7, hence 377.
  const QuoteCase cases[] = {
      {"00ff1234.mo0", "00ff1234.mo0"},
      {"a,b:c@d%e+f-g_h]i", "a,b:c@d%e+f-g_h]i"},
      {"x 1 2.mo0", "'x 1 2.mo0'"},
      {"a\nb.mo0", "'a'$'\\n''b.mo0'"},
      {"a\tb", "'a'$'\\t''b'"},
      {"\x7f", "''$'\\177'"},
      {"\xff.mo0", "''$'\\377''.mo0'"},
      {"\xd0", "''$'\\320'"},               // a sequence cut short
      {"\xc2\x85x", "''$'\\302\\205''x'"},  // a C1 control
      {"\xd0\xb6"
       "00009.mo0",
       "\xd0\xb6"
       "00009.mo0"},
      {"it's.mo0", "\"it's.mo0\""},
      {"x '", "\"x '\""},
      {"it's a$b", "'it'\\''s a$b'"},
      {"a?b", "'a?b'"},
      {"a\\b", "'a\\b'"},
      {"a=b", "'a=b'"},
      {"!x", "'!x'"},
      {"#a", "'#a'"},
      {"a#", "a#"},
      {"~a", "'~a'"},
      {"a~", "a~"},
      {"{", "'{'"},
      {"a{", "a{"},
      {"-x", "-x"},
  };
  for (const QuoteCase& c : cases) EXPECT_EQ(shell_quoted(c.name), c.quoted) << c.name;
}

}  // namespace
}  // namespace transfer
