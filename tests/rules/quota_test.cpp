// The quota rule of the selection, alone.
#include "transfer/rules/quota.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// The quota rule alone: (running total, limit, same drive, destination free,
// first bundle) -> taken.
struct RuleCase {
  std::uint64_t total;
  std::uint32_t limit;
  bool same_drive;
  std::uint64_t dest_free;
  bool first;
  bool taken;
};

TEST(QuotaRule, Table) {
  const RuleCase cases[] = {
      {600, 700, true, 0, false, true},         // within the limit
      {700, 700, true, 0, false, true},         // the limit is inclusive
      {701, 700, true, 0, false, false},        // past it
      {5000, 1000, true, 0, true, true},        // the first bundle always goes
      {5000, 0, false, 0, true, true},          // whatever the free space
      {0, 0, true, 0, false, true},             // empty bundles under a zero limit
      {200, 10000, false, 5000, false, false},  // across: the limit must fit the free space
      {200, 10000, false, 10000, false, true},  // inclusive too
      {200, 10000, false, 10001, false, true},
      {200, 10000, true, 5000, false, true},  // one filesystem: free space plays no part
      {std::uint64_t{1} << 33, 4294967295u, true, 0, false, false},  // totals past 32 bits
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "total " << c.total << " limit " << c.limit << " same " << c.same_drive
                 << " free " << c.dest_free << " first " << c.first);
    EXPECT_EQ(transfer::judge_bundle(c.total, c.limit, c.same_drive, c.dest_free, c.first) ==
                  transfer::Verdict::take,
              c.taken);
  }
}

}  // namespace
