// Which names are bundles: the weekday masks of the directory search, and
// no name that would act on the log or the terminal.
#pragma once

#include <array>
#include <string_view>

namespace transfer {

inline constexpr std::array<const char*, 7> day_masks = {"*.su*", "*.mo*", "*.tu*", "*.we*",
                                                         "*.th*", "*.fr*", "*.sa*"};

// A name can be a bundle only if a weekday mask matches it and it holds no
// control character (names come from remote systems, and such a byte would
// act on the log or the terminal).
bool is_bundle_name(std::string_view name);
// A loose packet's name: anything ending in ".pkt", case not counted, with
// no control character (as for bundles).
bool is_packet_name(std::string_view name);
// A bundle's name, and with `strict_names` only one of the strict form as
// well; with `packets` a loose packet's name too, whatever its form.
bool counts_as_bundle(std::string_view name, bool strict_names, bool packets = false);

// The index in day_masks of the mask that matches a bundle's name, or -1 for
// a name that is not a bundle's.
int day_of_bundle(std::string_view name);

}  // namespace transfer
