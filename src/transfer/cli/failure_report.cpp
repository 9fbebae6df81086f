#include "transfer/cli/failure_report.h"

#include <cstdio>

#include "platform/messages.h"
#include "platform/standard_output.h"
#include "screen/window_stack.h"

namespace transfer {

void report_skips(const std::vector<Skip>& skips) {
  if (skips.empty()) return;
  platform::flush_standard_output();
  for (const Skip& skip : skips) {
    // A damaged bundle is said once, until it changes; its line needs no
    // system text.
    if (!skip.told) continue;
    platform::write_line(
        stderr, skip.failure.error == 0
                    ? skip.failure.message
                    : skip.failure.message + ": " + platform::error_text(skip.failure.error));
  }
}

int report_failure(const Failure& failure) {
  while (windows::open_window_count() > 0) windows::close_window();
  platform::flush_standard_output();
  platform::write_line(stderr, failure.message + ": " + platform::error_text(failure.error));
  return 1;
}

}  // namespace transfer
