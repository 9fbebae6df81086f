// The helpers of test_support.h that need nothing of the host: what each
// host's own test_support file leaves to this one.
#include <algorithm>
#include <filesystem>
#include <sstream>

#include "platform/fault_hook.h"
#include "screen/console.h"
#include "screen/window_stack.h"
#include "test_support.h"

namespace testing_support {

std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    std::string name = entry.path().filename().string();
    // A run's lock file stays in its inbound; it is no mail.
    if (name != kRunLockFile) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> log_messages(const std::string& log_path) {
  std::vector<std::string> messages;
  std::istringstream in(read_file(log_path));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    messages.push_back(line.size() > 15 ? line.substr(15) : line);
  }
  return messages;
}

std::string pattern_bytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  unsigned state = seed * 2654435761u + 1;
  for (auto& b : bytes) {
    state = state * 1103515245u + 12345u;
    b = static_cast<char>(state >> 16);
  }
  return bytes;
}

std::string screen_text(int row, int from, int to) {
  std::string text;
  for (int column = from; column <= to; ++column)
    text.push_back(static_cast<char>(platform::screen_cell(column, row).ch));
  return text;
}

void reset_screen_state() {
  windows::reset_window_stack();
  platform::reset_console();
  platform::set_fault_hook({});
  platform::set_pretence_hook({});
}

}  // namespace testing_support
