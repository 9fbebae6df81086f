#include "transfer/failure.h"

#include <cstdio>
#include <cstring>

#include "platform/standard_output.h"
#include "windows/window_stack.h"

namespace transfer {

void report_skips(const std::vector<Skip>& skips) {
  if (skips.empty()) return;
  platform::flush_standard_output();
  for (const Skip& skip : skips)
    std::fprintf(stderr, "%s: %s\n", skip.failure.message.c_str(),
                 std::strerror(skip.failure.error));
}

int report_failure(const Failure& failure) {
  while (windows::open_window_count() > 0) windows::close_window();
  platform::flush_standard_output();
  std::fprintf(stderr, "%s: %s\n", failure.message.c_str(), std::strerror(failure.error));
  return 1;
}

}  // namespace transfer
