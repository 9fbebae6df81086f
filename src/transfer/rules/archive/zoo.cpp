// ZOO: the archive header names the first directory entry; each entry names
// the next, and one whose link is 0 ends the chain. Deleted entries stay in
// the chain and are not counted.
#include <array>

#include "transfer/rules/archive/reading.h"

namespace transfer::archive::detail {

namespace {

constexpr std::uint32_t tag = 0xfdc4a7dc;
constexpr std::uint64_t archive_header_size = 34;
constexpr std::uint64_t entry_size = 51;  // up to the short name

}  // namespace

Listing read_zoo(const ByteSource& source, const MemberVisitor& visit) {
  Reader in(source);
  Tally tally(Kind::zoo, visit);
  std::array<std::uint8_t, archive_header_size> head{};
  if (!in.read(0, head) || le32(head.data() + 20) != tag)
    return tally.damaged(in, "archive header cut short");
  std::uint64_t at = le32(head.data() + 24);
  if (static_cast<std::uint32_t>(at + le32(head.data() + 28)) != 0)
    return tally.damaged(in, "archive header inconsistent");
  if (at < archive_header_size) return tally.damaged(in, "first entry out of range");
  for (std::uint64_t index = 0;; ++index) {
    const std::string which = "directory entry " + std::to_string(index + 1);
    std::array<std::uint8_t, entry_size> e{};
    if (!in.read(at, e)) return tally.damaged(in, "truncated in " + which);
    if (le32(e.data()) != tag) return tally.damaged(in, which + " has no tag");
    const std::uint64_t next = le32(e.data() + 6);
    if (next == 0) return tally.whole();
    // Every link leads further into the file, so no chain can loop.
    if (next <= at) return tally.damaged(in, which + " links backwards");
    const std::uint64_t data_at = le32(e.data() + 10);
    const std::uint64_t unpacked = le32(e.data() + 20);
    const std::uint64_t packed = le32(e.data() + 24);
    const bool deleted = e[30] != 0;
    std::string_view name(reinterpret_cast<const char*>(e.data() + 38), 13);
    name = name.substr(0, name.find('\0'));
    if (!in.inside(data_at, packed)) return tally.damaged(in, "truncated in " + which + "'s data");
    if (!deleted) tally.member(name, unpacked, data_at, packed);
    at = next;
  }
}

}  // namespace transfer::archive::detail
