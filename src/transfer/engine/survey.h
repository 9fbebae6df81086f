// Works out whether source and destination lie on one filesystem and how
// much room they have.
#pragma once

#include <cstdint>
#include <string>

namespace transfer {

struct Survey {
  bool same_drive = false;
  std::uint64_t source_free = 0;  // bytes; 0 where the query failed
  std::uint64_t dest_free = 0;
  std::uint64_t source_total = 0;  // sizes of the filesystems, shown beside the free space
  std::uint64_t dest_total = 0;
};

Survey measure_drives(const std::string& source_dir, const std::string& dest_dir);

class Events;
// The same, told to `events`: what the run does.
Survey survey_drives(const std::string& source_dir, const std::string& dest_dir, Events& events);

}  // namespace transfer
