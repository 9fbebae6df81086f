// The byte limit of the command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace transfer {

// Leading white space, an optional '+', then decimal digits up to the first
// other character ("700K" is 700). Values past 4294967295 are held there.
// No digits, or a minus sign, give nothing.
std::optional<std::uint32_t> parse_limit(std::string_view text);

}  // namespace transfer
