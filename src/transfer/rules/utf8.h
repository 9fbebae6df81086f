// UTF-8 as names and paths from other systems carry it: one decoder for the
// name filter and for every text that must be shown or labelled as it is.
#pragma once

#include <cstddef>
#include <string_view>

namespace transfer {

struct Decoded {
  char32_t code = 0;
  std::size_t length = 0;  // 0: no well-formed sequence starts here
};

// The code point of the well-formed UTF-8 sequence at the start of `bytes`
// (an ASCII byte is one of length 1) and its length. Overlong forms,
// surrogates and values past U+10FFFF are not well-formed.
Decoded decode_utf8(std::string_view bytes);

}  // namespace transfer
