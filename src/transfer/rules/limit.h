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

// Whether `value`, what parse_limit read of `text`, is all that `text`
// says: false when anything but white space follows the digits ("5M",
// "1e6"), or when the value was held at the largest limit. The run then
// tells the sysop what it read.
bool limit_read_whole(std::string_view text, std::uint32_t value);

}  // namespace transfer
