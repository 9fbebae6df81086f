// The inbound as one run sees it: read once, before anything is decided.
// For each bundle only what the rules and the moves go by is kept, its name
// among the others in one block of text: a large inbound costs a few dozen
// bytes a bundle.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "platform/file_io.h"
#include "transfer/rules/tic_text.h"

namespace transfer {

struct InboundEntry {
  std::uint32_t name_at = 0;  // in the snapshot's names
  std::uint32_t name_length = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  std::uint64_t device = 0;  // with `inode`, which file was looked at
  std::uint64_t inode = 0;
};

class InboundSnapshot {
 public:
  // The plain files of `dir` whose names are bundles' (the weekday masks;
  // with `packets` loose packets' too), in the directory's order, and the
  // names the .tic files among them announce. A directory that cannot be
  // searched holds no bundle; a .tic that cannot be read names nothing; an
  // entry gone or no plain file by the time it is looked at is none.
  static InboundSnapshot read(const platform::File& dir, bool packets = false);
  // One plain file more, as it was looked at.
  void add(std::string_view name, const platform::Status& status);

  const std::vector<InboundEntry>& entries() const { return entries_; }
  std::string_view name(const InboundEntry& entry) const {
    return std::string_view(names_).substr(entry.name_at, entry.name_length);
  }
  const AnnouncedFiles& announced() const { return announced_; }
  // The entry as a status, as the mover takes what was seen of a bundle.
  static platform::Status status_of(const InboundEntry& entry);

 private:
  std::string names_;
  std::vector<InboundEntry> entries_;
  AnnouncedFiles announced_;
};

}  // namespace transfer
