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

}  // namespace

bool is_bundle_name(std::string_view name) {
  if (has_control_character(name)) return false;
  for (const char* mask : day_masks)
    if (platform::matches_wildcard(mask, name)) return true;
  return false;
}

SelectionResult select_bundles(const platform::File& source_dir, std::uint32_t max_size,
                               const Survey& survey, const MoveBundle& move) {
  SelectionResult result;
  std::vector<platform::Entry> bundles;
  // A directory that cannot be searched holds no bundle.
  if (platform::list_files(source_dir, is_bundle_name, &bundles) != 0) return result;

  for (const char* mask : day_masks) {
    for (const platform::Entry& bundle : bundles) {
      if (!platform::matches_wildcard(mask, bundle.name)) continue;
      result.running_total += bundle.size;
      if (!takes_bundle(result.running_total, max_size, survey.same_drive, survey.dest_free,
                        result.moved_count == 0))
        continue;
      if (Outcome failed = move(bundle.name)) {
        result.failure = std::move(failed);
        return result;
      }
      ++result.moved_count;
    }
  }
  return result;
}

}  // namespace transfer
