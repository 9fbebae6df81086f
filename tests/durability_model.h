// A model of what a power cut keeps: only what was flushed after its last
// change. It follows the real calls (real_calls.h) of one process while it
// moves bundles from one directory into another and, just before each
// deletion of a source, checks that the bundle's copy would survive a power
// cut at that moment: its bytes flushed (the file, or its whole filesystem)
// after they were last written, and its name flushed (the directory, or the
// filesystem) after it was made. A file or name that was there before the
// model started counts as never flushed.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

class DurabilityModel {
 public:
  DurabilityModel(std::string source_dir, std::string dest_dir);
  ~DurabilityModel();
  DurabilityModel(const DurabilityModel&) = delete;
  DurabilityModel& operator=(const DurabilityModel&) = delete;

  // What a power cut just before a deletion would have lost, one line each.
  const std::vector<std::string>& losses() const { return losses_; }
  int deletions_checked() const { return deletions_checked_; }

 private:
  using Inode = std::pair<std::uint64_t, std::uint64_t>;  // device, inode
  static void observe(int call, int fd, const char* name);
  void removing(const Inode& dir, const std::string& name);
  long flushed_since(const Inode& file) const;

  std::string source_dir_, dest_dir_;
  Inode source_{};
  long clock_ = 0;  // counts the calls seen
  std::map<Inode, long> written_, flushed_;
  std::map<std::uint64_t, long> filesystem_flushed_;
  std::map<std::pair<Inode, std::string>, long> named_;
  std::vector<std::string> losses_;
  int deletions_checked_ = 0;
};

}  // namespace testing_support
