// What every reader shares: bounded reads at an offset, little-endian
// fields, a streamed pass over a range, and the tally of the members.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "transfer/rules/archive/byte_source.h"
#include "transfer/rules/archive/listing.h"

namespace transfer::archive::detail {

enum class Depth { structure, contents };

inline std::uint16_t le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
inline std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::uint64_t le64(const std::uint8_t* p) {
  return le32(p) | static_cast<std::uint64_t>(le32(p + 4)) << 32;
}

inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// A name from a header as it may appear in a reason: printable ASCII only,
// at most 64 characters.
std::string printable(std::string_view name);

// "member 3" style numbering (from 1) for reasons.
std::string nth(std::uint64_t index);

class Reader {
 public:
  explicit Reader(const ByteSource& source) : source_(source), size_(source.size()) {}
  std::uint64_t size() const { return size_; }
  bool inside(std::uint64_t offset, std::uint64_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }
  // All of `into` from `offset`; false when the range is not inside the
  // file or the source failed (then failed() tells which).
  bool read(std::uint64_t offset, std::span<std::uint8_t> into);
  // The range in pieces of at most 16 KiB, in order, through `take`, which
  // may stop the pass by returning false. True when the whole range was
  // read and taken.
  bool stream(std::uint64_t offset, std::uint64_t length,
              const std::function<bool(std::span<const std::uint8_t>)>& take);
  bool failed() const { return failed_; }
  std::uint64_t failed_at() const { return failed_at_; }

 private:
  const ByteSource& source_;
  std::uint64_t size_;
  bool failed_ = false;
  std::uint64_t failed_at_ = 0;
  std::vector<std::uint8_t> piece_;
};

// The listing as it is built.
class Tally {
 public:
  Tally(Kind kind, MemberVisitor visit) : visit_(std::move(visit)) { listing_.kind = kind; }
  void member(std::string_view name, std::uint64_t stated_size, std::uint64_t data_offset,
              std::uint64_t data_size);
  // A member whose unpacked size its header does not state.
  void size_unknown() { size_unknown_ = true; }
  std::uint64_t members() const { return listing_.members; }
  Listing whole();
  // Damage, unless the source itself failed under `in`.
  Listing damaged(const Reader& in, std::string reason);
  Listing not_checked(std::string reason);

 private:
  MemberVisitor visit_;
  Listing listing_;
  bool size_unknown_ = false;
};

// The readers, one per kind, each reached through archive.h's front.
Listing read_zip(const ByteSource& source, Depth depth, const MemberVisitor& visit);
Listing read_arj(const ByteSource& source, Depth depth, const MemberVisitor& visit);
Listing read_lha(const ByteSource& source, const MemberVisitor& visit);
Listing read_arc(const ByteSource& source, const MemberVisitor& visit);
Listing read_rar4(const ByteSource& source, const MemberVisitor& visit);
Listing read_rar5(const ByteSource& source, const MemberVisitor& visit);
Listing read_zoo(const ByteSource& source, const MemberVisitor& visit);
Listing read_seven_zip(const ByteSource& source);
Listing read_ftn_packet(const ByteSource& source);

// CRC-32 (the ZIP, ARJ, RAR and 7z one) of a range, streamed.
bool crc32_of(Reader& in, std::uint64_t offset, std::uint64_t length, std::uint32_t& crc);

}  // namespace transfer::archive::detail
