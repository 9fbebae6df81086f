// The limit argument against the C library's own reading of "%lu", with the
// program's two mends: no digits or a minus sign is refused, and values past
// 4294967295 are held there.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "transfer/rules/limit.h"

namespace {

std::optional<std::uint32_t> reference(std::string_view text) {
  // A command-line argument ends at its first NUL.
  const std::string argument(text.substr(0, text.find('\0')));
  const char* p = argument.c_str();
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  if (*p == '-') return std::nullopt;
  unsigned long long value = 0;
  if (std::sscanf(p, "%llu", &value) != 1) return std::nullopt;
  return static_cast<std::uint32_t>(value > 4294967295ull ? 4294967295ull : value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::uint32_t> got = transfer::parse_limit(text);
  const std::optional<std::uint32_t> want = reference(text);
  if (got != want) {
    std::fprintf(stderr, "parse_limit(\"%.*s\") gave %s%lu, the reference %s%lu\n",
                 static_cast<int>(size), reinterpret_cast<const char*>(data), got ? "" : "nothing ",
                 static_cast<unsigned long>(got.value_or(0)), want ? "" : "nothing ",
                 static_cast<unsigned long>(want.value_or(0)));
    std::abort();
  }
  return 0;
}
