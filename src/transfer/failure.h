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

}  // namespace transfer
