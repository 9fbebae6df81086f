#include "transfer/rules/bundle_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ascii.h"

namespace {

// The last characters of the names after the bundle's own, in order.
std::string steps_after_own(const std::vector<std::string>& names) {
  std::string steps;
  for (std::size_t i = 1; i < names.size(); ++i) steps += names[i].back();
  return steps;
}

TEST(DeliveryNames, StepTheExtensionsLastCharacterRoundFromItsOwn) {
  const struct {
    const char* name;
    const char* stem;   // every name after the own one begins so
    const char* steps;  // and ends in these, in order
  } cases[] = {
      {"0000abcd.mo5", "0000abcd.mo", "6789abcdefghijklmnopqrstuvwxyz01234"},
      {"0000abcd.moz", "0000abcd.mo", "0123456789abcdefghijklmnopqrstuvwxy"},
      {"0000abcd.mo9", "0000abcd.mo", "abcdefghijklmnopqrstuvwxyz012345678"},
      {"0000abcd.mo0", "0000abcd.mo", "123456789abcdefghijklmnopqrstuvwxyz"},
      // The letters take the weekday's case, lower case when it is mixed.
      {"0000ABCD.MO5", "0000ABCD.MO", "6789ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"},
      {"0000abcd.Mo5", "0000abcd.Mo", "6789abcdefghijklmnopqrstuvwxyz01234"},
      {"0000abcd.mO5", "0000abcd.mO", "6789abcdefghijklmnopqrstuvwxyz01234"},
      // The own character counts whatever its case.
      {"0000abcd.moB", "0000abcd.mo", "cdefghijklmnopqrstuvwxyz0123456789a"},
      {"0000ABCD.SUb", "0000ABCD.SU", "CDEFGHIJKLMNOPQRSTUVWXYZ0123456789A"},
      // No third character, or one that is no letter or digit: all from 0.
      {"0000abcd.we", "0000abcd.we", "0123456789abcdefghijklmnopqrstuvwxyz"},
      {"0000ABCD.FR", "0000ABCD.FR", "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
      {"0000abcd.th_", "0000abcd.th", "0123456789abcdefghijklmnopqrstuvwxyz"},
      {"0000abcd.sa-", "0000abcd.sa", "0123456789abcdefghijklmnopqrstuvwxyz"},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> names = transfer::delivery_names(c.name);
    ASSERT_FALSE(names.empty()) << c.name;
    EXPECT_EQ(names.front(), c.name);
    EXPECT_EQ(steps_after_own(names), c.steps) << c.name;
    std::set<std::string> distinct;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) {
        EXPECT_EQ(names[i].substr(0, names[i].size() - 1), c.stem) << names[i];
      }
      distinct.insert(platform::ascii_lower(names[i]));
    }
    EXPECT_EQ(distinct.size(), names.size()) << c.name << ": a name comes twice";
  }
}

TEST(DeliveryNames, ANameThatIsNoBundlesHasOnlyItself) {
  for (const char* name : {"CLIP.TXT", "readme", "abc.s1", "0000abcd.mo\x01"})
    EXPECT_EQ(transfer::delivery_names(name), std::vector<std::string>{name}) << name;
}

TEST(TakenNames, AnyEntryOfTheSameNameInAnyCaseTakesIt) {
  const transfer::TakenNames listing({"0000ABCD.MO0", "0000abcd.Mo1", "toss!.now"});
  EXPECT_TRUE(listing.taken("0000abcd.mo0"));
  EXPECT_TRUE(listing.taken("0000ABCD.MO1"));
  EXPECT_TRUE(listing.taken("TOSS!.NOW"));
  EXPECT_FALSE(listing.taken("0000abcd.mo2"));
  EXPECT_FALSE(listing.taken("0000abcd.mo"));  // no prefix match
  EXPECT_FALSE(transfer::TakenNames().taken("0000abcd.mo0"));
  // Held only as spelled: a listing read again adds a name in another case.
  EXPECT_TRUE(listing.holds("0000abcd.Mo1"));
  EXPECT_FALSE(listing.holds("0000abcd.mo1"));
  EXPECT_FALSE(transfer::TakenNames().holds("0000abcd.mo0"));
}

// Names kept as places in a lent text answer as names of their own do,
// whatever is added to that text afterwards; a view that is only part of a
// lent name is a name of its own.
TEST(TakenNames, NamesKeptInALentTextAnswerAsTheirOwn) {
  auto lent =
      std::make_shared<std::string>(std::string("0000abcd.mo0\0"
                                                "0000ABCD.TU1\0",
                                                26));
  transfer::TakenNames names({"other.we0"});
  names.lend(lent);
  names.expect(3000);
  names.add(std::string_view(lent->data(), 12));       // 0000abcd.mo0, in place
  names.add(std::string_view(lent->data() + 13, 12));  // 0000ABCD.TU1, in place
  names.add(std::string_view(lent->data(), 11));       // 0000abcd.mo: copied
  names.add("0000abcd.mo1");
  // The lent text grows (and moves) as the reading goes on.
  for (int i = 0; i < 2000; ++i) lent->append("0000abcd.th").push_back('\0');
  for (int i = 0; i < 2000; ++i) names.add("x" + std::to_string(i) + ".fr0");
  EXPECT_EQ(names.size(), 2005u);
  for (const char* name :
       {"0000ABCD.MO0", "0000abcd.tu1", "0000abcd.mo", "0000ABCD.MO1", "other.we0", "x1999.fr0"})
    EXPECT_TRUE(names.taken(name)) << name;
  EXPECT_FALSE(names.taken("0000abcd.mo2"));
  EXPECT_TRUE(names.holds("0000ABCD.TU1"));
  EXPECT_FALSE(names.holds("0000abcd.tu1"));
  std::vector<std::string_view> near = names.near("0000abcd.mo9");
  std::sort(near.begin(), near.end());
  EXPECT_EQ(near, (std::vector<std::string_view>{"0000abcd.mo", "0000abcd.mo0", "0000abcd.mo1"}));
  EXPECT_EQ(transfer::first_free_name(transfer::delivery_names("0000abcd.mo0"), names),
            "0000abcd.mo2");
}

TEST(FirstFreeName, SkipsTheTakenNamesAndGivesUpWhenAllAre) {
  EXPECT_EQ(transfer::first_free_name(transfer::delivery_names("0000abcd.mo5"),
                                      transfer::TakenNames({"other.mo5"})),
            "0000abcd.mo5");
  EXPECT_EQ(transfer::first_free_name(transfer::delivery_names("0000abcd.mo5"),
                                      transfer::TakenNames({"0000ABCD.MO5", "0000abcd.mo6"})),
            "0000abcd.mo7");
  // Taken from its own on to the end: the count wraps round to 0.
  std::vector<std::string> listing;
  for (char c = '5'; c <= '9'; ++c) listing.push_back(std::string("0000abcd.mo") + c);
  for (char c = 'a'; c <= 'z'; ++c) listing.push_back(std::string("0000abcd.mo") + c);
  EXPECT_EQ(transfer::first_free_name(transfer::delivery_names("0000abcd.mo5"),
                                      transfer::TakenNames(listing)),
            "0000abcd.mo0");

  listing = transfer::delivery_names("0000abcd.mo5");
  EXPECT_EQ(transfer::first_free_name(transfer::delivery_names("0000abcd.mo5"),
                                      transfer::TakenNames(listing)),
            std::nullopt);
  EXPECT_EQ(transfer::first_free_name(transfer::delivery_names("0000ABCD.MO5"),
                                      transfer::TakenNames(listing)),
            std::nullopt);
}

}  // namespace
