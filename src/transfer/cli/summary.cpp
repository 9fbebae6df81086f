/*
 * Counts why files stayed behind and words the totals as one line. count_kept takes one verdict at
 * a time while the run goes on; summary_line only reads the tally, so it belongs after the last
 * event.
 */
#include "transfer/cli/summary.h"

#include <utility>
#include <vector>

namespace transfer {
namespace {

// The singular is for exactly 1: 0 gives "0 bundles".
std::string counted(std::uint64_t number, const char* one, const char* many) {
  return group_digits(number) + " " + (number == 1 ? one : many);
}

}  // namespace

void count_kept(Tally* tally, Verdict why) {
  // There is no default case, so a verdict added later is counted nowhere until it gets its own
  // case here. A bundle to take is not left behind and adds nothing.
  switch (why) {
    case Verdict::take:
      return;
    case Verdict::over_limit:
      ++tally->kept_for_quota;
      return;
    case Verdict::no_room:
      ++tally->kept_for_room;
      return;
    case Verdict::top_up:
      ++tally->kept_for_top_up;
      return;
    case Verdict::settle:
      ++tally->kept_for_settle;
      return;
    case Verdict::strict:
      ++tally->kept_for_strict;
      return;
    case Verdict::tic:
      ++tally->kept_for_tic;
      return;
    case Verdict::too_large_unpacked:
      ++tally->kept_too_large;
      return;
  }
}

std::string group_digits(std::uint64_t number) {
  // Built front to back: an insert into the middle trips a false warning of
  // one compiler about overlapping copies.
  const std::string digits = std::to_string(number);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before a digit when the digits from it to the end are a multiple of three: in
    // 1234567 that holds at i = 1 (6 remain) and i = 4 (3 remain), giving 1,234,567. The test for
    // i > 0 keeps 123 from starting with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped.push_back(',');
    grouped.push_back(digits[i]);
  }
  return grouped;
}

std::string summary_line(const Tally& tally) {
  std::string line =
      "quotamov: moved " + counted(tally.moved_bundles, "bundle", "bundles") + " (" +
      counted(tally.moved_bytes, "byte", "bytes") +
      (tally.unpacked_counted ? ", " + group_digits(tally.moved_unpacked) + " unpacked"
                              : std::string()) +
      ")";
  // The order here is the order in which the reasons appear in the brackets.
  const std::vector<std::pair<std::uint64_t, const char*>> reasons = {
      {tally.kept_for_quota, "quota"},
      {tally.kept_for_room, "free-space"},
      {tally.kept_for_top_up, "top-up"},
      {tally.kept_for_settle, "settle"},
      {tally.kept_for_strict, "strict"},
      {tally.kept_for_tic, "tic"},
      {tally.kept_too_large, "too-large-unpacked"},
      {tally.damaged, "damaged"},
      {tally.skipped, "skipped"},
      {tally.failed, "failed"}};
  std::uint64_t left = 0;
  std::vector<std::pair<std::uint64_t, const char*>> given;
  for (const auto& reason : reasons) {
    left += reason.first;
    if (reason.first > 0) given.push_back(reason);
  }
  line += "; " + group_digits(left) + " left";
  // A single reason accounts for the whole number, so its name is enough: "; 4 left (quota)". With
  // several, each brings its count: "; 4 left (3 quota, 1 failed)". With none, the line ends at ";
  // 0 left".
  if (given.size() == 1) {
    line += std::string(" (") + given[0].second + ")";
  } else if (given.size() > 1) {
    line += " (";
    for (std::size_t i = 0; i < given.size(); ++i)
      line += (i > 0 ? ", " : "") + group_digits(given[i].first) + " " + given[i].second;
    line += ")";
  }
  return line;
}

}  // namespace transfer
