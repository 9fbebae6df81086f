#include "transfer/engine/inbound.h"

#include "transfer/engine/tic_files.h"
#include "transfer/rules/bundle_filter.h"

namespace transfer {

InboundSnapshot InboundSnapshot::read(const platform::File& dir, bool packets) {
  InboundSnapshot snapshot;
  std::vector<std::string> listed, tics;
  const auto wanted = [packets](std::string_view name) {
    return counts_as_bundle(name, false, packets) || is_tic_name(name);
  };
  if (platform::list_files(dir, wanted, &listed) != 0) return snapshot;
  snapshot.entries_.reserve(listed.size());
  for (std::string& name : listed) {
    if (is_tic_name(name)) {
      tics.push_back(std::move(name));
      continue;
    }
    platform::Status status;
    if (platform::entry_status(dir, name, &status) != 0 ||
        status.kind != platform::EntryKind::regular)
      continue;
    snapshot.add(name, status);
  }
  read_tic_files(dir, tics, &snapshot.announced_);
  return snapshot;
}

void InboundSnapshot::add(std::string_view name, const platform::Status& status) {
  InboundEntry entry;
  entry.name_at = static_cast<std::uint32_t>(names_.size());
  entry.name_length = static_cast<std::uint32_t>(name.size());
  entry.size = status.size;
  entry.modified_ns = status.modified_ns;
  entry.changed_ns = status.changed_ns;
  entry.device = status.device;
  entry.inode = status.inode;
  names_ += name;
  entries_.push_back(entry);
}

platform::Status InboundSnapshot::status_of(const InboundEntry& entry) {
  platform::Status status;
  status.kind = platform::EntryKind::regular;
  status.size = entry.size;
  status.modified_ns = entry.modified_ns;
  status.changed_ns = entry.changed_ns;
  status.device = entry.device;
  status.inode = entry.inode;
  status.links = 1;
  return status;
}

}  // namespace transfer
