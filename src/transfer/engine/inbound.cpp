/*
 * Lists a directory once and packs each bundle's status into a small entry, which status_of later
 * unfolds again. Entries hold places in the shared name text and the device table, not pointers,
 * so both may grow while entries are added. The .tic names are set aside during the listing and
 * read after it.
 */
#include "transfer/engine/inbound.h"

#include <algorithm>
#include <cstdint>

#include "transfer/engine/tic_files.h"
#include "transfer/rules/bundle_filter.h"
#include "transfer/rules/settle.h"

namespace transfer {

InboundSnapshot InboundSnapshot::read(const platform::File& dir, std::int64_t now_ns,
                                      bool packets) {
  InboundSnapshot snapshot(now_ns);
  std::vector<std::string> tics, none;
  // Each bundle is looked at as it is listed, so that no list of a million
  // names is held beside the snapshot.
  const auto look = [&](std::string_view name) {
    if (is_tic_name(name)) {
      tics.emplace_back(name);
    } else if (counts_as_bundle(name, false, packets)) {
      platform::Status status;
      if (platform::entry_status(dir, std::string(name), &status) == 0 &&
          status.kind == platform::EntryKind::regular)
        snapshot.add(name, status);
    }
    return false;
  };
  // A listing that fails partway gives up what was gathered so far: an empty snapshot is returned,
  // not half a one.
  if (platform::list_files(dir, look, &none) != 0) return InboundSnapshot(now_ns);
  read_tic_files(dir, tics, &snapshot.announced_);
  return snapshot;
}

void InboundSnapshot::add(std::string_view name, const platform::Status& status) {
  // For a device not seen yet this is the table's size, the place it will get. Places 0 to 255 fit
  // the entry's 8 bits; 256 is refused, before the table is touched.
  const auto device_at = static_cast<std::size_t>(
      std::find(devices_.begin(), devices_.end(), status.device) - devices_.begin());
  if (device_at > UINT8_MAX || status.size >= (std::uint64_t{1} << 56)) return;
  // name() reads up to the first NUL, so one inside a name would cut it short.
  if (name.find('\0') != std::string_view::npos || names_->size() + name.size() >= INT32_MAX)
    return;
  if (device_at == devices_.size()) devices_.push_back(status.device);
  InboundEntry entry;
  entry.inode = status.inode;
  entry.modified_ns = status.modified_ns;
  entry.name_at = static_cast<std::uint32_t>(names_->size());
  // Ages are capped one below kChangedLater, so that a very old file is not taken for one changed
  // after now.
  entry.unchanged_seconds =
      status.changed_ns > now_ns_
          ? InboundEntry::kChangedLater
          : static_cast<std::uint32_t>(std::min<std::uint64_t>(
                seconds_since(status.changed_ns, now_ns_), InboundEntry::kChangedLater - 1));
  entry.size = status.size & ((std::uint64_t{1} << 56) - 1);
  entry.device_at = device_at & 0xff;
  *names_ += name;
  *names_ += '\0';
  entries_.push_back(entry);
}

platform::Status InboundSnapshot::status_of(const InboundEntry& entry) const {
  platform::Status status;
  status.kind = platform::EntryKind::regular;
  status.size = entry.size;
  status.modified_ns = entry.modified_ns;
  // An age of 90 comes back as now less 90,000,000,000 ns; a later change comes back as now plus 1
  // ns, which still compares as later.
  status.changed_ns =
      entry.unchanged_seconds == InboundEntry::kChangedLater
          ? now_ns_ + 1
          : now_ns_ - static_cast<std::int64_t>(entry.unchanged_seconds) * 1'000'000'000;
  status.device = devices_[entry.device_at];
  status.inode = entry.inode;
  status.links = 1;
  return status;
}

}  // namespace transfer
