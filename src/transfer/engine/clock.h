// The time the rules compare entry times with.
#pragma once

#include <cstdint>

namespace transfer {

// The time now, in the nanoseconds since 1970 that entry times are given in.
std::int64_t now_ns();

}  // namespace transfer
