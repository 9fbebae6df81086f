#include "transfer/engine/inbound.h"

#include <algorithm>
#include <cstdint>

#include "transfer/engine/tic_files.h"
#include "transfer/rules/bundle_filter.h"

namespace transfer {

InboundSnapshot InboundSnapshot::read(const platform::File& dir, bool packets) {
  InboundSnapshot snapshot;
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
  if (platform::list_files(dir, look, &none) != 0) return {};
  read_tic_files(dir, tics, &snapshot.announced_);
  return snapshot;
}

void InboundSnapshot::add(std::string_view name, const platform::Status& status) {
  const auto device_at = static_cast<std::size_t>(
      std::find(devices_.begin(), devices_.end(), status.device) - devices_.begin());
  if (device_at > UINT16_MAX) return;
  if (name.size() > UINT16_MAX || names_.size() + name.size() > UINT32_MAX) return;
  if (device_at == devices_.size()) devices_.push_back(status.device);
  InboundEntry entry;
  entry.name_at = static_cast<std::uint32_t>(names_.size());
  entry.name_length = static_cast<std::uint16_t>(name.size());
  entry.device_at = static_cast<std::uint16_t>(device_at);
  entry.size = status.size;
  entry.modified_ns = status.modified_ns;
  entry.changed_ns = status.changed_ns;
  entry.inode = status.inode;
  names_ += name;
  entries_.push_back(entry);
}

platform::Status InboundSnapshot::status_of(const InboundEntry& entry) const {
  platform::Status status;
  status.kind = platform::EntryKind::regular;
  status.size = entry.size;
  status.modified_ns = entry.modified_ns;
  status.changed_ns = entry.changed_ns;
  status.device = devices_[entry.device_at];
  status.inode = entry.inode;
  status.links = 1;
  return status;
}

}  // namespace transfer
