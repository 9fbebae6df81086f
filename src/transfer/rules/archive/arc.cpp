// ARC and PAK: a mark byte and a method before every member, up to the
// method 0 that ends the archive. What follows the end (PAK's comments) is
// not read.
#include <array>

#include "transfer/rules/archive/reading.h"

namespace transfer::archive::detail {

namespace {

constexpr std::uint8_t mark = 0x1a;
constexpr std::uint8_t old_stored = 1;   // its header has no unpacked size
constexpr std::uint8_t first_info = 20;  // ARC 6 information and directory records
constexpr std::uint64_t header_size = 29;
constexpr std::uint64_t old_header_size = 25;

}  // namespace

Listing read_arc(const ByteSource& source, const MemberVisitor& visit) {
  Reader in(source);
  Tally tally(Kind::arc, visit);
  std::uint64_t at = 0;
  for (;;) {
    const std::string which = nth(tally.members());
    std::array<std::uint8_t, header_size> b{};
    if (!in.read(at, std::span(b.data(), 2))) return tally.damaged(in, "no end marker");
    if (b[0] != mark) return tally.damaged(in, which + " has no header mark");
    const std::uint8_t method = b[1];
    if (method == 0) return tally.whole();
    const std::uint64_t length = method == old_stored ? old_header_size : header_size;
    if (!in.read(at, std::span(b.data(), static_cast<std::size_t>(length))))
      return tally.damaged(in, "truncated in " + which + "'s header");
    std::string_view name(reinterpret_cast<const char*>(b.data() + 2), 13);
    name = name.substr(0, name.find('\0'));
    const std::uint64_t packed = le32(b.data() + 15);
    const std::uint64_t unpacked = method == old_stored ? packed : le32(b.data() + 25);
    const std::uint64_t data_at = at + length;
    if (!in.inside(data_at, packed)) return tally.damaged(in, "truncated in " + which + "'s data");
    if (method < first_info) tally.member(name, unpacked, data_at, packed);
    at = data_at + packed;
  }
}

}  // namespace transfer::archive::detail
