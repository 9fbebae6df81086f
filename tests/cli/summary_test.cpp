/*
 * Compares digit grouping and the one-line run summary with exact expected strings, from tables of
 * cases that carry on after a mismatch.
 */
#include "transfer/cli/summary.h"

#include <gtest/gtest.h>

#include <clocale>

namespace {

TEST(Summary, DigitsAreGroupedWithCommasWhateverTheLocale) {
  // A locale whose own grouping differs must not change the line.
  std::setlocale(LC_ALL, "de_DE.UTF-8");
  // 999 and 100000 have digit counts divisible by three, where a stray leading comma would show;
  // the last is the largest 64-bit value.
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
  // The locale is process-wide, so it is put back for whatever test runs next.
  std::setlocale(LC_ALL, "C");
}

TEST(Summary, Line) {
  // A single reason stands without its count, several each carry theirs, and zero left drops the
  // brackets; 1 + 2 + 3 + 4 + 1000 gives 1,010.
  const struct {
    transfer::Tally tally;
    const char* line;
  } cases[] = {
      {{12, 3456789, 4, 0, 0}, "quotamov: moved 12 bundles (3,456,789 bytes); 4 left (quota)"},
      {{1, 1, 0, 0, 0}, "quotamov: moved 1 bundle (1 byte); 0 left"},
      {{0, 0, 0, 2, 1}, "quotamov: moved 0 bundles (0 bytes); 3 left (2 free-space, 1 failed)"},
      {{.moved_bundles = 1,
        .moved_bytes = 5,
        .kept_for_quota = 1,
        .kept_for_top_up = 2,
        .kept_for_settle = 3,
        .kept_for_strict = 4,
        .kept_for_tic = 1000},
       "quotamov: moved 1 bundle (5 bytes); 1,010 left (1 quota, 2 top-up, 3 settle, 4 strict, "
       "1,000 tic)"},
      {{.kept_for_settle = 1}, "quotamov: moved 0 bundles (0 bytes); 1 left (settle)"},
  };
  for (const auto& c : cases) EXPECT_EQ(transfer::summary_line(c.tally), c.line);
}

}  // namespace
