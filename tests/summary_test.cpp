/*
 * Checks group_digits alone, then summary_line, which turns a Tally into the line that sums up a
 * run.
 */
#include "transfer/summary.h"

#include <gtest/gtest.h>

#include <clocale>

namespace {

TEST(Summary, DigitsAreGroupedWithCommasWhateverTheLocale) {
  // A locale whose own grouping differs must not change the line.
  std::setlocale(LC_ALL, "de_DE.UTF-8");
  const struct {
    std::uint64_t number;
    const char* text;
  } cases[] = {{0, "0"},
               {999, "999"},
               {1000, "1,000"},
               {3456789, "3,456,789"},
               {100000, "100,000"},
               {18446744073709551615u, "18,446,744,073,709,551,615"}};
  for (const auto& c : cases) EXPECT_EQ(transfer::group_digits(c.number), c.text);
  // The locale belongs to the whole process, so it is put back for the tests after this one.
  std::setlocale(LC_ALL, "C");
}

TEST(Summary, Line) {
  // The last three numbers of a tally add up to the bundles left: 0 + 2 + 1 gives 3. Causes that
  // are zero are not named.
  const struct {
    transfer::Tally tally;
    const char* line;
  } cases[] = {
      {{12, 3456789, 4, 0, 0}, "quotamov: moved 12 bundles (3,456,789 bytes); 4 left (quota)"},
      {{1, 1, 0, 0, 0}, "quotamov: moved 1 bundle (1 byte); 0 left"},
      {{0, 0, 0, 2, 1}, "quotamov: moved 0 bundles (0 bytes); 3 left (2 free-space, 1 failed)"},
  };
  for (const auto& c : cases) EXPECT_EQ(transfer::summary_line(c.tally), c.line);
}

}  // namespace
