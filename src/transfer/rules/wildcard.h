// File-name wildcards of the directory search. A name splits at its last dot
// into a name part of at most 8 and an extension part of at most 3
// characters. In each part of the pattern, ? stands for one character, or for
// none at the part's end, and * for the rest of the part. Case does not count.
#pragma once

#include <string_view>

namespace transfer {

bool matches_wildcard(std::string_view pattern, std::string_view name);

}  // namespace transfer
