// A loose FTN packet: the 58-byte header of type 2 (and its 2+ and 2.2
// variants, which share the type word), packed messages each starting with
// the word 2, and the word 0 that ends the packet.
#include <array>

#include "transfer/rules/archive/reading.h"

namespace transfer::archive::detail {

namespace {

constexpr std::uint64_t header_size = 58;
constexpr std::uint64_t message_fixed = 14;  // type, nodes, nets, attribute, cost
constexpr std::uint64_t date_size = 20;

// The end of a NUL-terminated field from `at`, at most `longest` bytes with
// its NUL (no limit when 0); npos-like UINT64_MAX when it has none in reach.
std::uint64_t field_end(Reader& in, std::uint64_t at, std::uint64_t longest) {
  std::uint64_t length = in.size() - at;
  if (longest != 0 && longest < length) length = longest;
  std::uint64_t end = UINT64_MAX;
  std::uint64_t seen = 0;
  in.stream(at, length, [&](std::span<const std::uint8_t> piece) {
    for (std::size_t i = 0; i < piece.size(); ++i)
      if (piece[i] == 0) {
        end = at + seen + i + 1;
        return false;
      }
    seen += piece.size();
    return true;
  });
  return end;
}

}  // namespace

Listing read_ftn_packet(const ByteSource& source) {
  Reader in(source);
  Tally tally(Kind::packet, {});
  std::array<std::uint8_t, header_size> head{};
  if (!in.read(0, head)) return tally.damaged(in, "shorter than a packet header");
  if (le16(head.data() + 18) != 2) return tally.damaged(in, "not a type 2 packet");
  std::uint64_t at = header_size;
  for (std::uint64_t index = 0;; ++index) {
    const std::string which = "message " + std::to_string(index + 1);
    std::array<std::uint8_t, 2> type{};
    if (!in.read(at, type)) return tally.damaged(in, "no packet terminator");
    if (le16(type.data()) == 0) break;
    if (le16(type.data()) != 2) return tally.damaged(in, which + " has no start mark");
    at += message_fixed + date_size;
    if (!in.inside(at, 0)) return tally.damaged(in, "truncated in " + which);
    // To, from, subject, text: each ends in a NUL.
    for (std::uint64_t longest : {36, 36, 72, 0}) {
      at = field_end(in, at, longest);
      if (at == UINT64_MAX) {
        if (in.failed()) return tally.damaged(in, {});
        return tally.damaged(in, (longest == 0 ? "truncated in " : "overlong field in ") + which);
      }
    }
    tally.member({}, 0, at, 0);
  }
  Listing listing = tally.whole();
  listing.unpacked = in.size();  // handed over as it is
  return listing;
}

}  // namespace transfer::archive::detail
