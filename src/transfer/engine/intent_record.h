// What a run is about to deliver, written down before it delivers it: a run
// killed between a delivery and its log line leaves the next run what it
// needs to add that line, and no more. The states of the record:
//
//   state     the file                     a kill there leaves
//   idle      empty, or none               nothing to complete
//   begun     the group, whole             the next run completes its lines
//   done      emptied once the lines are   nothing to complete
//             written
//
// A group names the log and its length before the group's lines, the
// destination, and each bundle with the file it will be there (its file
// number and size): the next run finds that file under one of the bundle's
// delivery names and adds a line only where the bundle has left the source
// and the log has none for it since that length. A group cut short in its
// own write has no end mark and counts as none: its deliveries had not
// begun.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "platform/file_io.h"

namespace transfer {

inline constexpr const char* kIntentRecordName = ".quotamov-intent";

struct Intent {
  std::string name;         // in the source
  std::uint64_t inode = 0;  // of the file that stands under its name in the destination
  std::uint64_t size = 0;
};

struct IntentGroup {
  std::string log_path;          // absolute
  std::uint64_t log_length = 0;  // before the group's lines
  std::string dest_dir;          // as the lines name it, ending in the separator
  std::vector<Intent> intents;
};

std::string intent_text(const IntentGroup& group);
// Empty for a text that is no whole group.
std::optional<IntentGroup> parse_intent(std::string_view text);

// The record in the source directory, which outlives it. Opened by the first
// group (or the look for a group left); removed, empty, at the end of the run.
class IntentRecord {
 public:
  explicit IntentRecord(const platform::File& source_dir) : dir_(source_dir) {}

  // The group a run cut short left, if any.
  [[nodiscard]] platform::Error read_left(std::optional<IntentGroup>* left);
  [[nodiscard]] platform::Error begin(const IntentGroup& group);
  [[nodiscard]] platform::Error done();
  bool begun() const { return begun_; }
  // At the end of a run: an emptied record goes.
  void remove();

 private:
  const platform::File& dir_;
  platform::File file_;
  bool begun_ = false;
  std::uint64_t length_ = 0;  // of what the file holds
};

}  // namespace transfer
