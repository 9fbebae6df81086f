// A model of what a power cut keeps: only what was flushed after its last
// change. It follows the real calls (real_calls.h) of one process while it
// moves bundles from one directory into another and checks at each naming
// and each deletion what a power cut at that moment would leave:
// - a copy named in the destination has its bytes flushed (the file, or its
//   whole filesystem) after they were last written, so that no name ever
//   shows a copy whose bytes a power cut may drop;
// - just before each deletion of a source, its copy's bytes were flushed
//   after they were last written and its name after it was made (the
//   directory, or the filesystem), and every earlier removal from the
//   destination (a copy taken back) was flushed too, so that no copy taken
//   back comes back beside the source it was taken back for.
// A file or name that was there before the model started counts as never
// flushed; a file named that the model never saw written (a bundle renamed
// within its filesystem) carries bytes it did not see, and is not judged.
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

  // What a power cut at a naming or just before a deletion would have lost
  // or brought back, one line each.
  const std::vector<std::string>& losses() const { return losses_; }
  int deletions_checked() const { return deletions_checked_; }

 private:
  using Inode = std::pair<std::uint64_t, std::uint64_t>;  // device, inode
  static void observe(int call, int fd, const char* name);
  void naming(int dir_fd, const Inode& dir, const std::string& name);
  void removing(const Inode& dir, const std::string& name);
  long flushed_since(const Inode& file) const;

  std::string source_dir_, dest_dir_;
  Inode source_{}, dest_{};
  long clock_ = 0;         // counts the calls seen
  long dest_removed_ = 0;  // the last removal from the destination
  std::map<Inode, long> written_, flushed_;
  std::map<std::uint64_t, long> filesystem_flushed_;
  std::map<std::pair<Inode, std::string>, long> named_;
  std::vector<std::string> losses_;
  int deletions_checked_ = 0;
};

}  // namespace testing_support
