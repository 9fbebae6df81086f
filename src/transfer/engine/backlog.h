// What waits in a directory: its bundles, counted and summed, and when the
// one that has been still the longest last changed. The destination's backlog
// is what --top-up counts against the limit; both directories' go into the
// metrics.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "platform/file_io.h"
#include "transfer/rules/tic_text.h"

namespace transfer {

struct Backlog {
  std::uint64_t bundles = 0;
  std::uint64_t bytes = 0;
  std::int64_t oldest_changed_ns = 0;  // of the bundle changed longest ago; 0 for none
};

// The bundles of `dir` by the run's own rule (the weekday masks, and the
// strict form where asked; with `packets` loose packets too), leaving out
// the files a .tic names, where given. Only plain files count, each by its
// size or, where `weigh` is given, by what it says. An error when the
// directory cannot be listed.
using BacklogWeigher =
    std::function<std::uint64_t(const std::string& name, const platform::Status& status)>;
[[nodiscard]] platform::Error measure_backlog(const platform::File& dir, bool strict_names,
                                              const AnnouncedFiles* not_bundles, Backlog* backlog,
                                              bool packets = false,
                                              const BacklogWeigher* weigh = nullptr);

}  // namespace transfer
