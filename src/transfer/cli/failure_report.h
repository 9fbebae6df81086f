// Failures and skips as the sysop reads them: on standard error, once the
// screen is given back.
#pragma once

#include <vector>

#include "transfer/engine/failure.h"

namespace transfer {

// Gives the screen back first, so that the message lands on the restored
// terminal, then writes "message: system text" on standard error. Returns
// the exit code, 1.
int report_failure(const Failure& failure);

// Writes each skip's "message: system text" on standard error, in the order
// met; once the screen has been given back.
void report_skips(const std::vector<Skip>& skips);

}  // namespace transfer
