#include "transfer/rules/packet_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/ascii.h"
#include "transfer/rules/bundle_filter.h"
#include "transfer/rules/bundle_names.h"

namespace {

std::string upper(std::string text) {
  for (char& c : text) c = platform::ascii_upper(c);
  return text;
}

bool is_hex_packet_name(const std::string& name) {
  if (name.size() != 12 || platform::ascii_lower(name.substr(8)) != ".pkt") return false;
  for (std::size_t i = 0; i < 8; ++i)
    if (std::string_view("0123456789abcdefABCDEF").find(name[i]) == std::string_view::npos)
      return false;
  return true;
}

TEST(PacketNames, LoosePacketsAreAnyNameEndingInPkt) {
  const struct {
    const char* name;
    bool packet;
  } cases[] = {
      {"0000abcd.pkt", true},
      {"0000ABCD.PKT", true},
      {"netmail.Pkt", true},
      {"a long name.pkt", true},
      {".pkt", false},
      {"0000abcd.pk", false},
      {"0000abcd.pkt2", false},
      {"0000abcd.pkt.dt", false},
      {"0000\x1b[2J.pkt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(transfer::is_packet_name(c.name), c.packet);
    // A bundle only with --packets, and then whatever --strict-names says.
    EXPECT_FALSE(transfer::counts_as_bundle(c.name, false));
    EXPECT_EQ(transfer::counts_as_bundle(c.name, true, true), c.packet);
  }
  EXPECT_FALSE(transfer::is_bundle_name("0000abcd.pkt"));  // no weekday's
}

// Its own name, then fresh ones of the tossers' form: derived from the name
// (the same every time, so that a later run looks where an earlier one put
// it), stepped by one, never its own, in the case of its extension.
TEST(PacketNames, FreshNamesAreEightHexDigitsSteppedFromTheNamesHash) {
  const struct {
    const char* name;
    bool upper;
  } cases[] = {
      {"0000abcd.pkt", false}, {"0000ABCD.PKT", true}, {"netmail.Pkt", false}, {"x y.PKT", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> names = transfer::delivery_names(c.name);
    ASSERT_EQ(names.size(), 1 + transfer::kPacketFreshNames);
    EXPECT_EQ(names.front(), c.name);
    EXPECT_EQ(names, transfer::packet_delivery_names(c.name));
    std::set<std::string> distinct;
    for (std::size_t i = 1; i < names.size(); ++i) {
      EXPECT_TRUE(is_hex_packet_name(names[i])) << names[i];
      EXPECT_EQ(names[i] == platform::ascii_lower(names[i]), !c.upper) << names[i];
      EXPECT_NE(platform::ascii_lower(names[i]), platform::ascii_lower(c.name));
      distinct.insert(platform::ascii_lower(names[i]));
      if (i > 1) {
        const unsigned long before = std::stoul(names[i - 1].substr(0, 8), nullptr, 16);
        const unsigned long now = std::stoul(names[i].substr(0, 8), nullptr, 16);
        EXPECT_EQ(now, (before + 1) & 0xFFFFFFFFul);
      }
    }
    EXPECT_EQ(distinct.size(), transfer::kPacketFreshNames);
  }
  // Names differing only in case give way to the same names.
  EXPECT_EQ(platform::ascii_lower(transfer::delivery_names("0000ABCD.PKT")[1]),
            transfer::delivery_names("0000abcd.pkt")[1]);
  EXPECT_NE(transfer::delivery_names("0000abcd.pkt")[1],
            transfer::delivery_names("0000abce.pkt")[1]);
}

// Taken names, whatever their case, step on; all of them are where a move
// cut short may have left the packet.
TEST(PacketNames, FirstFreeNameStepsPastTakenOnes) {
  const std::vector<std::string> names = transfer::delivery_names("0000abcd.pkt");
  transfer::TakenNames taken({"0000abcd.pkt", upper(names[1]), names[2]});
  EXPECT_EQ(transfer::first_free_name(names, taken), names[3]);
  EXPECT_EQ(transfer::taken_names(names, taken),
            (std::vector<std::string>{"0000abcd.pkt", upper(names[1]), names[2]}));
}

// What tells a destination that none of a packet's fresh names can be
// taken, without making them: the numbers of the names of that form, round
// past the last one as the stepping goes.
TEST(PacketNames, TakenFreshNumbersInARowRoundPastTheLast) {
  EXPECT_EQ(transfer::fresh_number("0000ABCD.pkt"), 0xabcdu);
  EXPECT_EQ(transfer::fresh_number("0000abcg.pkt"), std::nullopt);
  EXPECT_EQ(transfer::fresh_number("000abcd.pkt"), std::nullopt);
  EXPECT_EQ(transfer::fresh_number("0000abcd.mo0"), std::nullopt);
  const transfer::TakenNames taken({"FFFFFFFF.PKT", "00000010.pkt", "readme.txt"});
  const struct {
    std::uint32_t first, count;
    bool any;
  } cases[] = {
      {0x10, 1, true},           {0x11, 100, false},       {0x0, 0x10, false},
      {0x0, 0x11, true},         {0xfffffff0, 16, true},   {0xfffffff0, 15, false},
      {0xfffffffe, 3, true},     {0xffffffff, 0x11, true}, {0xffffffff, 1, true},
      {0x20, 0xffffffdf, false}, {0x20, 0xffffffe0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " " + std::to_string(c.count));
    EXPECT_EQ(taken.any_fresh_number(c.first, c.count), c.any);
  }
  EXPECT_FALSE(transfer::TakenNames({"x.pkt"}).any_fresh_number(0, 0xffffffff));
  // The first fresh number is the first fresh name's.
  EXPECT_EQ(transfer::fresh_number(transfer::delivery_names("netmail.pkt")[1]),
            transfer::first_fresh_number("netmail.pkt"));
}

}  // namespace
