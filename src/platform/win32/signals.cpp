#include "platform/signals.h"

#include <windows.h>

namespace platform {
namespace {

ScreenRelease screen_release = nullptr;

}  // namespace

// Ctrl-C, Ctrl-Break and a closed console window are taken by the console's
// own handler (terminal.cpp), which gives the screen back and lets the system
// end the process; a copy under way deletes itself when it is closed. So no
// stop is ever asked of the run here.
void catch_stop_signals() {}

bool stop_requested() {
  return false;
}

void end_by_signal() {
  if (screen_release != nullptr) screen_release();
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

void set_screen_release(ScreenRelease release) {
  screen_release = release;
}

}  // namespace platform
