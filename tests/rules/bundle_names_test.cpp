#include "transfer/rules/bundle_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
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
