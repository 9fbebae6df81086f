// What a run did, counted for the line shown after an interactive run.
#pragma once

#include <cstdint>
#include <string>

#include "transfer/rules/quota.h"

namespace transfer {

struct Tally {
  std::uint64_t moved_bundles = 0;
  std::uint64_t moved_bytes = 0;
  std::uint64_t kept_for_quota = 0;   // beyond the limit
  std::uint64_t kept_for_room = 0;    // the limit would not fit into the destination
  std::uint64_t failed = 0;           // the bundle whose move ended the run
  std::uint64_t kept_for_top_up = 0;  // what waits in the destination fills the limit
  std::uint64_t kept_for_settle = 0;  // changed too recently
  std::uint64_t kept_for_strict = 0;  // no bundle's name by the strict rule
  std::uint64_t kept_for_tic = 0;     // a .tic names it: the file tosser's
  std::uint64_t skipped = 0;          // could not be moved; the run went on
  std::uint64_t damaged = 0;          // --verify found its archive not whole
  std::uint64_t kept_too_large = 0;   // unpacked, it would not fit where it is unpacked
  // With --unpacked: what the bundles moved unpack to, as their archives state.
  bool unpacked_counted = false;
  std::uint64_t moved_unpacked = 0;
};

// Counts a file the selection kept in the inbound under its reason.
void count_kept(Tally* tally, Verdict why);

// Digits in groups of three joined by commas, whatever the locale.
std::string group_digits(std::uint64_t number);

// "quotamov: moved 12 bundles (3,456,789 bytes); 4 left (quota)"; with
// --unpacked "(3,456,789 bytes, 12,345,678 unpacked)".
std::string summary_line(const Tally& tally);

}  // namespace transfer
