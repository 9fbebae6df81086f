/*
 * Ends a failed run: windows are closed and pending standard output is flushed before the error
 * line goes to standard error.
 */
#include "transfer/failure.h"

#include <cstdio>

#include "platform/messages.h"
#include "platform/standard_output.h"
#include "windows/window_stack.h"

namespace transfer {

int report_failure(const Failure& failure) {
  while (windows::open_window_count() > 0) windows::close_window();
  platform::flush_standard_output();
  platform::write_line(stderr, failure.message + ": " + platform::error_text(failure.error));
  return 1;
}

}  // namespace transfer
