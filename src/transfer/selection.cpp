#include "transfer/selection.h"

#include <vector>

#include "platform/file_io.h"
#include "platform/wildcard.h"
#include "transfer/quota.h"

namespace transfer {
namespace {

bool has_control_character(std::string_view name) {
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

int day_of_bundle(std::string_view name) {
  // Only the mask of the extension's first two letters can match: the
  // inbound may hold many other files, and this is asked of each.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || name.size() - dot < 3) return -1;
  const char first = lower(name[dot + 1]);
  const char second = lower(name[dot + 2]);
  for (std::size_t day = 0; day < day_masks.size(); ++day) {
    if (day_masks[day][2] != first || day_masks[day][3] != second) continue;
    if (has_control_character(name) || !platform::matches_wildcard(day_masks[day], name)) return -1;
    return static_cast<int>(day);
  }
  return -1;
}

bool is_bundle_name(std::string_view name) {
  return day_of_bundle(name) >= 0;
}

SelectionResult select_bundles(const platform::File& source_dir, std::uint32_t max_size,
                               const Survey& survey, const MoveBundle& move,
                               const KeepBundle& keep) {
  SelectionResult result;
  std::vector<std::string> names;
  // A directory that cannot be searched holds no bundle.
  if (platform::list_files(source_dir, is_bundle_name, &names) != 0) return result;

  // Each weekday's bundles in the order the directory gave them.
  std::array<std::vector<const std::string*>, day_masks.size()> by_day;
  for (const std::string& name : names)
    by_day[static_cast<std::size_t>(day_of_bundle(name))].push_back(&name);

  for (const auto& day : by_day) {
    for (const std::string* name : day) {
      platform::Status bundle;
      if (platform::entry_status(source_dir, *name, &bundle) != 0 ||
          bundle.kind != platform::EntryKind::regular)
        continue;
      result.running_total += bundle.size;
      const Verdict verdict = judge_bundle(result.running_total, max_size, survey.same_drive,
                                           survey.dest_free, result.moved_count == 0);
      if (verdict != Verdict::take) {
        if (keep) keep(*name, bundle, verdict);
        continue;
      }
      if (Outcome failed = move(*name, bundle)) {
        result.failure = std::move(failed);
        return result;
      }
      ++result.moved_count;
    }
  }
  return result;
}

}  // namespace transfer
