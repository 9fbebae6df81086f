// The decisions of a run on an inbound held in memory, carried out by an
// executor that only notes them: the rules, the quota and the executor's
// feedback, with no directory in sight.
#include "transfer/engine/planner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "transfer/engine/inbound.h"
#include "transfer/engine/selection.h"

namespace {

using Lines = std::vector<std::string>;
constexpr std::int64_t kSecond = 1'000'000'000;
// A fixed clock of 10^15 ns: it fits 64 bits, and the bundles' ages do not depend on when the test
// runs.
constexpr std::int64_t kNow = 1'000'000 * kSecond;

// Moves whatever it is given; skips at the move or at the commit the
// bundles named so; completes the cut-short moves named so.
struct NotingExecutor : transfer::Executor, transfer::Events {
  std::set<std::string> skip_at_move, skip_at_commit, waiting;
  // Name and size of each bundle accepted by move(). They become lines only in commit(), so the
  // lines show when a batch was committed relative to the other decisions.
  std::vector<std::pair<std::string, std::uint64_t>> taken;  // not yet committed
  Lines lines;

  // Anything not in `waiting` answers no_bundle and leaves `*size` alone. A waiting one reports
  // 100 bytes whatever the snapshot says, so a case that uses it should list the bundle with that
  // size.
  transfer::BundleOutcome resume(const std::string& name, std::uint64_t* size) override {
    if (!waiting.contains(name)) return transfer::BundleOutcome{transfer::Fate::no_bundle};
    *size = 100;
    // Noted at once, not through `taken`: a completed move waits for no commit.
    lines.push_back("resume " + name);
    return {};
  }
  transfer::BundleOutcome move(const std::string& name, const platform::Status& found) override {
    // No line is written for a skip here or in commit(). It appears only if the run reports it
    // through skipped().
    if (skip_at_move.contains(name))
      return transfer::BundleOutcome{transfer::Skip{name, found.size, {}, {}}};
    taken.emplace_back(name, found.size);
    return {};
  }
  transfer::Outcome commit(std::vector<transfer::Skip>* skipped) override {
    for (const auto& [name, size] : taken) {
      if (skip_at_commit.contains(name))
        skipped->push_back(transfer::Skip{name, size, {}, {}});
      else
        lines.push_back("move " + name);
    }
    // Without this a second commit in the same run would note the first batch again.
    taken.clear();
    return std::nullopt;
  }
  void kept(const std::string& name, std::uint64_t, transfer::Verdict why) override {
    // The verdict is written as its number; keep() below must spell the line the same way.
    lines.push_back("keep " + name + " " + std::to_string(static_cast<int>(why)));
  }
  void skipped(const transfer::Skip& skip) override { lines.push_back("skip " + skip.name); }
};

struct Bundle {
  const char* name;
  std::uint64_t size;
  // An hour old by default, well past the 60 seconds of the settle rule, so only a case that sets
  // its own time can be held back by it.
  std::int64_t changed_ns = kNow - 3600 * kSecond;
};

transfer::InboundSnapshot inbound_of(const std::vector<Bundle>& bundles) {
  transfer::InboundSnapshot inbound(kNow);
  for (const Bundle& bundle : bundles) {
    platform::Status status;
    status.kind = platform::EntryKind::regular;
    status.size = bundle.size;
    // Both times are set alike, so the result does not depend on which one is read.
    status.changed_ns = status.modified_ns = bundle.changed_ns;
    // The order of adding gives the indexes that Planner::order() returns.
    inbound.add(bundle.name, status);
  }
  return inbound;
}

std::string keep(const char* name, transfer::Verdict why) {
  return std::string("keep ") + name + " " + std::to_string(static_cast<int>(why));
}

struct PlanCase {
  const char* what;
  std::vector<Bundle> bundles;  // in the directory's order
  transfer::QuotaBounds bounds;
  // Held by value: each case starts with its own empty lines and batch.
  NotingExecutor executor;
  transfer::SelectionRules rules;
  Lines expected;
  // Includes bundles kept for the limit or the room, but not those skipped, settling or refused by
  // strict names.
  std::uint64_t running_total;
};

TEST(Planner, DecidesByTheRulesAndTheFeedback) {
  using transfer::Verdict;
  transfer::SelectionRules settle;
  settle.settle_seconds = 60;
  settle.now_ns = kNow;
  transfer::SelectionRules strict;
  strict.strict_names = true;
  NotingExecutor plain;
  NotingExecutor skips_first_at_commit;
  skips_first_at_commit.skip_at_commit = {"0000000a.su0"};
  NotingExecutor skips_first_at_move;
  skips_first_at_move.skip_at_move = {"0000000a.su0"};
  NotingExecutor one_waits;
  one_waits.waiting = {"0000000c.tu0"};
  // Bounds are the limit, whether both directories share a filesystem, and the free room. In the
  // first case 300 + 300 fits 700 and the third makes 900, which is kept yet counted. In the skip
  // at the commit, 600 + 800 exceeds 700, but the commit drops the 600, and the 800 then passes as
  // the first bundle although it is over the limit.
  PlanCase cases[] = {
      {"weekdays in order, the quota cut",
       {{"0000000c.tu0", 300}, {"0000000a.su0", 300}, {"0000000b.mo0", 300}},
       {700, true, 0},
       plain,
       {},
       {"move 0000000a.su0", "move 0000000b.mo0", keep("0000000c.tu0", Verdict::over_limit)},
       900},
      {"the first bundle over the limit",
       {{"0000000a.su0", 5000}, {"0000000b.mo0", 10}},
       {1000, true, 0},
       plain,
       {},
       {"move 0000000a.su0", keep("0000000b.mo0", Verdict::over_limit)},
       5010},
      {"a skip at the commit frees the share and the first-bundle rule",
       {{"0000000a.su0", 600}, {"0000000b.mo0", 800}},
       {700, true, 0},
       skips_first_at_commit,
       {},
       {"skip 0000000a.su0", "move 0000000b.mo0"},
       800},
      {"a skip at the move does the same",
       {{"0000000a.su0", 600}, {"0000000b.mo0", 800}},
       {700, true, 0},
       skips_first_at_move,
       {},
       {"skip 0000000a.su0", "move 0000000b.mo0"},
       800},
      {"across filesystems the limit must fit the room",
       {{"0000000a.su0", 10}, {"0000000b.mo0", 10}},
       {1000, false, 999},
       plain,
       {},
       {"move 0000000a.su0", keep("0000000b.mo0", Verdict::no_room)},
       20},
      {"a bundle still settling is not counted",
       {{"0000000a.su0", 10, kNow - 5 * kSecond}, {"0000000b.mo0", 10}},
       {10, true, 0},
       plain,
       settle,
       {keep("0000000a.su0", Verdict::settle), "move 0000000b.mo0"},
       10},
      {"strict names",
       {{"abc.mo", 10}, {"0000ABCD.MO0", 10}},
       {100, true, 0},
       plain,
       strict,
       {keep("abc.mo", Verdict::strict), "move 0000ABCD.MO0"},
       10},
      {"a move cut short is completed first and counts",
       {{"0000000a.su0", 50}, {"0000000c.tu0", 100}},
       {100, true, 0},
       one_waits,
       {},
       {"resume 0000000c.tu0", keep("0000000a.su0", Verdict::over_limit)},
       150},
  };
  for (PlanCase& c : cases) {
    SCOPED_TRACE(c.what);
    const transfer::InboundSnapshot inbound = inbound_of(c.bundles);
    const transfer::SelectionResult result =
        transfer::carry_out(inbound, c.bounds, c.executor, c.executor, c.rules);
    EXPECT_FALSE(result.failure);
    EXPECT_EQ(c.executor.lines, c.expected);
    EXPECT_EQ(result.running_total, c.running_total);
  }
}

TEST(Planner, OldestFirstWhateverTheWeekday) {
  const transfer::InboundSnapshot inbound =
      inbound_of({{"0000000a.su0", 1, 300}, {"0000000b.sa0", 1, 100}, {"0000000c.mo0", 1, 200}});
  transfer::SelectionRules rules;
  rules.oldest_first = true;
  const transfer::Planner planner(inbound, {100, true, 0}, rules);
  // Times 300, 100 and 200 put index 1 first, then 2, then 0.
  EXPECT_EQ(planner.order(), (std::vector<std::uint32_t>{1, 2, 0}));
  rules.oldest_first = false;
  // By weekday, Sunday, Monday, Saturday: the oldest bundle, index 1, now comes last.
  EXPECT_EQ(transfer::Planner(inbound, {100, true, 0}, rules).order(),
            (std::vector<std::uint32_t>{0, 2, 1}));
}

}  // namespace
