// The look into a bundle on disk: what it counts toward the limit with
// --unpacked (its members' stated sizes), and with --verify whether its
// archive is whole, read through the very file that is then moved.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file.h"
#include "platform/file_io.h"
#include "transfer/engine/planner.h"
#include "transfer/rules/archive/archive.h"

namespace transfer {

// A bundle's open file as the archive readers read it, by offset, leaving
// its position to the copy. The first read error is kept.
class FileSource final : public archive::ByteSource {
 public:
  FileSource(const platform::File& file, std::uint64_t size) : file_(file), size_(size) {}
  std::uint64_t size() const override { return size_; }
  bool read_at(std::uint64_t offset, std::span<std::uint8_t> into) const override;
  platform::Error error() const { return error_; }

 private:
  const platform::File& file_;
  std::uint64_t size_;
  mutable platform::Error error_ = 0;
};

// What a bundle of `dir` counts toward the limit: the sum of its members'
// sizes as its archive's directory states them, or its file size where that
// is not read (a kind without sizes, a damaged or unreadable bundle), with
// a note that says why.
Weight weigh_bundle(const platform::File& dir, const std::string& name, std::uint64_t file_size);

// The check of --verify, on a bundle's open file as found (`status`): a
// loose packet (.pkt) by its header and length, anything else by its
// archive. `error` is the read error behind an `unreadable` condition.
struct Check {
  archive::Listing listing;
  platform::Error error = 0;
  bool damaged() const { return listing.verdict.condition == archive::Condition::damaged; }
  bool unreadable() const { return listing.verdict.condition == archive::Condition::unreadable; }
};
Check check_bundle(const platform::File& file, const std::string& name,
                   const platform::Status& status);

}  // namespace transfer
