#include "platform/signals.h"

#include <atomic>

namespace platform {
namespace {

std::atomic<bool> stop_flag = false;

}  // namespace

bool stop_requested() {
  return stop_flag;
}

}  // namespace platform
