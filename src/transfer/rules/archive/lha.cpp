// LHA/LZH, header levels 0 to 2: one header per member, each followed by its
// data, up to a zero byte where the next header would begin.
#include <array>
#include <optional>

#include "transfer/rules/archive/reading.h"

namespace transfer::archive::detail {

namespace {

constexpr std::uint64_t base_size = 22;  // up to the name's length, at every level
constexpr std::uint64_t level2_base_size = 26;

using Fault = std::optional<std::string>;
using Base = std::array<std::uint8_t, level2_base_size>;

// One member's header as read: where its data lies, and what it states.
struct Header {
  std::uint64_t data_at = 0;
  std::uint64_t packed = 0;
  std::uint64_t unpacked = 0;
  std::string name;
};

bool is_method(const std::uint8_t* p) {
  return p[0] == '-' && p[4] == '-' && p[1] >= 'a' && p[1] <= 'z';
}

// Extended headers from `at` on, the first of `length` bytes: each is a
// type, its data, and the size of the next. The name header's data is kept.
// False when one is cut short or runs past `limit`.
bool walk_extensions(Reader& in, std::uint64_t at, std::uint64_t length, std::uint64_t limit,
                     std::uint64_t& total, std::string& name) {
  total = 0;
  while (length != 0) {
    if (length < 3 || at > limit || limit - at < length) return false;
    std::array<std::uint8_t, 1> type{};
    std::array<std::uint8_t, 2> next{};
    if (!in.read(at, type) || !in.read(at + length - 2, next)) return false;
    if (type[0] == 0x01) {
      name.resize(static_cast<std::size_t>(std::min<std::uint64_t>(length - 3, 256)));
      if (!in.read(at + 1, std::span(reinterpret_cast<std::uint8_t*>(name.data()), name.size())))
        return false;
    }
    at += length;
    total += length;
    length = le16(next.data());
  }
  return true;
}

// Levels 0 and 1: a header of at most 257 bytes with a byte sum; level 1
// adds extended headers after it, counted in the packed size.
Fault read_levels_0_1(Reader& in, std::uint64_t at, const Base& b, std::uint8_t level,
                      const std::string& which, Header& member) {
  const std::uint64_t length = std::uint64_t{b[0]} + 2;
  const std::uint64_t name_length = b[21];
  if (length < base_size + name_length + 2) return which + "'s header too short";
  std::array<std::uint8_t, 257> header{};
  const std::span whole(header.data(), static_cast<std::size_t>(length));
  if (!in.read(at, whole)) return "truncated in " + which + "'s header";
  std::uint8_t sum = 0;
  for (std::size_t i = 2; i < whole.size(); ++i) sum = static_cast<std::uint8_t>(sum + whole[i]);
  if (sum != header[1]) return "header checksum mismatch in " + which;
  member.name.assign(reinterpret_cast<const char*>(header.data() + base_size),
                     static_cast<std::size_t>(name_length));
  member.data_at = at + length;
  if (level == 0) return std::nullopt;
  // The size of the first extended header ends the base header.
  std::uint64_t extensions = 0;
  if (!walk_extensions(in, member.data_at, le16(header.data() + length - 2), in.size(), extensions,
                       member.name))
    return "truncated in " + which + "'s extended headers";
  if (extensions > member.packed) return which + "'s extended headers too long";
  member.packed -= extensions;
  member.data_at += extensions;
  return std::nullopt;
}

// Level 2: a header of up to 64 KiB whose extended headers fill it exactly.
Fault read_level_2(Reader& in, std::uint64_t at, Base& b, const std::string& which,
                   Header& member) {
  const std::uint64_t length = le16(b.data());
  if (length < level2_base_size || !in.read(at, b)) return "truncated in " + which + "'s header";
  std::uint64_t extensions = 0;
  if (!walk_extensions(in, at + level2_base_size, le16(b.data() + 24), at + length, extensions,
                       member.name) ||
      level2_base_size + extensions != length)
    return which + "'s extended headers do not fill its header";
  member.data_at = at + length;
  return std::nullopt;
}

}  // namespace

Listing read_lha(const ByteSource& source, const MemberVisitor& visit) {
  Reader in(source);
  Tally tally(Kind::lha, visit);
  std::uint64_t at = 0;
  for (;;) {
    const std::string which = nth(tally.members());
    std::array<std::uint8_t, 1> first{};
    if (!in.read(at, first)) return tally.damaged(in, "no end marker");
    if (first[0] == 0) return tally.whole();
    Base b{};
    if (!in.read(at, std::span(b.data(), base_size)))
      return tally.damaged(in, "truncated in " + which + "'s header");
    if (!is_method(b.data() + 2)) return tally.damaged(in, which + " has no method");
    const std::uint8_t level = b[20];
    if (level > 2) return tally.not_checked("header level " + std::to_string(level) + " not read");
    Header member;
    member.unpacked = le32(b.data() + 11);
    member.packed = le32(b.data() + 7);
    const Fault fault = level == 2 ? read_level_2(in, at, b, which, member)
                                   : read_levels_0_1(in, at, b, level, which, member);
    if (fault) return tally.damaged(in, *fault);
    if (!in.inside(member.data_at, member.packed))
      return tally.damaged(in, "truncated in " + which + "'s data");
    tally.member(member.name, member.unpacked, member.data_at, member.packed);
    at = member.data_at + member.packed;
  }
}

}  // namespace transfer::archive::detail
