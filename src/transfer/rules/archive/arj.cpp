// ARJ: the main header, then one local header per member up to the header
// of size 0 that ends the archive; each basic header carries its CRC-32.
#include <zlib.h>

#include <array>
#include <optional>

#include "transfer/rules/archive/reading.h"

namespace transfer::archive::detail {

namespace {

constexpr std::uint64_t largest_header = 2600;
constexpr std::uint64_t shortest_file_header = 30;
constexpr std::uint8_t garbled = 0x01;  // an encrypted member

struct Header {
  std::array<std::uint8_t, largest_header> bytes{};
  std::uint64_t length = 0;   // of the basic header
  std::uint64_t data_at = 0;  // after its extended headers
};

// The header at `at`: its id, its size, the basic header and its CRC, the
// extended headers up to their empty end. An empty string is the end of the
// archive (a header of size 0).
std::optional<std::string> read_header(Reader& in, std::uint64_t at, Header& header) {
  std::array<std::uint8_t, 4> start{};
  if (!in.read(at, start)) return "truncated";
  if (start[0] != 0x60 || start[1] != 0xea) return "no header id";
  header.length = le16(start.data() + 2);
  if (header.length == 0) return std::string();
  if (header.length > largest_header) return "header too large";
  const std::span basic(header.bytes.data(), static_cast<std::size_t>(header.length));
  std::array<std::uint8_t, 4> crc{};
  if (!in.read(at + 4, basic) || !in.read(at + 4 + header.length, crc)) return "truncated";
  if (::crc32(::crc32(0L, Z_NULL, 0), basic.data(), static_cast<uInt>(basic.size())) !=
      le32(crc.data()))
    return "header CRC mismatch";
  if (basic[0] > header.length) return "header too short";
  // Extended headers: a size, that many bytes and a CRC, until a size 0.
  std::uint64_t next = at + 4 + header.length + 4;
  for (;;) {
    std::array<std::uint8_t, 2> size{};
    if (!in.read(next, size)) return "truncated";
    next += 2;
    const std::uint64_t length = le16(size.data());
    if (length == 0) break;
    if (!in.inside(next, length + 4)) return "truncated";
    next += length + 4;
  }
  header.data_at = next;
  return std::nullopt;
}

}  // namespace

Listing read_arj(const ByteSource& source, Depth depth, const MemberVisitor& visit) {
  Reader in(source);
  Tally tally(Kind::arj, visit);
  Header header;
  if (auto fault = read_header(in, 0, header)) {
    return tally.damaged(in, fault->empty() ? "no main header" : *fault + " in the main header");
  }
  std::uint64_t at = header.data_at;
  for (;;) {
    const std::string which = nth(tally.members());
    if (auto fault = read_header(in, at, header)) {
      if (fault->empty()) return tally.whole();
      return tally.damaged(in, *fault + " in " + which + "'s header");
    }
    const std::uint8_t* b = header.bytes.data();
    if (b[0] < shortest_file_header) return tally.damaged(in, which + "'s header too short");
    const std::uint8_t flags = b[4];
    const std::uint8_t method = b[5];
    const std::uint64_t packed = le32(b + 12);
    const std::uint64_t unpacked = le32(b + 16);
    const std::uint32_t crc = le32(b + 20);
    std::string_view name(reinterpret_cast<const char*>(b + b[0]),
                          static_cast<std::size_t>(header.length - b[0]));
    name = name.substr(0, name.find('\0'));
    if (!in.inside(header.data_at, packed))
      return tally.damaged(in, "truncated in " + which + "'s data");
    tally.member(name, unpacked, header.data_at, packed);
    if (depth == Depth::contents && method == 0 && (flags & garbled) == 0) {
      std::uint32_t sum = 0;
      if (packed != unpacked) return tally.damaged(in, "size mismatch in " + printable(name));
      if (!crc32_of(in, header.data_at, packed, sum))
        return tally.damaged(in, "truncated in " + which + "'s data");
      if (sum != crc) return tally.damaged(in, "CRC mismatch in " + printable(name));
    }
    at = header.data_at + packed;
  }
}

}  // namespace transfer::archive::detail
