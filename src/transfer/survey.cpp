/*
 * Records in the shared survey which drives the two directories are on and how much room each has,
 * and prints the findings. Whether the drives are the same is settled first, because that decides
 * if the destination is queried separately.
 */
#include "transfer/survey.h"

#include <cinttypes>

#include "platform/console.h"
#include "platform/disk_space.h"

namespace transfer {

SurveyResults survey;

namespace {

platform::dfree query(const std::string& directory) {
  // Space that cannot be read is taken as 0 free of 0 total, so the survey goes on.
  return platform::getdfree(directory).value_or(platform::dfree{0, 0});
}

}  // namespace

void survey_drives(const std::string& source_dir, const std::string& dest_dir) {
  const auto source = platform::drive_of(source_dir);
  const auto dest = platform::drive_of(dest_dir);
  survey.source_drive = source.value_or(0);
  // An unknown drive is stored as 0, so the comparison below uses the optionals instead: two
  // unknown drives would otherwise look equal.
  survey.dest_drive = dest.value_or(0);
  // A directory whose filesystem cannot be told counts as a drive of its own.
  if (source && dest && *source == *dest) {
    platform::cprintf("Source and Destination Drives are same:  Taking into account for moving\n\r");
    survey.same_drive = true;
  }

  const platform::dfree source_space = query(source_dir);
  survey.source_free = source_space.free_bytes;
  if (!survey.same_drive) {
    platform::cprintf("Source drive has %" PRIu64 " of %" PRIu64 " bytes free\n\r",
                      survey.source_free, source_space.total_bytes);
    const platform::dfree dest_space = query(dest_dir);
    survey.dest_free = dest_space.free_bytes;
    platform::cprintf("Destination drive has %" PRIu64 " of %" PRIu64 " bytes free\n\r",
                      survey.dest_free, dest_space.total_bytes);
  } else {
    survey.dest_free = survey.source_free;
    platform::cprintf("Work drive has %" PRIu64 " of %" PRIu64 " bytes free\n\r", survey.dest_free,
                      source_space.total_bytes);
  }
}

}  // namespace transfer
