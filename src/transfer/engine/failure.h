// A fatal failure of the run, carried back to the run driver, which restores
// the screen and reports it as "message: system text"; and a bundle skipped,
// which the run reports the same way and goes on. What became of a bundle.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace transfer {

struct Failure {
  std::string message;  // names the directory, bundle or log it is about
  int error = 0;        // errno of the failed call
};

// Empty on success.
using Outcome = std::optional<Failure>;

// Why a bundle could not be moved in this run and stays whole in the source.
enum class SkipReason : std::uint8_t {
  unreadable,    // its source cannot be opened or read (held, no permission, gone)
  changed,       // it changed while it was copied, or before its naming or deletion
  no_space,      // it does not fit into the destination's free space or quota
  no_free_name,  // every name it may have in the destination is taken by another file
  undeletable,   // its source cannot be deleted: the copy was taken back
  damaged,       // with --verify: its archive is not whole (truncated, damaged, none at all)
};

// A short text for the reason, as the window shows it.
inline const char* describe(SkipReason reason) {
  switch (reason) {
    case SkipReason::unreadable:
      return "cannot be read";
    case SkipReason::changed:
      return "changed while it was moved";
    case SkipReason::no_space:
      return "does not fit into the destination";
    case SkipReason::no_free_name:
      return "its name is taken in the destination";
    case SkipReason::undeletable:
      return "cannot be deleted";
    case SkipReason::damaged:
      return "is damaged";
  }
  return "";
}

struct Skip {
  std::string name;        // the bundle's file name in the source
  std::uint64_t size = 0;  // its size as found
  SkipReason reason = SkipReason::unreadable;
  Failure failure;  // the line for standard error, as for a fatal failure
  // Whether standard error is to hear of it: a damaged bundle told in an
  // earlier run, and unchanged since, is not told again.
  bool told = true;
};

// What became of one bundle handed on to be moved.
enum class Fate : std::uint8_t {
  moved,      // moved and logged (for a copy: batched, and moved once committed)
  no_bundle,  // not the plain file found, or nothing to do: left alone, not counted
  skipped,    // could not be moved: whole in the source, logged, `skip` says why
  stopped,    // a signal asked the run to stop: nothing of it is kept or logged
  failed,     // `failure` ends the run
};

struct BundleOutcome {
  BundleOutcome() = default;
  explicit BundleOutcome(Fate f, Failure why = {}) : fate(f), failure(std::move(why)) {}
  explicit BundleOutcome(Skip s) : fate(Fate::skipped), skip(std::move(s)) {}

  Fate fate = Fate::moved;
  Failure failure;  // for Fate::failed
  Skip skip;        // for Fate::skipped

  static BundleOutcome of(Outcome outcome) {
    return outcome ? BundleOutcome{Fate::failed, std::move(*outcome)} : BundleOutcome{};
  }
};

}  // namespace transfer
