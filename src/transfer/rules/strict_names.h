// The names tossers themselves take for bundles, for a stricter choice than
// the weekday masks: exactly eight letters or digits, a dot, a weekday's two
// letters and one letter or digit (0000ABCD.MO0). abc.mo, 0000abcd.mo_ and
// CLIP.MOV are no bundles by this rule. Case does not count.
#pragma once

#include <string_view>

namespace transfer {

bool is_strict_bundle_name(std::string_view name);

}  // namespace transfer
