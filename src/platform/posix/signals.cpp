/*
 * Answers whether a stop was asked from one file-local flag.
 */
#include "platform/signals.h"

#include <csignal>

namespace platform {
namespace {

volatile std::sig_atomic_t stop_flag = 0;

}  // namespace

bool stop_requested() {
  return stop_flag != 0;
}

}  // namespace platform
