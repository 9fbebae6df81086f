// What the archive readers read from: a bundle's bytes by offset, so that a
// large bundle is looked at piece by piece and never held whole.
#pragma once

#include <cstdint>
#include <span>

namespace transfer::archive {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Fills all of `into` with the bytes from `offset` on. The readers ask only
  // for bytes inside size(); false means they could not be had (the medium
  // failed), which the readers report apart from damage.
  virtual bool read_at(std::uint64_t offset, std::span<std::uint8_t> into) const = 0;
};

// Bytes already in memory: the tests' and the fuzzers' source.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool read_at(std::uint64_t offset, std::span<std::uint8_t> into) const override;

 private:
  std::span<const std::uint8_t> bytes_;
};

}  // namespace transfer::archive
