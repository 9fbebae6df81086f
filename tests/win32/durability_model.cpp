/*
 * Keeps a logical clock of the door's calls and judges each deletion of a source by it. The hook
 * set in the constructor passes every call to observe, which stamps writes and flushes by file
 * identity and namings by path. When a bundle's source is about to go, removing compares the
 * stamps of its copy and of the destination directory, and notes a loss where a flush does not
 * come after the change it should cover.
 */
#include "win32/durability_model.h"

#include <windows.h>

#include <algorithm>

#include "platform/path.h"
#include "test_support.h"
#include "win32/wide_text.h"

namespace testing_support {
DurabilityModel::DurabilityModel(std::string source_dir, std::string dest_dir,
                                 platform::FaultHook refusals)
    : source_prefix_(platform::join(source_dir, "")),
      dest_dir_(std::move(dest_dir)),
      sources_(list_dir(source_dir)),
      refusals_(std::move(refusals)) {
  platform::set_fault_hook(
      [this](platform::Op op, const std::string& path) { return observe(op, path); });
}

// The hook holds a pointer to this object, so it must not outlive it.
DurabilityModel::~DurabilityModel() {
  platform::set_fault_hook({});
}

bool DurabilityModel::identity_of(const std::string& path, Identity* identity) {
  // Attributes only, which no sharing mode refuses: the door holds its
  // temporaries open without sharing.
  HANDLE handle = CreateFileW(wide_text(path).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // A file keeps its index when it is renamed, so writes stamped under a temporary's name still
  // count for the copy under its final name.
  if (handle != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    if (known) {
      *identity = {info.dwVolumeSerialNumber,
                   (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
      seen_[path] = *identity;
      return true;
    }
  }
  const auto seen = seen_.find(path);
  if (seen == seen_.end()) return false;
  *identity = seen->second;
  return true;
}

int DurabilityModel::observe(platform::Op op, const std::string& path) {
  if (refusals_)
    if (const int refused = refusals_(op, path)) return refused;
  // The first call gets 1, which leaves 0 free to mean never. A refused call returned above and
  // gets no stamp.
  const long now = ++clock_;
  Identity identity;
  switch (op) {
    case platform::Op::write:
      if (identity_of(path, &identity)) written_[identity] = now;
      break;
    case platform::Op::flush:
    case platform::Op::flush_directory:
      // A directory's flush keeps the names in it.
      if (identity_of(path, &identity)) flushed_[identity] = now;
      break;
    case platform::Op::name:
      named_[path] = now;
      break;
    case platform::Op::remove:
      if (path.starts_with(source_prefix_) &&
          path.find_first_of("\\/", source_prefix_.size()) == std::string::npos)
        removing(path.substr(source_prefix_.size()));
      break;
    default:
      break;
  }
  return 0;
}

void DurabilityModel::removing(const std::string& name) {
  if (std::find(sources_.begin(), sources_.end(), name) == sources_.end()) return;
  ++deletions_checked_;
  const std::string copy_path = platform::join(dest_dir_, name);
  Identity copy, directory;
  if (!identity_of(copy_path, &copy) || !identity_of(dest_dir_, &directory)) {
    losses_.push_back(name + ": no copy in the destination");
    return;
  }
  const auto last = [](const std::map<Identity, long>& times, const Identity& file) {
    const auto found = times.find(file);
    return found == times.end() ? 0 : found->second;
  };
  // Equal stamps mean that both are 0: a copy that was there before the model and never flushed is
  // a loss too. Written at 3 and flushed at 4 passes.
  if (last(flushed_, copy) <= last(written_, copy))
    losses_.push_back(name + ": the copy's bytes were not flushed after they were written");
  const auto named = named_.find(copy_path);
  const long name_changed = named == named_.end() ? 0 : named->second;
  // Either flush after the naming is enough. With the copy flushed at 4, named at 5 and the
  // directory flushed at 6, the name is kept; without the call at 6 it is lost.
  if (last(flushed_, directory) <= name_changed && last(flushed_, copy) <= name_changed)
    losses_.push_back(name + ": the copy's name was not flushed after it was made");
}

}  // namespace testing_support
