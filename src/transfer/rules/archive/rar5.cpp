// RAR 5: after the signature, a chain of headers, each with a CRC-32 and
// sizes written as variable-length integers, up to the end of archive
// header. File headers state the member's unpacked size.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <optional>

#include "transfer/rules/archive/reading.h"

namespace transfer::archive::detail {

namespace {

constexpr std::uint64_t signature_size = 8;
constexpr std::uint64_t largest_header = 2 * 1024 * 1024;
constexpr std::size_t fields_read = 4096;  // a header's start, with its name
constexpr std::uint64_t file_header = 2;
constexpr std::uint64_t encryption_header = 4;
constexpr std::uint64_t end_header = 5;
constexpr std::uint64_t has_extra = 0x0001;
constexpr std::uint64_t has_data = 0x0002;
constexpr std::uint64_t file_has_time = 0x0002;
constexpr std::uint64_t file_has_crc = 0x0004;
constexpr std::uint64_t size_unknown = 0x0008;

// Variable-length integers: seven bits a byte, low first, at most ten.
class Fields {
 public:
  explicit Fields(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::optional<std::uint64_t> number() {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 70 && at_ < bytes_.size(); shift += 7) {
      const std::uint8_t byte = bytes_[at_++];
      if (shift == 63 && (byte & 0x7e) != 0) return std::nullopt;
      value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
      if ((byte & 0x80) == 0) return value;
    }
    return std::nullopt;
  }
  bool skip(std::uint64_t count) {
    if (count > bytes_.size() - at_) return false;
    at_ += static_cast<std::size_t>(count);
    return true;
  }
  std::size_t at() const { return at_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

using Fault = std::optional<std::string>;

// Where a header lies: its fields from `header_at`, `length` bytes, checked
// against its CRC-32.
struct Frame {
  std::uint64_t header_at = 0;
  std::uint64_t length = 0;
};

Fault read_frame(Reader& in, std::uint64_t at, const std::string& after, Frame& frame) {
  std::array<std::uint8_t, 7> lead{};
  const std::size_t lead_length = static_cast<std::size_t>(
      std::min<std::uint64_t>(lead.size(), in.size() - std::min(in.size(), at)));
  if (lead_length < 5 || !in.read(at, std::span(lead.data(), lead_length)))
    return "no end of archive header";
  Fields size_field(std::span(lead.data() + 4, lead_length - 4));
  const std::optional<std::uint64_t> length = size_field.number();
  if (!length || *length == 0 || *length > largest_header) return "header size out of range";
  frame.header_at = at + 4 + size_field.at();
  frame.length = *length;
  if (!in.inside(frame.header_at, *length)) return after;
  std::uint32_t crc = 0;
  if (!crc32_of(in, at + 4, size_field.at() + *length, crc)) return after;
  if (crc != le32(lead.data())) return "header CRC mismatch";
  return std::nullopt;
}

// A file header's fields after the common ones, up to its name; the member
// told to the tally.
Fault read_file_fields(Fields& f, std::span<const std::uint8_t> start, std::uint64_t length,
                       const std::string& which, Tally& tally, std::uint64_t data_at,
                       std::uint64_t data_size) {
  const auto file_flags = f.number();
  const auto unpacked = f.number();
  const bool attributes = f.number().has_value();
  if (!file_flags || !unpacked || !attributes ||
      !f.skip(((*file_flags & file_has_time) != 0 ? 4u : 0u) +
              ((*file_flags & file_has_crc) != 0 ? 4u : 0u)))
    return which + "'s header cut short";
  const bool method = f.number().has_value();
  const bool host = f.number().has_value();
  const auto name_length = f.number();
  if (!method || !host || !name_length) return which + "'s header cut short";
  const std::size_t name_at = f.at();
  const std::size_t name_kept =
      static_cast<std::size_t>(std::min<std::uint64_t>(*name_length, start.size() - name_at));
  if (*name_length > length - name_at) return which + "'s name too long";
  const std::string_view name(reinterpret_cast<const char*>(start.data() + name_at), name_kept);
  const bool unknown = (*file_flags & size_unknown) != 0;
  if (unknown) tally.size_unknown();
  tally.member(name, unknown ? 0 : *unpacked, data_at, data_size);
  return std::nullopt;
}

// The size of the data after a header, where its flags say it has any (the
// extra area's size comes first); empty when a field is cut short.
std::optional<std::uint64_t> data_size_of(Fields& f, std::uint64_t flags) {
  if ((flags & has_extra) != 0 && !f.number()) return std::nullopt;
  if ((flags & has_data) != 0) return f.number();
  return 0;
}

}  // namespace

Listing read_rar5(const ByteSource& source, const MemberVisitor& visit) {
  Reader in(source);
  Tally tally(Kind::rar5, visit);
  std::array<std::uint8_t, fields_read> start{};
  for (std::uint64_t at = signature_size;;) {
    const std::string which = nth(tally.members());
    const std::string after = "truncated in the header after " + which;
    Frame frame;
    if (auto fault = read_frame(in, at, after, frame)) return tally.damaged(in, *fault);
    const std::size_t kept =
        static_cast<std::size_t>(std::min<std::uint64_t>(frame.length, fields_read));
    if (!in.read(frame.header_at, std::span(start.data(), kept))) return tally.damaged(in, after);
    Fields f(std::span(start.data(), kept));
    const auto type = f.number();
    const auto flags = f.number();
    if (!type || !flags) return tally.damaged(in, "header fields cut short");
    if (*type == encryption_header) return tally.not_checked("headers encrypted");
    if (*type == end_header) return tally.whole();
    const std::optional<std::uint64_t> data_size = data_size_of(f, *flags);
    if (!data_size) return tally.damaged(in, "header fields cut short");
    const std::uint64_t data_at = frame.header_at + frame.length;
    if (!in.inside(data_at, *data_size))
      return tally.damaged(in, "truncated in " + which + "'s data");
    if (*type == file_header)
      if (auto fault = read_file_fields(f, std::span(start.data(), kept), frame.length, which,
                                        tally, data_at, *data_size))
        return tally.damaged(in, *fault);
    at = data_at + *data_size;
  }
}

}  // namespace transfer::archive::detail
