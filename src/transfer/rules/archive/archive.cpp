/*
 * Recognises an archive by its leading bytes and hands it to the reader for that kind.
 * read_directory and verify share one path through examine and differ only in the depth they pass,
 * which just the ZIP and ARJ readers receive. An empty source, a failed first read and an
 * unmatched signature become verdicts without a reader being called. Packets skip identification
 * and go straight to their own reader.
 */
#include "transfer/rules/archive/archive.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "transfer/rules/archive/reading.h"

namespace transfer::archive {

namespace {

bool starts_with(std::span<const std::uint8_t> head, std::string_view signature) {
  return head.size() >= signature.size() &&
         std::memcmp(head.data(), signature.data(), signature.size()) == 0;
}

// ARC's header: the mark, a method, then a NUL-terminated name of at most
// 12 characters in 13 bytes; or the mark and the end alone.
bool looks_like_arc(std::span<const std::uint8_t> head, std::uint64_t size) {
  if (head.size() < 2 || head[0] != 0x1a) return false;
  // The mark and end alone count only if they are the entire file; with more bytes behind them the
  // name test is not tried.
  if (head[1] == 0) return size == 2;
  if (head[1] > 30 || head.size() < 15) return false;
  for (std::size_t i = 2; i < 15; ++i) {
    // A NUL at index 2 would mean an empty name and is refused. "A.TXT" fills 2 to 6, so its NUL
    // at 7 passes; with no NUL by index 14 the loop runs out and the match fails.
    if (head[i] == 0) return i > 2;
    if (head[i] < 0x20 || head[i] >= 0x7f) return false;
  }
  return false;
}

Listing stated(Kind kind, Verdict verdict) {
  Listing listing;
  listing.kind = kind;
  listing.verdict = std::move(verdict);
  return listing;
}

Listing examine(const ByteSource& source, detail::Depth depth, const MemberVisitor& visit) {
  if (source.size() == 0) return stated(Kind::none, {Condition::damaged, "empty"});
  // identify gives Kind::none both for a failed read and for an unknown signature. Reading one
  // byte first lets a source that fails at once be reported as unreadable, not damaged.
  std::array<std::uint8_t, 1> first{};
  if (!source.read_at(0, first))
    return stated(Kind::none, {Condition::unreadable, "could not be read at offset 0"});
  switch (identify(source)) {
    case Kind::zip:
      return detail::read_zip(source, depth, visit);
    case Kind::arj:
      return detail::read_arj(source, depth, visit);
    case Kind::lha:
      return detail::read_lha(source, visit);
    case Kind::arc:
      return detail::read_arc(source, visit);
    case Kind::rar4:
      return detail::read_rar4(source, visit);
    case Kind::rar5:
      return detail::read_rar5(source, visit);
    case Kind::zoo:
      return detail::read_zoo(source, visit);
    case Kind::seven_zip:
      return detail::read_seven_zip(source);
    case Kind::none:
    case Kind::packet:
      break;
  }
  return stated(Kind::none, {Condition::damaged, "matches no archive signature"});
}

}  // namespace

std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::zip:
      return "zip";
    case Kind::arj:
      return "arj";
    case Kind::lha:
      return "lha";
    case Kind::arc:
      return "arc";
    case Kind::rar4:
      return "rar4";
    case Kind::rar5:
      return "rar5";
    case Kind::zoo:
      return "zoo";
    case Kind::seven_zip:
      return "7z";
    case Kind::packet:
      return "packet";
    case Kind::none:
      break;
  }
  return "none";
}

Kind identify(const ByteSource& source) {
  std::array<std::uint8_t, 34> bytes{};
  // A short file gives a short head, so every test below checks the length before it looks at a
  // byte.
  const std::size_t length =
      static_cast<std::size_t>(std::min<std::uint64_t>(source.size(), bytes.size()));
  const std::span head(bytes.data(), length);
  if (!source.read_at(0, head)) return Kind::none;
  // An empty ZIP is its end record alone.
  if (starts_with(head, "PK\x03\x04") || starts_with(head, "PK\x05\x06")) return Kind::zip;
  if (starts_with(head, "\x60\xea")) return Kind::arj;
  // The explicit length keeps the final NUL. Without it the signature would shrink to six bytes,
  // which RAR 5 files begin with too.
  if (starts_with(head, std::string_view("Rar!\x1a\x07\x00", 7))) return Kind::rar4;
  if (starts_with(head, std::string_view("Rar!\x1a\x07\x01\x00", 8))) return Kind::rar5;
  if (starts_with(head, "7z\xbc\xaf\x27\x1c")) return Kind::seven_zip;
  if (head.size() >= 24 && detail::le32(head.data() + 20) == 0xfdc4a7dc) return Kind::zoo;
  // Accepts a method such as "-lh5-" at offsets 2 to 6; the character at 5 is not checked.
  if (head.size() >= 7 && head[2] == '-' && head[6] == '-' && head[3] == 'l' &&
      (head[4] == 'h' || head[4] == 'z'))
    return Kind::lha;
  // Tried last, as it rests on one mark byte and a plausible name, weaker evidence than the
  // signatures above.
  if (looks_like_arc(head, source.size())) return Kind::arc;
  return Kind::none;
}

Listing read_directory(const ByteSource& source, const MemberVisitor& visit) {
  return examine(source, detail::Depth::structure, visit);
}

Listing verify(const ByteSource& source, const MemberVisitor& visit) {
  return examine(source, detail::Depth::contents, visit);
}

Listing read_packet(const ByteSource& source) {
  return detail::read_ftn_packet(source);
}

}  // namespace transfer::archive
