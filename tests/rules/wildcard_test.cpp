#include "transfer/rules/wildcard.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  const char* pattern;
  const char* name;
  bool matches;
};

class WildcardTest : public ::testing::TestWithParam<Case> {};

TEST_P(WildcardTest, Matches) {
  const Case& c = GetParam();
  EXPECT_EQ(transfer::matches_wildcard(c.pattern, c.name), c.matches)
      << "pattern " << c.pattern << " name " << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    DayMasks, WildcardTest,
    ::testing::Values(
        // The extension begins with the two letters, then one character or none.
        Case{"*.su*", "ABC.SU", true}, Case{"*.su*", "00FF1234.SU0", true},
        Case{"*.su*", "00FF1234.SUA", true}, Case{"*.su*", "ABC.S1", false},
        Case{"*.su*", "ABC.S", false}, Case{"*.mo*", "ABC.MOND", false},
        Case{"*.mo*", "ABC.XMO", false}, Case{"*.mo*", "ABC.SU0", false},
        // Case plays no part, on either side.
        Case{"*.mo*", "00ff1234.mo0", true}, Case{"*.MO*", "00ff1234.mo0", true},
        Case{"*.mo*", "00Ff1234.mO1", true},
        // No extension, or an empty one after a trailing dot.
        Case{"*.mo*", "MO", false}, Case{"*.mo*", "ABCMO0", false}, Case{"*.mo*", "ABC.", false},
        // Several dots: the last one starts the extension.
        Case{"*.mo*", "a.b.mo0", true}, Case{"*.mo*", "a.mo0.txt", false},
        Case{"*.mo*", "ab.mo.mo", true},
        // Beyond 8.3: the name part holds at most 8 characters and the
        // extension at most 3, as in the mask's fields.
        Case{"*.mo*", "12345678.mo0", true}, Case{"*.mo*", "123456789.mo0", false},
        Case{"*.mo*", "a.mo01", false}));

INSTANTIATE_TEST_SUITE_P(QuestionMarks, WildcardTest,
                         ::testing::Values(
                             // ? takes one character, or none at the end of its part ...
                             Case{"AB?.S?", "ABC.SU", true}, Case{"AB?.S?", "AB.S", true},
                             Case{"AB??.TXT", "AB.TXT", true}, Case{"AB?.S?", "ABCD.SU", false},
                             // ... but never none in the middle of a part.
                             Case{"A?C.TXT", "AC.TXT", false}, Case{"A?C.TXT", "ABC.TXT", true},
                             Case{"?.?", "A.B", true}, Case{"?.?", "AB.B", false},
                             // A literal character must be there.
                             Case{"ABC.TX?", "ABC.T", false}));

INSTANTIATE_TEST_SUITE_P(Stars, WildcardTest,
                         ::testing::Values(
                             // * fills the rest of its part and nothing beyond it.
                             Case{"A*.TXT", "A.TXT", true}, Case{"A*.TXT", "ABCDEFGH.TXT", true},
                             Case{"A*.TXT", "BA.TXT", false}, Case{"A*X.TXT", "AQQQ.TXT", true},
                             Case{"*.*", "README", true}, Case{"*.*", "A.B", true},
                             // A mask without a dot asks for an empty extension.
                             Case{"*", "README", true}, Case{"*", "A.B", false}));

TEST(WildcardEmptyName, NeverMatches) {
  EXPECT_FALSE(transfer::matches_wildcard("*.*", ""));
}

}  // namespace
