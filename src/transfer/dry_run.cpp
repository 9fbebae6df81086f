/*
 * Walks through the selection and prints a verdict for each bundle where a real run would move it.
 * Both directories and the log are checked first, then the drives are measured, and select_bundles
 * calls back for each bundle to take or keep. judge_move compares a bundle to be taken with what
 * already stands under its name in the destination. The first failure ends the run with its
 * message, and the limit line is printed only after a full pass.
 */
#include "transfer/dry_run.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>

#include "platform/file.h"
#include "platform/file_io.h"
#include "platform/signals.h"
#include "transfer/activity_log.h"
#include "transfer/failure.h"
#include "transfer/mover.h"
#include "transfer/same_content.h"
#include "transfer/selection.h"
#include "transfer/survey.h"

namespace transfer {
namespace {

constexpr const char* kSourceFailed = "Unable to get into source dir";
constexpr const char* kDestFailed = "Unable to get into destination dir";
constexpr const char* kDestTaken = "Unable to Open Destination File";

// What the probe of a real run would find, asked of the rights only.
Outcome check_directory(const std::string& directory, const char* message, platform::File* dir) {
  // An error of 0 is success and skips the return; an empty Outcome at the end means the directory
  // passed and dir is open.
  if (platform::Error e = platform::check_directory_writable(directory)) return Failure{message, e};
  if (platform::Error e = platform::open_directory(directory, dir)) return Failure{message, e};
  return std::nullopt;
}

const char* reason(Verdict why) {
  return why == Verdict::no_room ? "free-space" : "quota";
}

void show(const char* verb, const std::string& name, std::uint64_t size, const std::string& what) {
  std::printf("%s %s %" PRIu64 " %s\n", verb, name.c_str(), size, what.c_str());
}

// What the mover would do with the bundle: move it, complete a move that was
// cut short (the same bytes already stand under its name), or stop at a name
// that another file holds.
Outcome judge_move(const platform::File& source, const platform::File& dest,
                   const std::string& name, const platform::Status& found) {
  platform::Status existing;
  // A name that does not exist is no error here: it shows as the kind "missing", which is the
  // plain case of a move.
  if (platform::Error e = platform::entry_status(dest, name, &existing))
    return Failure{kDestTaken, e};
  if (existing.kind == platform::EntryKind::missing) {
    show("move", name, found.size, dest.path() + name);
    return std::nullopt;
  }
  const Failure taken{kDestTaken, EEXIST};
  // Device and inode together identify a file, so this catches a destination name that leads to
  // the source file itself, which is no copy of it.
  const bool same_file = existing.device == found.device && existing.inode == found.inode;
  // The cheap tests come first, and contents are read only for a separate regular file of equal
  // size. A 500-byte file under the name of an 800-byte bundle is refused without opening either.
  if (existing.kind != platform::EntryKind::regular || same_file || existing.size != found.size)
    return taken;
  platform::File from, copy;
  if (platform::Error e = platform::open_bundle(source, name, &from))
    return Failure{"Unable to Open Source File", e};
  // A file that cannot be opened cannot be shown to be the same bundle, so the name counts as
  // taken whatever the error was.
  if (platform::open_bundle(dest, name, &copy) != 0) return taken;
  bool same = false;
  if (platform::Error e = same_content(from, copy, &same)) return Failure{kDestTaken, e};
  if (!same) return taken;
  show("keep", name, found.size, "resume");
  return std::nullopt;
}

}  // namespace

int dry_run(const std::string& source_dir, const std::string& dest_dir, std::uint32_t max_size) {
  platform::File source, dest;
  if (Outcome failed = check_directory(source_dir, kSourceFailed, &source))
    return report_failure(*failed);
  if (Outcome failed = check_directory(dest_dir, kDestFailed, &dest))
    return report_failure(*failed);
  // Checked before the selection, so a log that cannot be used ends the run before any bundle line
  // is printed.
  if (Outcome failed = check_log()) return report_failure(*failed);

  const Survey survey = measure_drives(source_dir, dest_dir);
  const SelectionResult selection = select_bundles(
      source, max_size, survey,
      [&](const std::string& name, const platform::Status& found) -> Outcome {
        // Asked before each bundle is judged; a comparison already under way is not broken off by
        // this test.
        if (platform::stop_requested()) return Failure{kStopped, EINTR};
        return judge_move(source, dest, name, found);
      },
      [](const std::string& name, const platform::Status& found, Verdict why) {
        show("keep", name, found.size, reason(why));
      });
  // Comes before the failure test because a stop also arrives as a failure, kStopped, and would
  // otherwise be reported like an ordinary one.
  if (platform::stop_requested()) platform::end_by_signal();
  if (selection.failure) return report_failure(*selection.failure);
  // Being last, this line tells a reader of the output that the list above it is complete.
  std::printf("limit %" PRIu32 "\n", max_size);
  return 0;
}

}  // namespace transfer
