// Which damaged bundles were told already, so that a run every few minutes
// names a damaged bundle once, and again only when it changes (its size or
// its modification time). Kept in a hidden file in the inbound, beside the
// bundles it is about: `.quotamov-damaged`, one line per bundle,
// "<size> <modification time in ns> <name>". The run holds the inbound's
// lock while it reads and rewrites it.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/file.h"
#include "platform/file_io.h"

namespace transfer {

inline constexpr const char* kDamageRecordName = ".quotamov-damaged";

class DamageRecord {
 public:
  // The record of `dir`; none when there is no record or it cannot be read
  // (then every damaged bundle is told again: noise, never silence).
  static DamageRecord load(const platform::File& dir);

  // A bundle found damaged as `status` says: true when it is to be told
  // (not told before, or changed since), and from now on it is told.
  bool first_time(const std::string& name, const platform::Status& status);
  // A bundle that moved, or was found whole: if it is damaged again later,
  // that is told.
  void forget(const std::string& name) { changed_ |= entries_.erase(name) != 0; }

  // Rewrites the record in `dir`, without the bundles that are gone or
  // changed since they were told. Written only when it changed.
  [[nodiscard]] platform::Error save(const platform::File& dir) const;

  // The record as text, and read back (for the tests).
  std::string text() const;
  static DamageRecord parse(std::string_view text);

 private:
  struct Seen {
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
  };
  std::map<std::string, Seen, std::less<>> entries_;
  bool changed_ = false;
};

}  // namespace transfer
