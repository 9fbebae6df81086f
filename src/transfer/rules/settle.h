// A bundle that changed only moments ago may still be written in place by
// the mailer (some write across filesystems under the final name): it is
// left for a later run until it has been still for a while. The change time
// tells, since mailers set the modification time to the sender's.
#pragma once

#include <cstdint>

namespace transfer {

// Whole seconds from `then_ns` to `now_ns`; a time in the future counts as
// now (a clock set back, another host's clock), so as 0.
std::uint64_t seconds_since(std::int64_t then_ns, std::int64_t now_ns);

}  // namespace transfer
