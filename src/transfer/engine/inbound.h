// The inbound as one run sees it: read once, before anything is decided.
// For each bundle only what the rules and the moves go by is kept, its name
// among the others in one block of text: a bundle costs its entry's 32
// bytes and its name's, ended by a NUL (which no file name holds).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "platform/file_io.h"
#include "transfer/rules/tic_text.h"

namespace transfer {

struct InboundEntry {
  // Said for a file changed after the snapshot's now.
  static constexpr std::uint32_t kChangedLater = UINT32_MAX;

  std::uint64_t inode = 0;  // with the device, which file was looked at
  std::int64_t modified_ns = 0;
  std::uint32_t name_at = 0;  // in the snapshot's names
  // Whole seconds from its last change to the snapshot's now, as the
  // settling time is counted (at most 136 years), or kChangedLater.
  std::uint32_t unchanged_seconds = 0;
  std::uint64_t size : 56 = 0;
  // In the snapshot's devices: the plain files of one directory are on its
  // filesystem, but for a file mounted over one of them.
  std::uint64_t device_at : 8 = 0;

  // Changed later than now counts as just now.
  std::uint32_t seconds_unchanged() const {
    return unchanged_seconds == kChangedLater ? 0 : unchanged_seconds;
  }
  // Whether it has been unchanged for at least `settle_seconds` by the
  // snapshot's now. With 0 every entry has.
  bool has_settled(std::uint64_t settle_seconds) const {
    return seconds_unchanged() >= settle_seconds;
  }
};
static_assert(sizeof(InboundEntry) == 32, "a million bundles in 32 MB of entries");

class InboundSnapshot {
 public:
  // Ages are counted from `now_ns`, the rules' now.
  explicit InboundSnapshot(std::int64_t now_ns) : now_ns_(now_ns) {}

  // The plain files of `dir` whose names are bundles' (the weekday masks;
  // with `packets` loose packets' too), in the directory's order, and the
  // names the .tic files among them announce. A directory that cannot be
  // searched holds no bundle; a .tic that cannot be read names nothing; an
  // entry gone or no plain file by the time it is looked at is none.
  static InboundSnapshot read(const platform::File& dir, std::int64_t now_ns, bool packets = false);
  // One plain file more, as it was looked at. A file on a 257th filesystem,
  // of 64 PiB or more, or whose name holds a NUL, is none.
  void add(std::string_view name, const platform::Status& status);

  const std::vector<InboundEntry>& entries() const { return entries_; }
  std::string_view name(const InboundEntry& entry) const { return names_->data() + entry.name_at; }
  // The names one after another, each ended by a NUL: the destination keeps
  // the names it gives bundles as places in them.
  std::shared_ptr<const std::string> names_text() const { return names_; }
  const AnnouncedFiles& announced() const { return announced_; }
  // The entry as a status, as the mover takes what was seen of a bundle (its
  // change time to the whole second).
  platform::Status status_of(const InboundEntry& entry) const;

 private:
  std::int64_t now_ns_;
  // Shared, so that it outlives the snapshot where it is lent; only ever
  // added to, so that a place in it stays the same name.
  std::shared_ptr<std::string> names_ = std::make_shared<std::string>();
  std::vector<std::uint64_t> devices_;
  std::vector<InboundEntry> entries_;
  AnnouncedFiles announced_;
};

}  // namespace transfer
