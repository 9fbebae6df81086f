// The byte limit of the command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace transfer {

// The limit as a sysop writes it: decimal digits, bare or grouped in threes
// by commas or underscores as the program prints figures ("5,000,000"),
// then optionally a unit: K, M, G or T (also KiB, MiB, GiB, TiB) count 1024s,
// kB, MB, GB and TB count 1000s, B bytes, in any case. White space around it
// and a leading '+' are allowed. Nothing for anything else (a sign, an
// exponent, a fraction, a value past 2^64 - 1): the run refuses it.
std::optional<std::uint64_t> parse_limit(std::string_view text);

}  // namespace transfer
