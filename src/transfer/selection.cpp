#include "transfer/selection.h"

#include "platform/dir_search.h"
#include "transfer/mover.h"
#include "transfer/survey.h"

namespace transfer {
namespace {

bool passes_quota(std::uint64_t running_total, std::uint32_t max_size) {
  // Across filesystems the limit itself must fit into the destination's free
  // space as surveyed at the start.
  return running_total <= max_size && (survey.same_drive || max_size <= survey.dest_free);
}

}  // namespace

SelectionResult select_bundles(const std::string& source_dir, const std::string& dest_dir,
                               std::uint32_t max_size) {
  SelectionResult result;
  for (const char* mask : day_masks) {
    platform::ffblk block;
    for (int found = platform::findfirst(source_dir + mask, &block, 0); found == 0;
         found = platform::findnext(&block)) {
      result.running_total += block.ff_fsize;
      if (!passes_quota(result.running_total, max_size) && result.moved_count != 0) continue;
      if (Outcome failed = move_bundle(block.ff_name, source_dir, dest_dir)) {
        // What went before the failure (and its log line) is kept all the
        // same; the failure is the one to report.
        make_moves_last(source_dir, dest_dir);
        result.failure = std::move(failed);
        return result;
      }
      ++result.moved_count;
    }
  }
  if (result.moved_count != 0) result.failure = make_moves_last(source_dir, dest_dir);
  return result;
}

}  // namespace transfer
