/*
 * Reads two open files in step, 64 KiB at a time, and stops at the first difference or read error;
 * `*same` turns true only at the end.
 */
#include "transfer/engine/same_content.h"

#include <array>
#include <string>

namespace transfer {

platform::Error same_content(const platform::File& a, const platform::File& b, bool* same) {
  *same = false;
  std::array<char, 1 << 16> left, right;
  for (;;) {
    std::size_t got_left = 0, got_right = 0;
    if (platform::Error e = platform::read_file(a, left.data(), left.size(), &got_left)) return e;
    if (platform::Error e = platform::read_file(b, right.data(), right.size(), &got_right))
      return e;
    if (got_left != got_right) return 0;
    // Both counts are zero here, so two empty files are the same.
    if (got_left == 0) break;
    if (std::char_traits<char>::compare(left.data(), right.data(), got_left) != 0) return 0;
  }
  *same = true;
  return 0;
}

}  // namespace transfer
