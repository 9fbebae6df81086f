/*
 * Builds a packet's candidate names by hashing its lower-cased name to a 32-bit number and writing
 * that number and its successors in hex. first_fresh_number gives the same start to a caller that
 * needs only numbers, and fresh_number turns a name back into its number.
 */
#include "transfer/rules/packet_names.h"

#include <cstdint>

#include "platform/ascii.h"

namespace transfer {
namespace {

// FNV-1a: cheap and spreads similar names apart, so that packets of one
// name family do not crowd one run of fresh names.
std::uint32_t name_hash(const std::string& name) {
  std::uint32_t hash = 2166136261u;
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

std::string hex_name(std::uint32_t number, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string name(8, '0');
  // Filled from the last digit backwards, so leading zeros stay: 0x1A2B gives 00001a2b.
  for (std::size_t i = 8; i-- > 0; number >>= 4) name[i] = digits[number & 0xF];
  return name + (upper ? ".PKT" : ".pkt");
}

}  // namespace

std::vector<std::string> packet_delivery_names(const std::string& name) {
  std::vector<std::string> names{name};
  names.reserve(1 + kPacketFreshNames);
  // Needs a name of at least three characters: on a shorter one size() - 3 wraps and substr
  // throws.
  const std::string_view extension = std::string_view(name).substr(name.size() - 3);
  const bool upper = platform::is_ascii_upper(extension[0]) &&
                     platform::is_ascii_upper(extension[1]) &&
                     platform::is_ascii_upper(extension[2]);
  const std::string own = platform::ascii_lower(name);
  std::uint32_t number = first_fresh_number(name);
  while (names.size() < 1 + kPacketFreshNames) {
    std::string fresh = hex_name(number++, upper);
    // Passing over the own name costs one more step, not a name: the list still ends at 1 +
    // kPacketFreshNames.
    if (platform::ascii_lower(fresh) != own) names.push_back(std::move(fresh));
  }
  return names;
}

std::uint32_t first_fresh_number(const std::string& name) {
  return name_hash(platform::ascii_lower(name));
}

std::optional<std::uint32_t> fresh_number(std::string_view name) {
  if (name.size() != 12 || platform::ascii_lower(name.substr(8)) != ".pkt") return std::nullopt;
  // Eight digits of four bits fill the 32 bits exactly, so no shift loses a digit.
  std::uint32_t number = 0;
  for (const char c : name.substr(0, 8)) {
    const char lower = platform::ascii_lower(c);
    if (lower >= '0' && lower <= '9')
      number = number << 4 | static_cast<std::uint32_t>(lower - '0');
    else if (lower >= 'a' && lower <= 'f')
      number = number << 4 | static_cast<std::uint32_t>(lower - 'a' + 10);
    else
      return std::nullopt;
  }
  return number;
}

}  // namespace transfer
