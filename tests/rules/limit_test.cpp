/*
 * Two tables check parse_limit: texts it must turn into an exact byte count, and texts it must
 * refuse by returning no value.
 */
#include "transfer/rules/limit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace transfer {
namespace {

struct LimitCase {
  std::string text;
  std::optional<std::uint64_t> bytes;
};

TEST(ParseLimit, ReadsTheFormsASysopWrites) {
  // A suffix of K, or KiB, multiplies by 1024, but KB by 1000: 10k is 10 * 1024 = 10240, 10kB is
  // 10 * 1000 = 10000.
  const LimitCase cases[] = {
      {"0", 0},
      {"700", 700},
      {" +700 ", 700},
      {"10K", 10240},
      {"10k", 10240},
      {"10KiB", 10240},
      {"10kB", 10000},
      {"10KB", 10000},
      {"10M", 10485760},
      {"10Mb", 10000000},
      {"10G", 10737418240ull},
      {"10GiB", 10737418240ull},
      {"2T", 2199023255552ull},
      {"100B", 100},
      {"5,000,000", 5000000},
      {"5_000_000", 5000000},
      {"12,345", 12345},
      {"4294967296", 4294967296ull},  // past 32 bits, in full
      {"18446744073709551615", 18446744073709551615ull},
  };
  for (const LimitCase& c : cases) EXPECT_EQ(parse_limit(c.text), c.bytes) << c.text;
}

TEST(ParseLimit, RefusesWhatItCannotReadWhole) {
  // 16777216T is 2^24 * 2^40 = 2^64, one more than 64 bits hold, so it is refused like
  // 18446744073709551616 written out.
  const char* const refused[] = {
      "",          "K",     "-1",       "5e6",       "0x1000",
      "1.5M",      "10 M",  "10MiBs",   "5,00",      "5,0000",
      ",500",      "5,",    "1234,567", "5,000_000", "18446744073709551616",
      "16777216T", "seven",
  };
  for (const char* text : refused) EXPECT_EQ(parse_limit(text), std::nullopt) << text;
}

}  // namespace
}  // namespace transfer
