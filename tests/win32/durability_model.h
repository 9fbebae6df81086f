// A model of what a power cut keeps, fed by the Windows door's calls: only
// what was flushed after its last change. It follows the fault hook's calls
// of one process while it moves bundles from one directory into another and,
// just before each deletion of a source, checks that the bundle's copy would
// survive a power cut at that moment: its bytes flushed after they were last
// written, and its name made durable after it was given, by a flush of the
// directory or of the copy itself once named (which writes the file's record
// with its new name and commits the journal that holds the rename). A file
// or name that was there before the model started counts as never flushed;
// a file of the source directory that came after (the run's own probe) is
// no bundle.
// The hook is asked before each call: the model sees what the door asks for,
// so the tests that use it run without faults.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/fault_hook.h"

namespace testing_support {

class DurabilityModel {
 public:
  // `refusals`, when given, is asked first: a call it fails is not made.
  DurabilityModel(std::string source_dir, std::string dest_dir, platform::FaultHook refusals = {});
  ~DurabilityModel();
  DurabilityModel(const DurabilityModel&) = delete;
  DurabilityModel& operator=(const DurabilityModel&) = delete;

  // What a power cut just before a deletion would have lost, one line each.
  const std::vector<std::string>& losses() const { return losses_; }
  int deletions_checked() const { return deletions_checked_; }

 private:
  using Identity = std::pair<std::uint64_t, std::uint64_t>;  // volume, file index
  int observe(platform::Op op, const std::string& path);
  // The file or directory `path` names now, else the one it named when last
  // seen (a temporary's hidden name is gone once the copy is named).
  bool identity_of(const std::string& path, Identity* identity);
  void removing(const std::string& name);

  std::string source_prefix_, dest_dir_;
  std::vector<std::string> sources_;  // the source directory's names at the start
  platform::FaultHook refusals_;
  long clock_ = 0;  // counts the calls seen
  std::map<std::string, Identity> seen_;
  std::map<Identity, long> written_, flushed_;
  std::map<std::string, long> named_;  // by the copy's path
  std::vector<std::string> losses_;
  int deletions_checked_ = 0;
};

}  // namespace testing_support
