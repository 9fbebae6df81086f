// The rules that narrow down or order the bundles a run takes: strict
// names, the settling time, the oldest first.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "test_support.h"
#include "transfer/engine/inbound.h"
#include "transfer/rules/oldest_first.h"
#include "transfer/rules/settle.h"
#include "transfer/rules/strict_names.h"

namespace {

using testing_support::TempDir;
using testing_support::write_file;

// The two letters of the weekday count in either case, as in SaZ and MO0. Each false row breaks
// one part of the shape: the length before the dot, the dot itself, the weekday, the last
// character, or the set of characters allowed.
TEST(StrictBundleNames, EightLettersOrDigitsADotAWeekdayAndOneMore) {
  const struct {
    const char* name;
    bool bundle;
  } cases[] = {
      {"0000abcd.mo0", true},
      {"0000ABCD.MO0", true},
      {"ZZZZZZZZ.SaZ", true},
      {"12345678.su9", true},
      {"abcdefgh.fry", true},
      {"0000abcd.th1", true},
      {"0000abcd.we1", true},
      {"0000abcd.tu1", true},
      {"abc.mo", false},         // the mask's bundle, not a tosser's
      {"0000abcd.mo", false},    // no third character
      {"0000abcd.mo_", false},   // nor one that is no letter or digit
      {"CLIP.MOV", false},       // a short name
      {"0000abc.mo0", false},    // seven
      {"0000abcde.mo0", false},  // nine
      {"0000ab-d.mo0", false},
      {"0000ab d.mo0", false},
      {"0000abcd.mx0", false},  // no weekday
      {"0000abcd.pkt", false},
      {"0000abcd.mo00", false},
      {"0000abcd_mo0", false},
      {"0000abc\xe4.mo0", false},  // letters of ASCII only
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(transfer::is_strict_bundle_name(c.name), c.bundle) << c.name;
}

// Nanoseconds in a second, signed so that times before the epoch and differences below zero can be
// written with it.
constexpr std::int64_t kSecond = 1'000'000'000;

// The age is measured from the change time to the snapshot's own time, and the bound is inclusive:
// 60 s settles, one nanosecond less does not. A change in the future counts as no age at all,
// which only a settling time of 0 accepts.
TEST(Settle, ABundleIsLeftUntilUnchangedForTheWholeTime) {
  // About 1.8e18 ns, well inside the signed 64-bit range. The age of the earliest possible change,
  // about 1.1e19 ns, is not: it fits only an unsigned 64-bit number. That is some 11 billion
  // seconds, more than 60 but far less than the largest settling time.
  const std::int64_t now = 1'800'000'000 * kSecond;
  const struct {
    std::int64_t changed;
    std::uint64_t settle_seconds;
    bool settled;
  } cases[] = {
      {now - 60 * kSecond, 60, true},       // the bound itself is enough
      {now - 60 * kSecond + 1, 60, false},  // a nanosecond short
      {now - 3600 * kSecond, 60, true},
      {now, 60, false},
      {now + 3600 * kSecond, 60, false},  // in the future: just changed
      {now + 3600 * kSecond, 0, true},    // no settling time: every bundle
      {now, 0, true},
      {0, 60, true},             // the epoch
      {-5 * kSecond, 60, true},  // before it
      {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::uint64_t>::max(), false},
      {std::numeric_limits<std::int64_t>::min(), 60, true},
  };
  for (const auto& c : cases) {
    platform::Status status;
    status.kind = platform::EntryKind::regular;
    status.changed_ns = c.changed;
    // Over a day old, so a check that looked at this time instead would call the unsettled cases
    // settled.
    status.modified_ns = now - 100000 * kSecond;  // plays no part
    transfer::InboundSnapshot inbound(now);
    inbound.add("0000abcd.mo0", status);
    // Stops the test here if the entry was not taken, since the next check indexes it.
    ASSERT_EQ(inbound.entries().size(), 1u);
    EXPECT_EQ(inbound.entries()[0].has_settled(c.settle_seconds), c.settled)
        << (now - c.changed) / kSecond << " s ago, settle " << c.settle_seconds;
  }
}

// Parts of a second are dropped: 90 s and 1 ns gives 90, and 999,999,999 ns gives 0.
TEST(Settle, SecondsSinceCountsWholeSecondsAndNothingForTheFuture) {
  const std::int64_t now = 1'800'000'000 * kSecond;
  EXPECT_EQ(transfer::seconds_since(now - 90 * kSecond - 1, now), 90u);
  EXPECT_EQ(transfer::seconds_since(now - kSecond + 1, now), 0u);
  EXPECT_EQ(transfer::seconds_since(now + kSecond, now), 0u);
  // The widest span there is, 2^64 - 1 ns: it just fits an unsigned 64-bit number, while a signed
  // subtraction would overflow.
  EXPECT_EQ(transfer::seconds_since(std::numeric_limits<std::int64_t>::min(),
                                    std::numeric_limits<std::int64_t>::max()),
            std::numeric_limits<std::uint64_t>::max() / kSecond);
}

// A mailer sets the modification time to the sender's: the change time
// still tells that the file has only just arrived.
TEST(Settle, AFreshFileWithAnOldModificationTimeHasNotSettled) {
  TempDir dir;
  write_file(dir / "0000abcd.mo0", "bundle");
  // Moves the modification time 30 days back; doing so leaves the change time at the present.
  std::filesystem::last_write_time(
      dir / "0000abcd.mo0",
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 30));
  platform::File handle;
  ASSERT_EQ(platform::open_directory(dir.path() + "/", &handle), 0);
  platform::Status status;
  ASSERT_EQ(platform::entry_status(handle, "0000abcd.mo0", &status), 0);
  const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  // A day of slack on the 30 shows that the old time really took, without asking for an exact
  // match.
  EXPECT_LT(status.modified_ns, now - 29 * 24 * 3600 * kSecond);
  // Judges the same status from a snapshot taken at a chosen time, so the test need not sleep
  // through the minute.
  const auto settled_by = [&](std::int64_t at) {
    transfer::InboundSnapshot inbound(at);
    inbound.add("0000abcd.mo0", status);
    return inbound.entries().at(0).has_settled(60);
  };
  EXPECT_FALSE(settled_by(now));
  EXPECT_TRUE(settled_by(now + 61 * kSecond));

  platform::File bundle;
  ASSERT_EQ(platform::open_bundle(handle, "0000abcd.mo0", &bundle), 0);
  platform::Status open_status;
  ASSERT_EQ(platform::file_status(bundle, &open_status), 0);
  // The status asked by name and the one asked of the open file must agree on the change time, so
  // that the two can be compared.
  EXPECT_EQ(open_status.changed_ns, status.changed_ns);
}

// Three bundles share the time 300 and fall back to their names, compared byte by byte: 'A' comes
// before 'a', and 'a' before 'd'. The time -50, before the epoch, sorts first, so the comparison
// must be signed.
TEST(OldestFirst, ByModificationTimeThenByName) {
  const auto bundle = [](const char* name, std::int64_t modified) {
    transfer::FoundBundle found;
    found.name = name;
    found.modified_ns = modified;
    return found;
  };
  std::vector<transfer::FoundBundle> bundles = {
      bundle("0000000a.sa0", 300), bundle("0000000b.su0", 500), bundle("0000000c.mo1", 100),
      bundle("0000000d.tu0", 300), bundle("0000000A.tu0", 300), bundle("0000000e.we0", -50),
  };
  transfer::sort_oldest_first(&bundles);
  std::vector<std::string> order;
  for (const auto& found : bundles) order.emplace_back(found.name);
  EXPECT_EQ(order, (std::vector<std::string>{"0000000e.we0", "0000000c.mo1", "0000000A.tu0",
                                             "0000000a.sa0", "0000000d.tu0", "0000000b.su0"}));
}

}  // namespace
