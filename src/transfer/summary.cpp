/*
 * Turns a run's tally into one line of text: what was moved, then how many bundles were left and
 * why. The counts pass through the digit grouping, and the number left is the sum of the three
 * reasons.
 */
#include "transfer/summary.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace transfer {
namespace {

std::string counted(std::uint64_t number, const char* one, const char* many) {
  return group_digits(number) + " " + (number == 1 ? one : many);
}

}  // namespace

std::string group_digits(std::uint64_t number) {
  // Commas go in from the right, so the positions still to come stay valid: 1234567 becomes
  // 1234,567 and then 1,234,567.
  std::string digits = std::to_string(number);
  // One character at a time: GCC 12 for Windows wrongly warns of the insert
  // of a string here.
  for (std::size_t at = digits.size(); at > 3; at -= 3)
    digits.insert(digits.begin() + static_cast<std::ptrdiff_t>(at - 3), ',');
  return digits;
}

std::string summary_line(const Tally& tally) {
  std::string line = "quotamov: moved " + counted(tally.moved_bundles, "bundle", "bundles") + " (" +
                     counted(tally.moved_bytes, "byte", "bytes") + ")";
  const std::vector<std::pair<std::uint64_t, const char*>> reasons = {
      {tally.kept_for_quota, "quota"},
      {tally.kept_for_room, "free-space"},
      {tally.failed, "failed"}};
  std::uint64_t left = 0;
  std::vector<std::pair<std::uint64_t, const char*>> given;
  for (const auto& reason : reasons) {
    left += reason.first;
    if (reason.first > 0) given.push_back(reason);
  }
  line += "; " + group_digits(left) + " left";
  // A single reason needs no count, since the total already gives it: "1 left (quota)". Several
  // are counted apart: "3 left (2 quota, 1 failed)".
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
