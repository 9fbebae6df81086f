// Faults the fuzzers found, kept as plain cases.
#include <gtest/gtest.h>

#include "transfer/rules/wildcard.h"

namespace {

// The matcher padded pattern parts with blanks and took a blank to mean "no
// character here": a blank in a pattern then matched a missing character and
// never a blank in the name.
TEST(FuzzFindings, BlankInAPatternIsAnOrdinaryCharacter) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"?????? ", "F", false},  // as found
      {"AB .TXT", "AB.TXT", false}, {"A.M ", "A.M", false},   {"A B.*", "A B.TXT", true},
      {"A B.*", "A_B.TXT", false},  {"*.mo ", "x.mo ", true}, {"A .MO?", "a .mo0", true},
      {"?????? ", "?????? ", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(transfer::matches_wildcard(c.pattern, c.name), c.matches)
        << "pattern \"" << c.pattern << "\" name \"" << c.name << "\"";
}

}  // namespace
