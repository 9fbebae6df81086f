// The names a loose packet may be delivered under when its own is taken in
// the destination. Tossers name packets by eight hex digits, so a packet
// that must give way takes a fresh name of that form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace transfer {

// How many fresh names a packet has besides its own. The first is derived
// from its name, each next one steps it by one: a packet goes without a
// free name only when this many in a row are taken.
inline constexpr std::size_t kPacketFreshNames = 256;

// The packet's own name first, then its fresh names: eight hex digits and
// ".pkt", beginning at a hash of the name and stepped by one, leaving out
// its own name. Digits and extension follow the case of its extension's
// letters, lower case when those are mixed. The same name always gives the
// same names, so that a later run finds a move cut short under them.
std::vector<std::string> packet_delivery_names(const std::string& name);

// The number of the packet's first fresh name; the others follow it, one
// more passed over where the packet's own name is among them.
std::uint32_t first_fresh_number(const std::string& name);

// The number of a name of the fresh names' form (eight hex digits and
// ".pkt", case not counted), or none.
std::optional<std::uint32_t> fresh_number(std::string_view name);

}  // namespace transfer
