/*
 * Turns the parsed options into the rules the selection works by. Plain options are copied over,
 * while --unpacked adds two weighing callbacks and one reading of free space. The callbacks hold
 * references to the directories and look into archives only when called.
 */
#include "transfer/cli/selection_rules.h"

#include "platform/file_io.h"
#include "transfer/engine/archive_look.h"
#include "transfer/engine/clock.h"

namespace transfer {
namespace {

// Free space that cannot be read keeps no bundle back: the tosser's own
// check of its free space still stands.
std::uint64_t free_space(const std::string& path) {
  platform::Space space;
  if (platform::space_of(path, &space) != 0) return UINT64_MAX;
  return space.free_bytes;
}

}  // namespace

SelectionRules rules_of(const Options& options, const platform::File& source_dir,
                        const platform::File& dest_dir) {
  SelectionRules rules;
  rules.top_up = options.top_up;
  rules.dest_dir = &dest_dir;
  rules.oldest_first = options.oldest_first;
  rules.strict_names = options.strict_names;
  rules.packets = options.packets;
  rules.settle_seconds = options.settle_seconds;
  // One reading of the clock serves the whole selection, so the ages of all files are measured
  // against the same moment.
  rules.now_ns = now_ns();
  if (options.unpacked) {
    rules.weigh = [&source_dir](std::string_view name, const InboundEntry& entry) {
      return weigh_bundle(source_dir, std::string(name), entry.size);
    };
    // Only the byte count is handed on here, where weigh above returns the whole result.
    rules.weigh_waiting = [&dest_dir](const std::string& name, const platform::Status& status) {
      return weigh_bundle(dest_dir, name, status.size).bytes;
    };
    rules.unpack_free =
        free_space(options.unpack_dir.empty() ? dest_dir.path() : options.unpack_dir);
  }
  return rules;
}

}  // namespace transfer
