// The rules every archive reader keeps whatever the bytes, checked by each
// reader's fuzz target beside its own model:
// - it reads only inside the file, and in all no more than a few times the
//   file's size (no stated count or offset makes it loop or re-read);
// - the listing agrees with the members it showed: their count, their
//   stated sizes summed without wrapping, sizes read only when whole;
// - a whole listing has every member's data inside the file;
// - the check of the contents is the structure's check and more: it is
//   whole only where the structure is, with the same listing, and damaged
//   wherever the structure is;
// - for the formats read as a chain from the start, the file cut inside
//   the last member's data, or just after it, is never whole.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <span>
#include <vector>

#include "transfer/rules/archive/byte_source.h"
#include "transfer/rules/archive/listing.h"
#include "transfer/rules/archive/reading.h"

namespace archive_fuzz {

using namespace transfer::archive;
using detail::Depth;

[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "archive reader: %s\n", what);
  std::abort();
}

class CountingSource final : public ByteSource {
 public:
  explicit CountingSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool read_at(std::uint64_t offset, std::span<std::uint8_t> into) const override {
    if (offset > bytes_.size() || into.size() > bytes_.size() - offset)
      fail("read outside the file");
    std::memcpy(into.data(), bytes_.data() + offset, into.size());
    read_ += into.size();
    return true;
  }
  std::uint64_t bytes_read() const { return read_; }

 private:
  std::span<const std::uint8_t> bytes_;
  mutable std::uint64_t read_ = 0;
};

struct Seen {
  std::uint64_t stated;
  std::uint64_t at;
  std::uint64_t size;
};

using ReadFunction = std::function<Listing(const ByteSource&, Depth, const MemberVisitor&)>;

inline Listing read_counted(std::span<const std::uint8_t> bytes, const ReadFunction& read,
                            Depth depth, std::vector<Seen>& seen) {
  CountingSource source(bytes);
  const Listing listing = read(source, depth, [&](const Member& m) {
    seen.push_back({m.stated_size, m.data_offset, m.data_size});
  });
  // The ZIP reader takes its last 64 KiB at once to find the end record.
  if (source.bytes_read() > 8 * bytes.size() + 140000) fail("read far more than the file");
  if (listing.members != seen.size()) fail("count differs from the members shown");
  std::uint64_t sum = 0;
  for (const Seen& m : seen) sum = sum > UINT64_MAX - m.stated ? UINT64_MAX : sum + m.stated;
  if (listing.unpacked != sum) fail("sum differs from the members' sizes");
  if (listing.sizes_read && listing.verdict.condition != Condition::whole)
    fail("sizes read from a listing that is not whole");
  if (listing.verdict.condition == Condition::whole) {
    for (const Seen& m : seen)
      if (m.at > bytes.size() || m.size > bytes.size() - m.at) fail("whole, with data outside");
  } else if (listing.verdict.reason.empty()) {
    fail("damage without a reason");
  }
  return listing;
}

inline Listing check_reader(std::span<const std::uint8_t> bytes, const ReadFunction& read,
                            bool chain) {
  std::vector<Seen> seen;
  const Listing structure = read_counted(bytes, read, Depth::structure, seen);
  std::vector<Seen> seen_again;
  const Listing contents = read_counted(bytes, read, Depth::contents, seen_again);
  const bool whole = structure.verdict.condition == Condition::whole;
  if (contents.verdict.condition == Condition::whole &&
      (!whole || contents.members != structure.members || contents.unpacked != structure.unpacked ||
       contents.sizes_read != structure.sizes_read))
    fail("contents whole where the structure is not, or listed otherwise");
  if (!whole && contents.verdict.condition == Condition::whole)
    fail("contents whole where the structure is damaged");
  if (chain && whole && !seen.empty()) {
    std::uint64_t end = 0;
    for (const Seen& m : seen) end = std::max(end, m.at + m.size);
    for (std::uint64_t length : {end, end - 1}) {
      if (length >= bytes.size()) continue;
      std::vector<Seen> ignored;
      if (read_counted(bytes.first(static_cast<std::size_t>(length)), read, Depth::structure,
                       ignored)
              .verdict.condition == Condition::whole)
        fail("whole when cut inside or after the last member's data");
    }
  }
  return structure;
}

inline std::uint64_t add_held(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// The model's word on a listing: the same verdict (whole or not), and when
// whole the same count and sum.
inline void agree(const Listing& got, bool whole, std::uint64_t members, std::uint64_t unpacked) {
  if ((got.verdict.condition == Condition::whole) != whole) fail("verdict differs from the model");
  if (whole && (got.members != members || got.unpacked != unpacked))
    fail("listing differs from the model");
}

}  // namespace archive_fuzz
