#include "durability_model.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include "real_calls.h"
#include "test_support.h"

namespace testing_support {
namespace {

// The calls come from the copying workers too: one at a time into the
// model, in the order they are told. A worker's data calls are told before
// its copy is handed back, so before any flush of that copy.
std::mutex model_mutex;
DurabilityModel* active = nullptr;

}  // namespace

DurabilityModel::DurabilityModel(std::string source_dir, std::string dest_dir)
    : source_dir_(std::move(source_dir)), dest_dir_(std::move(dest_dir)) {
  struct stat info;
  if (::stat(source_dir_.c_str(), &info) != 0) throw std::runtime_error("no " + source_dir_);
  source_ = {info.st_dev, info.st_ino};
  if (::stat(dest_dir_.c_str(), &info) != 0) throw std::runtime_error("no " + dest_dir_);
  dest_ = {info.st_dev, info.st_ino};
  {
    const std::lock_guard lock(model_mutex);
    active = this;
  }
  observe_real_calls(
      [](RealCall call, int fd, const char* name) { observe(static_cast<int>(call), fd, name); });
}

DurabilityModel::~DurabilityModel() {
  observe_real_calls(nullptr);
  const std::lock_guard lock(model_mutex);
  active = nullptr;
}

void DurabilityModel::observe(int call, int fd, const char* name) {
  const std::lock_guard lock(model_mutex);
  if (active == nullptr) return;  // a call told as the model ends
  DurabilityModel& model = *active;
  struct stat info;
  if (::fstat(fd, &info) != 0) return;  // AT_FDCWD and the like: not a moved file
  const Inode inode{info.st_dev, info.st_ino};
  const long now = ++model.clock_;
  switch (static_cast<RealCall>(call)) {
    case RealCall::data:
      if (S_ISREG(info.st_mode)) model.written_[inode] = now;
      break;
    case RealCall::flush:
      model.flushed_[inode] = now;  // a directory's flush keeps the names in it
      break;
    case RealCall::filesystem_flush:
      model.filesystem_flushed_[info.st_dev] = now;
      break;
    case RealCall::named:
      model.named_[{inode, name}] = now;
      model.naming(fd, inode, name);
      break;
    case RealCall::removing:
      model.removing(inode, name);
      break;
  }
}

long DurabilityModel::flushed_since(const Inode& file) const {
  long last = 0;
  if (const auto f = flushed_.find(file); f != flushed_.end()) last = f->second;
  if (const auto fs = filesystem_flushed_.find(file.first); fs != filesystem_flushed_.end())
    last = std::max(last, fs->second);
  return last;
}

void DurabilityModel::naming(int dir_fd, const Inode& dir, const std::string& name) {
  if (dir != dest_) return;
  struct stat named;
  if (::fstatat(dir_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return;
  const auto written = written_.find({named.st_dev, named.st_ino});
  if (written != written_.end() && flushed_since(written->first) <= written->second)
    losses_.push_back(name + ": named before the copy's bytes were flushed");
}

void DurabilityModel::removing(const Inode& dir, const std::string& name) {
  if (dir == dest_) dest_removed_ = clock_;
  // The run's lock file and record in the inbound go at its end; they are
  // no bundles.
  if (dir != source_ || name == kRunLockFile || name == kIntentFile) return;
  ++deletions_checked_;
  struct stat copy, dest;
  const std::string copy_path = dest_dir_ + "/" + name;
  if (::lstat(copy_path.c_str(), &copy) != 0 || ::stat(dest_dir_.c_str(), &dest) != 0) {
    losses_.push_back(name + ": no copy in the destination");
    return;
  }
  const Inode file{copy.st_dev, copy.st_ino}, directory{dest.st_dev, dest.st_ino};
  const auto written = written_.find(file);
  const long bytes_changed = written == written_.end() ? 0 : written->second;
  if (flushed_since(file) <= bytes_changed)
    losses_.push_back(name + ": the copy's bytes were not flushed after they were written");
  const auto named = named_.find({directory, name});
  const long name_changed = named == named_.end() ? 0 : named->second;
  if (flushed_since(directory) <= name_changed)
    losses_.push_back(name + ": the copy's name was not flushed after it was made");
  if (flushed_since(directory) <= dest_removed_)
    losses_.push_back(name + ": a removal from the destination was not flushed before it");
}

}  // namespace testing_support
