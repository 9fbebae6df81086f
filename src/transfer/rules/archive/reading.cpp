/*
 * Carries out the bounded reads and the bookkeeping the archive readers share. Each range is
 * checked against the source's size before any byte is asked for, so a false without failed()
 * means the archive is too short. A source that refuses bytes inside its size is remembered in the
 * Reader, and Tally::damaged consults that when it builds the verdict.
 */
#include "transfer/rules/archive/reading.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace transfer::archive {

bool MemorySource::read_at(std::uint64_t offset, std::span<std::uint8_t> into) const {
  // The subtraction cannot wrap once the offset has passed the first test: with 8 bytes, offset 6
  // and 3 wanted, 3 > 2 refuses.
  if (offset > bytes_.size() || into.size() > bytes_.size() - offset) return false;
  if (!into.empty()) std::memcpy(into.data(), bytes_.data() + offset, into.size());
  return true;
}

}  // namespace transfer::archive

namespace transfer::archive::detail {

namespace {
constexpr std::size_t piece_size = 16 * 1024;
}

std::string printable(std::string_view name) {
  constexpr std::size_t longest = 64;
  std::string out;
  for (char c : name.substr(0, longest)) out += c >= 0x20 && c < 0x7f ? c : '?';
  if (name.size() > longest) out += "...";
  return out;
}

std::string nth(std::uint64_t index) {
  return "member " + std::to_string(index + 1);
}

bool Reader::read(std::uint64_t offset, std::span<std::uint8_t> into) {
  if (!inside(offset, into.size())) return false;
  if (into.empty()) return true;
  if (source_.read_at(offset, into)) return true;
  // The first failure's offset is kept, whatever fails later.
  if (!failed_) {
    failed_ = true;
    failed_at_ = offset;
  }
  return false;
}

bool Reader::stream(std::uint64_t offset, std::uint64_t length,
                    const std::function<bool(std::span<const std::uint8_t>)>& take) {
  if (!inside(offset, length)) return false;
  // Allocated on the first pass and then reused, so `take` must not keep its span.
  if (piece_.empty()) piece_.resize(piece_size);
  while (length > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length, piece_size));
    const std::span<std::uint8_t> piece(piece_.data(), n);
    if (!read(offset, piece)) return false;
    if (!take(piece)) return false;
    offset += n;
    length -= n;
  }
  return true;
}

void Tally::member(std::string_view name, std::uint64_t stated_size, std::uint64_t data_offset,
                   std::uint64_t data_size) {
  ++listing_.members;
  listing_.unpacked = saturating_add(listing_.unpacked, stated_size);
  // The name is a view, often into a header buffer the reader overwrites; a visitor must copy it
  // to keep it.
  if (visit_) visit_(Member{name, stated_size, data_offset, data_size});
}

Listing Tally::whole() {
  listing_.sizes_read = !size_unknown_;
  listing_.verdict = {Condition::whole, {}};
  return listing_;
}

Listing Tally::damaged(const Reader& in, std::string reason) {
  listing_.sizes_read = false;
  // A source failure overrides the given reason, so readers can pass one reason for any failed
  // read.
  if (in.failed())
    listing_.verdict = {Condition::unreadable,
                        "could not be read at offset " + std::to_string(in.failed_at())};
  else
    listing_.verdict = {Condition::damaged, std::move(reason)};
  return listing_;
}

Listing Tally::not_checked(std::string reason) {
  listing_.sizes_read = false;
  listing_.verdict = {Condition::not_checked, std::move(reason)};
  return listing_;
}

bool crc32_of(Reader& in, std::uint64_t offset, std::uint64_t length, std::uint32_t& crc) {
  uLong sum = ::crc32(0L, Z_NULL, 0);
  const bool read = in.stream(offset, length, [&](std::span<const std::uint8_t> piece) {
    sum = ::crc32(sum, piece.data(), static_cast<uInt>(piece.size()));
    return true;
  });
  // Set on failure too, then covering only the pieces read.
  crc = static_cast<std::uint32_t>(sum);
  return read;
}

}  // namespace transfer::archive::detail
