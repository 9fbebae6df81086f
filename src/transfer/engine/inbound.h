// The inbound as one run sees it: read once, before anything is decided.
// For each bundle only what the rules and the moves go by is kept, its name
// among the others in one block of text: a bundle costs its entry's 40
// bytes and its name's.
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
  std::uint16_t name_length = 0;
  // In the snapshot's devices: the files of one directory are nearly always
  // on one filesystem.
  std::uint16_t device_at = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  std::uint64_t inode = 0;  // with the device, which file was looked at
};

class InboundSnapshot {
 public:
  // The plain files of `dir` whose names are bundles' (the weekday masks;
  // with `packets` loose packets' too), in the directory's order, and the
  // names the .tic files among them announce. A directory that cannot be
  // searched holds no bundle; a .tic that cannot be read names nothing; an
  // entry gone or no plain file by the time it is looked at is none.
  static InboundSnapshot read(const platform::File& dir, bool packets = false);
  // One plain file more, as it was looked at. A file on a 65,536th
  // filesystem, or with a name longer than any filesystem takes, is none.
  void add(std::string_view name, const platform::Status& status);

  const std::vector<InboundEntry>& entries() const { return entries_; }
  std::string_view name(const InboundEntry& entry) const {
    return std::string_view(names_).substr(entry.name_at, entry.name_length);
  }
  const AnnouncedFiles& announced() const { return announced_; }
  // The entry as a status, as the mover takes what was seen of a bundle.
  platform::Status status_of(const InboundEntry& entry) const;

 private:
  std::string names_;
  std::vector<std::uint64_t> devices_;
  std::vector<InboundEntry> entries_;
  AnnouncedFiles announced_;
};

}  // namespace transfer
