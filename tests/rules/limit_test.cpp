#include "transfer/rules/limit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

TEST(ParseLimit, ReadsLeadingDecimalDigits) {
  const struct {
    const char* text;
    std::optional<std::uint32_t> limit;
  } cases[] = {
      {"700", 700},
      {"700K", 700},  // characters after the digits are ignored
      {"12.5", 12},
      {"  42", 42},
      {"\t\n 9", 9},
      {"+5", 5},
      {"  +5x", 5},
      {"0", 0},
      {"000123", 123},
      {"4294967295", 4294967295u},
      {"4294967296", 4294967295u},  // held at the largest limit, not wrapped
      {"99999999999999999999999999999999999", 4294967295u},
      {"18446744073709551617", 4294967295u},  // 2^64 + 1 must not wrap either
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"abc", std::nullopt},
      {"K700", std::nullopt},
      {"+", std::nullopt},
      {"+ 5", std::nullopt},
      {"-1", std::nullopt},  // a minus sign is refused, not taken modulo 2^32
      {" -5", std::nullopt},
      {"-0", std::nullopt},
      {"+-5", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(transfer::parse_limit(c.text), c.limit) << '"' << c.text << '"';
}

}  // namespace
