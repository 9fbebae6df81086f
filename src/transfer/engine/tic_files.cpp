#include "transfer/engine/tic_files.h"

#include <vector>

namespace transfer {
namespace {

// Up to the limit; a read that fails ends the text where it got to.
std::string read_up_to_limit(const platform::File& file, bool* cut) {
  std::string text(kTicReadLimit + 1, '\0');
  std::size_t filled = 0;
  while (filled < text.size()) {
    std::size_t got = 0;
    if (platform::read_file(file, text.data() + filled, text.size() - filled, &got) != 0 ||
        got == 0)
      break;
    filled += got;
  }
  *cut = filled > kTicReadLimit;
  text.resize(*cut ? kTicReadLimit : filled);
  return text;
}

}  // namespace

void read_tic_files(const platform::File& dir, const std::vector<std::string>& tics,
                    AnnouncedFiles* announced) {
  for (const std::string& name : tics) {
    platform::File tic;
    if (platform::open_bundle(dir, name, &tic) != 0) continue;
    bool cut = false;
    std::string text = read_up_to_limit(tic, &cut);
    // A line the limit cut in two would name a file that is not there.
    if (cut) {
      const std::size_t last_end = text.find_last_of("\r\n");
      text.resize(last_end == std::string::npos ? 0 : last_end + 1);
    }
    add_tic_names(text, announced);
  }
}

platform::Error read_announced_files(const platform::File& dir, AnnouncedFiles* announced) {
  std::vector<std::string> tics;
  if (platform::Error e = platform::list_files(dir, is_tic_name, &tics)) return e;
  read_tic_files(dir, tics, announced);
  return 0;
}

}  // namespace transfer
