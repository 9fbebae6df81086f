// LHA/LZH, header levels 0 to 2: one header per member, each followed by its
// data, up to a zero byte where the next header would begin.
#include <array>

#include "transfer/rules/archive/reading.h"

namespace transfer::archive::detail {

namespace {

constexpr std::uint64_t base_size = 22;  // up to the name's length, at every level
constexpr std::uint64_t level2_base_size = 26;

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
    std::array<std::uint8_t, level2_base_size> b{};
    if (!in.read(at, std::span(b.data(), base_size)))
      return tally.damaged(in, "truncated in " + which + "'s header");
    if (!is_method(b.data() + 2)) return tally.damaged(in, which + " has no method");
    const std::uint8_t level = b[20];
    const std::uint64_t unpacked = le32(b.data() + 11);
    std::uint64_t packed = le32(b.data() + 7);
    std::uint64_t data_at = 0;
    std::string name;
    if (level == 0 || level == 1) {
      const std::uint64_t length = std::uint64_t{b[0]} + 2;
      const std::uint64_t name_length = b[21];
      if (length < base_size + name_length + 2)
        return tally.damaged(in, which + "'s header too short");
      std::array<std::uint8_t, 257> header{};
      const std::span whole(header.data(), static_cast<std::size_t>(length));
      if (!in.read(at, whole)) return tally.damaged(in, "truncated in " + which + "'s header");
      std::uint8_t sum = 0;
      for (std::size_t i = 2; i < whole.size(); ++i)
        sum = static_cast<std::uint8_t>(sum + whole[i]);
      if (sum != header[1]) return tally.damaged(in, "header checksum mismatch in " + which);
      name.assign(reinterpret_cast<const char*>(header.data() + base_size),
                  static_cast<std::size_t>(name_length));
      data_at = at + length;
      if (level == 1) {
        // The size of the first extended header ends the base header; the
        // packed size counts the extended headers too.
        std::uint64_t extensions = 0;
        if (!walk_extensions(in, data_at, le16(header.data() + length - 2), in.size(), extensions,
                             name))
          return tally.damaged(in, "truncated in " + which + "'s extended headers");
        if (extensions > packed) return tally.damaged(in, which + "'s extended headers too long");
        packed -= extensions;
        data_at += extensions;
      }
    } else if (level == 2) {
      const std::uint64_t length = le16(b.data());
      if (length < level2_base_size || !in.read(at, b))
        return tally.damaged(in, "truncated in " + which + "'s header");
      std::uint64_t extensions = 0;
      if (!walk_extensions(in, at + level2_base_size, le16(b.data() + 24), at + length, extensions,
                           name) ||
          level2_base_size + extensions != length)
        return tally.damaged(in, which + "'s extended headers do not fill its header");
      data_at = at + length;
    } else {
      return tally.not_checked("header level " + std::to_string(level) + " not read");
    }
    if (!in.inside(data_at, packed)) return tally.damaged(in, "truncated in " + which + "'s data");
    tally.member(name, unpacked, data_at, packed);
    at = data_at + packed;
  }
}

}  // namespace transfer::archive::detail
