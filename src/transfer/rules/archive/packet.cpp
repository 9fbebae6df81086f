// A loose FTN packet: the 58-byte header of type 2 (and its 2+ and 2.2
// variants, which share the type word), packed messages each starting with
// the word 2, and the word 0 that ends the packet.
#include <algorithm>
#include <array>
#include <optional>

#include "transfer/rules/archive/reading.h"

namespace transfer::archive::detail {

namespace {

constexpr std::uint64_t header_size = 58;
constexpr std::uint64_t message_fixed = 14;  // type, nodes, nets, attribute, cost
constexpr std::uint64_t date_size = 20;

// The packet read forward through one window, so that each byte is read
// once however short its fields.
class Window {
 public:
  explicit Window(Reader& in) : in_(in) {}
  // The byte at `at`, or nothing past the end (or where the source failed).
  std::optional<std::uint8_t> at(std::uint64_t offset) {
    if (offset < base_ || offset - base_ >= length_) {
      if (offset >= in_.size()) return std::nullopt;
      length_ =
          static_cast<std::size_t>(std::min<std::uint64_t>(in_.size() - offset, bytes_.size()));
      base_ = offset;
      if (!in_.read(offset, std::span(bytes_.data(), length_))) {
        length_ = 0;
        return std::nullopt;
      }
    }
    return bytes_[static_cast<std::size_t>(offset - base_)];
  }

 private:
  Reader& in_;
  std::array<std::uint8_t, 4096> bytes_{};
  std::uint64_t base_ = 0;
  std::size_t length_ = 0;
};

// Just past the NUL that ends the field at `at`, at most `longest` bytes
// with its NUL (no limit when 0); nothing when it has none in reach.
std::optional<std::uint64_t> field_end(Window& window, std::uint64_t at, std::uint64_t longest) {
  for (std::uint64_t i = 0; longest == 0 || i < longest; ++i) {
    const std::optional<std::uint8_t> byte = window.at(at + i);
    if (!byte) return std::nullopt;
    if (*byte == 0) return at + i + 1;
  }
  return std::nullopt;
}

}  // namespace

Listing read_ftn_packet(const ByteSource& source) {
  Reader in(source);
  Tally tally(Kind::packet, {});
  std::array<std::uint8_t, header_size> head{};
  if (!in.read(0, head)) return tally.damaged(in, "shorter than a packet header");
  if (le16(head.data() + 18) != 2) return tally.damaged(in, "not a type 2 packet");
  std::uint64_t at = header_size;
  Window window(in);
  for (std::uint64_t index = 0;; ++index) {
    const std::string which = "message " + std::to_string(index + 1);
    const std::optional<std::uint8_t> low = window.at(at);
    const std::optional<std::uint8_t> high = window.at(at + 1);
    if (!low || !high) return tally.damaged(in, "no packet terminator");
    const int type = *low | *high << 8;
    if (type == 0) break;
    if (type != 2) return tally.damaged(in, which + " has no start mark");
    at += message_fixed + date_size;
    if (!in.inside(at, 0)) return tally.damaged(in, "truncated in " + which);
    // To, from, subject, text: each ends in a NUL.
    for (const std::uint64_t longest : {36u, 36u, 72u, 0u}) {
      const std::optional<std::uint64_t> end = field_end(window, at, longest);
      if (!end) {
        const bool cut = longest == 0 || in.size() - at < longest;
        return tally.damaged(in, (cut ? "truncated in " : "overlong field in ") + which);
      }
      at = *end;
    }
    tally.member({}, 0, at, 0);
  }
  Listing listing = tally.whole();
  listing.unpacked = in.size();  // handed over as it is
  return listing;
}

}  // namespace transfer::archive::detail
