// RAR 1.5 to 4: after the marker, a chain of blocks, each with a CRC of its
// header; file blocks carry the member's sizes and are followed by its data.
// The chain must reach its end block (archives of RAR before 3.0, which
// wrote none, read as damaged: a chain that stops at the end of the file
// cannot be told from one cut there).
#include <zlib.h>

#include <optional>
#include <vector>

#include "transfer/rules/archive/reading.h"

namespace transfer::archive::detail {

namespace {

constexpr std::uint64_t marker_size = 7;
constexpr std::uint64_t base_size = 7;
constexpr std::uint8_t main_block = 0x73;
constexpr std::uint8_t file_block = 0x74;
constexpr std::uint8_t service_block = 0x7a;
constexpr std::uint8_t end_block = 0x7b;
constexpr std::uint16_t has_added_size = 0x8000;
constexpr std::uint16_t large_file = 0x0100;
constexpr std::uint16_t headers_encrypted = 0x0080;  // in the main block
constexpr std::uint64_t file_fields = 32;

using Fault = std::optional<std::string>;

// A file or service block's fields: its data size and, for a file, the
// member it names (told to the tally).
Fault read_file_block(const Reader& in, Tally& tally, std::span<const std::uint8_t> block,
                      std::uint64_t at, const std::string& which, std::uint64_t& added) {
  const std::uint8_t type = block[2];
  const std::uint16_t flags = le16(block.data() + 3);
  const std::uint64_t length = block.size();
  const std::uint64_t fields = file_fields + ((flags & large_file) != 0 ? 8 : 0);
  if (length < fields) return which + "'s header too short";
  added = le32(block.data() + 7);
  std::uint64_t unpacked = le32(block.data() + 11);
  if ((flags & large_file) != 0) {
    added |= static_cast<std::uint64_t>(le32(block.data() + 32)) << 32;
    unpacked |= static_cast<std::uint64_t>(le32(block.data() + 36)) << 32;
  }
  const std::uint64_t name_length = le16(block.data() + 26);
  if (length - fields < name_length) return which + "'s name too long";
  const std::string_view name(reinterpret_cast<const char*>(block.data() + fields),
                              static_cast<std::size_t>(name_length));
  if (!in.inside(at + length, added)) return "truncated in " + which + "'s data";
  if (type == file_block) tally.member(name, unpacked, at + length, added);
  return std::nullopt;
}

// The block at `at`, whole and with its header CRC, into `header`.
Fault read_block(Reader& in, std::uint64_t at, std::vector<std::uint8_t>& header,
                 const std::string& which, std::span<const std::uint8_t>& block) {
  if (!in.read(at, std::span(header.data(), base_size)))
    return "truncated in the block after " + which;
  const std::uint64_t length = le16(header.data() + 5);
  if (length < base_size) return "block header too short";
  const std::span whole(header.data(), static_cast<std::size_t>(length));
  if (!in.read(at, whole)) return "truncated in the block after " + which;
  const uLong crc =
      ::crc32(::crc32(0L, Z_NULL, 0), whole.data() + 2, static_cast<uInt>(whole.size() - 2));
  if ((crc & 0xffff) != le16(whole.data())) return "header CRC mismatch";
  block = whole;
  return std::nullopt;
}

}  // namespace

Listing read_rar4(const ByteSource& source, const MemberVisitor& visit) {
  Reader in(source);
  Tally tally(Kind::rar4, visit);
  std::vector<std::uint8_t> header(0xffff);
  for (std::uint64_t at = marker_size;;) {
    const std::string which = nth(tally.members());
    std::span<const std::uint8_t> block;
    if (auto fault = read_block(in, at, header, which, block)) return tally.damaged(in, *fault);
    const std::uint8_t type = block[2];
    const std::uint16_t flags = le16(block.data() + 3);
    const std::uint64_t length = block.size();
    if (type == end_block) return tally.whole();
    if (type == main_block && (flags & headers_encrypted) != 0)
      return tally.not_checked("headers encrypted");
    std::uint64_t added = 0;
    if (type == file_block || type == service_block) {
      if (auto fault = read_file_block(in, tally, block, at, which, added))
        return tally.damaged(in, *fault);
    } else if ((flags & has_added_size) != 0) {
      if (length < base_size + 4) return tally.damaged(in, "block header too short");
      added = le32(block.data() + 7);
    }
    if (!in.inside(at + length, added)) return tally.damaged(in, "truncated in a block's data");
    at += length + added;
  }
}

}  // namespace transfer::archive::detail
