// A fatal failure of the run, carried back to the run driver, which restores
// the screen and reports it as "message: system text".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace transfer {

struct Failure {
  std::string message;
  int error = 0;  // errno of the failed call
};

// Empty on success.
using Outcome = std::optional<Failure>;

// What became of one bundle handed on to be moved.
enum class Fate : std::uint8_t {
  moved,      // moved and logged
  no_bundle,  // not the plain file found, or nothing to do: left alone, not counted
  stopped,    // a signal asked the run to stop: nothing of it is kept or logged
  failed,     // `failure` ends the run
};

struct BundleOutcome {
  BundleOutcome() = default;
  explicit BundleOutcome(Fate f, Failure why = {}) : fate(f), failure(std::move(why)) {}

  Fate fate = Fate::moved;
  Failure failure;  // for Fate::failed

  static BundleOutcome of(Outcome outcome) {
    return outcome ? BundleOutcome{Fate::failed, std::move(*outcome)} : BundleOutcome{};
  }
};

// Gives the screen back first, so that the message lands on the restored
// terminal, then writes "message: system text" on standard error. Returns
// the exit code, 1.
int report_failure(const Failure& failure);

}  // namespace transfer
