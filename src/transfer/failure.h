// A fatal failure of the run, carried back to the run driver, which restores
// the screen and reports it as "message: system text".
#pragma once

#include <optional>
#include <string>

namespace transfer {

struct Failure {
  std::string message;
  int error = 0;  // errno of the failed call
};

// Empty on success.
using Outcome = std::optional<Failure>;

// Gives the screen back first, so that the message lands on the restored
// terminal, then writes "message: system text" on standard error. Returns
// the exit code, 1.
int report_failure(const Failure& failure);

}  // namespace transfer
