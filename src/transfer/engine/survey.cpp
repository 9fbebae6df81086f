#include "transfer/engine/survey.h"

#include "platform/file_io.h"
#include "transfer/engine/events.h"

namespace transfer {
namespace {

// A filesystem whose space cannot be asked counts as one with no room.
platform::Space query(const std::string& directory) {
  platform::Space space;
  if (platform::space_of(directory, &space) != 0) return platform::Space{};
  return space;
}

}  // namespace

Survey measure_drives(const std::string& source_dir, const std::string& dest_dir) {
  Survey survey;
  // Two directories whose filesystems cannot be told count as two drives.
  bool same = false;
  survey.same_drive = platform::same_filesystem(source_dir, dest_dir, &same) == 0 && same;
  const platform::Space source_space = query(source_dir);
  survey.source_free = source_space.free_bytes;
  survey.source_total = source_space.total_bytes;
  if (survey.same_drive) {
    survey.dest_free = survey.source_free;
    survey.dest_total = survey.source_total;
  } else {
    const platform::Space dest_space = query(dest_dir);
    survey.dest_free = dest_space.free_bytes;
    survey.dest_total = dest_space.total_bytes;
  }
  return survey;
}

Survey survey_drives(const std::string& source_dir, const std::string& dest_dir, Events& events) {
  const Survey survey = measure_drives(source_dir, dest_dir);
  events.surveyed(survey);
  return survey;
}

}  // namespace transfer
