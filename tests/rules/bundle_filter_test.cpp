// Which names are bundles.
#include "transfer/rules/bundle_filter.h"

#include <gtest/gtest.h>

#include <string>

#include "transfer/rules/wildcard.h"

namespace {

// Which weekday a name is a bundle of: the mask its extension names, and no
// control character anywhere (names come from remote systems).
TEST(BundleName, WeekdayOfTheMaskThatMatches) {
  const std::pair<std::string, int> cases[] = {
      {"00FF1234.SU0", 0},      {"abc.su", 0},       {"x.Mo0", 1},      {"a.b.SA1", 6},
      {"ABC.S1", -1},           {"ABC.MOND", -1},    {"no_dot", -1},    {"x.m", -1},
      {"NINECHARS.TU0", -1},    {"abc.xx0", -1},     {"ab\n.mo0", -1},  {"ab.mo\r", -1},
      {"\x1b]0;x\x07.th0", -1}, {"del\x7f.fr0", -1}, {"tab\t.we0", -1}, {"high\xe9.we0", 3},
  };
  for (const auto& [name, day] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(transfer::day_of_bundle(name), day);
    // The shortcut agrees with asking every mask.
    bool any = false;
    for (const char* mask : transfer::day_masks) any |= transfer::matches_wildcard(mask, name);
    const bool control = name.find_first_of(std::string("\x01\x07\t\n\r\x1b\x7f", 7)) != name.npos;
    EXPECT_EQ(day >= 0, any && !control);
  }
}

}  // namespace

namespace {

// Names that would not show as they are: a direction control reorders the
// text around it in the log and on the screen, a C1 control (or its raw byte
// where the name is no UTF-8) is obeyed by an 8-bit terminal. Other
// characters, in UTF-8 or in an 8-bit character set, are fine.
TEST(BundleName, TextThatHidesItselfIsNoBundle) {
  const std::pair<std::string, bool> cases[] = {
      {"a\u202eb.su0", false},  // right-to-left override
      {"a\u202ab.su0", false},  // left-to-right embedding, first of the range
      {"a\u202db.su0", false},  // left-to-right override
      {"a\u200eb.su0", false},  // left-to-right mark
      {"a\u200fb.su0", false},  // right-to-left mark
      {"a\u061cb.su0", false},  // Arabic letter mark
      {"a\u2066b.su0", false},  // left-to-right isolate
      {"a\u2069b.su0", false},  // pop directional isolate
      {"a\u0085b.su0", false},  // next line, a C1 control in UTF-8
      {"a\u009bb.su0", false},  // control sequence introducer in UTF-8
      {"a\x9b"
       "b.su0",
       false},  // the same as a raw byte
      {"a\x80"
       "b.su0",
       false},  // the first raw C1 byte
      {"a\x9f"
       "b.su0",
       false},  // the last
      {"a\xc2"
       ".su0",
       true},                  // a lead byte without its second: a byte of another set
      {"a\u00e9b.su0", true},  // é in UTF-8: its second byte is 0xA9
      {"a\u2010b.su0", true},  // a hyphen, beside the marks
      {"a\u202fb.su0", true},  // narrow no-break space, just past the overrides
      {"a\u2065b.su0", true},  // just before the isolates
      {"a\u00a0b.su0", true},  // no-break space, just past the C1 controls
      {"a\xa0"
       "b.su0",
       true},  // a raw high byte outside C1 (CP437 á)
      {"a\xe2\x80"
       ".su0",
       false},  // a cut-short sequence: its 0x80 is a raw C1 byte
  };
  for (const auto& [name, bundle] : cases) {
    SCOPED_TRACE(::testing::PrintToString(name));
    EXPECT_EQ(transfer::is_bundle_name(name), bundle);
  }
}

}  // namespace
