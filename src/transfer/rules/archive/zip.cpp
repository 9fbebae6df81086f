// ZIP: the end of the central directory (and its ZIP64 record), every
// central entry, the local header each names, and for the contents the
// CRC-32 of stored and deflated members.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "transfer/rules/archive/reading.h"

namespace transfer::archive::detail {

namespace {

constexpr std::uint32_t local_signature = 0x04034b50;
constexpr std::uint32_t central_signature = 0x02014b50;
constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::uint32_t zip64_end_signature = 0x06064b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint64_t end_size = 22;
constexpr std::uint64_t longest_comment = 0xffff;
constexpr std::uint64_t central_size = 46;
constexpr std::uint64_t local_size = 30;
constexpr std::uint64_t locator_size = 20;
constexpr std::uint64_t zip64_end_size = 56;
constexpr std::uint64_t shortest_descriptor = 12;
constexpr std::size_t name_kept = 256;

struct End {
  std::uint64_t entries = 0;
  std::uint64_t directory_size = 0;
  std::uint64_t directory_offset = 0;
  std::uint64_t directory_end = 0;  // where the central directory must end
  bool zip64 = false;
};

// The end record nearest the end of the file whose comment fits in it.
std::optional<std::string> find_end(Reader& in, End& end) {
  const std::uint64_t size = in.size();
  if (size < end_size) return "no end of central directory";
  const std::uint64_t span = std::min(size, end_size + longest_comment);
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(span));
  if (!in.read(size - span, tail)) return "could not read the end of central directory";
  bool comment_overruns = false;
  for (std::size_t at = tail.size() - end_size + 1; at-- > 0;) {
    const std::uint8_t* p = tail.data() + at;
    if (le32(p) != end_signature) continue;
    const std::uint64_t comment = le16(p + 20);
    if (at + end_size + comment > tail.size()) {
      comment_overruns = true;
      continue;
    }
    // Saturated fields are ZIP64's to state.
    const bool wide = le16(p + 4) == 0xffff || le16(p + 10) == 0xffff;
    if (!wide && (le16(p + 4) != 0 || le16(p + 6) != 0 || le16(p + 8) != le16(p + 10)))
      return "archive spans several disks";
    end.entries = le16(p + 10);
    end.directory_size = le32(p + 12);
    end.directory_offset = le32(p + 16);
    end.directory_end = size - span + at;
    return std::nullopt;
  }
  return comment_overruns ? "end of central directory's comment runs past the end"
                          : "no end of central directory";
}

// The ZIP64 record, where a locator stands before the end record.
std::optional<std::string> find_zip64_end(Reader& in, End& end) {
  if (end.directory_end < locator_size) return std::nullopt;
  const std::uint64_t locator_at = end.directory_end - locator_size;
  std::array<std::uint8_t, locator_size> locator{};
  if (!in.read(locator_at, locator) || le32(locator.data()) != zip64_locator_signature)
    return std::nullopt;
  const std::uint64_t record_at = le64(locator.data() + 8);
  if (record_at > locator_at || locator_at - record_at < zip64_end_size)
    return "ZIP64 end of central directory out of range";
  std::array<std::uint8_t, zip64_end_size> record{};
  if (!in.read(record_at, record) || le32(record.data()) != zip64_end_signature)
    return "ZIP64 end of central directory missing";
  if (le32(record.data() + 16) != 0 || le32(record.data() + 20) != 0 ||
      le64(record.data() + 24) != le64(record.data() + 32))
    return "archive spans several disks";
  end.entries = le64(record.data() + 32);
  end.directory_size = le64(record.data() + 40);
  end.directory_offset = le64(record.data() + 48);
  end.directory_end = record_at;
  end.zip64 = true;
  return std::nullopt;
}

struct Entry {
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t packed = 0;
  std::uint64_t unpacked = 0;
  std::uint64_t local_offset = 0;
  std::string name;
};

// The ZIP64 extra field's sizes and offset, for the fields the entry holds
// at their largest value.
bool apply_zip64_extra(std::span<const std::uint8_t> extra, Entry& entry, bool wide_unpacked,
                       bool wide_packed, bool wide_offset) {
  std::size_t at = 0;
  while (at + 4 <= extra.size()) {
    const std::uint16_t id = le16(extra.data() + at);
    const std::size_t length = le16(extra.data() + at + 2);
    at += 4;
    if (length > extra.size() - at) return false;
    if (id == 0x0001) {
      std::size_t field = at;
      const std::size_t stop = at + length;
      for (auto [wide, value] :
           {std::pair{wide_unpacked, &entry.unpacked}, std::pair{wide_packed, &entry.packed},
            std::pair{wide_offset, &entry.local_offset}}) {
        if (!wide) continue;
        if (field + 8 > stop) return false;
        *value = le64(extra.data() + field);
        field += 8;
      }
      return true;
    }
    at += length;
  }
  return !(wide_unpacked || wide_packed || wide_offset);
}

// zlib's inflate state, ended however the check ends.
class Inflater {
 public:
  Inflater() : ready_(inflateInit2(&stream_, -MAX_WBITS) == Z_OK) {}
  ~Inflater() {
    if (ready_) inflateEnd(&stream_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  bool ready() const { return ready_; }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  bool ready_;
};

// The member's data unpacked (stored or deflated), its length and CRC-32
// against the central entry's. Output beyond the stated size ends the check:
// a bomb costs no more than its stated size.
std::optional<std::string> check_data(Reader& in, const Entry& entry, std::uint64_t data_at) {
  const std::string name = printable(entry.name);
  uLong crc = ::crc32(0L, Z_NULL, 0);
  if (entry.method == 0) {
    if (entry.packed != entry.unpacked) return "size mismatch in " + name;
    std::uint32_t sum = 0;
    if (!crc32_of(in, data_at, entry.packed, sum)) return "truncated in " + name;
    if (sum != entry.crc) return "CRC mismatch in " + name;
    return std::nullopt;
  }
  Inflater inflater;
  if (!inflater.ready()) return "no memory to inflate " + name;
  z_stream& z = inflater.stream();
  std::array<std::uint8_t, 16 * 1024> out{};
  std::uint64_t produced = 0;
  bool ended = false;
  std::optional<std::string> fault;
  const bool read = in.stream(data_at, entry.packed, [&](std::span<const std::uint8_t> piece) {
    z.next_in = const_cast<Bytef*>(piece.data());
    z.avail_in = static_cast<uInt>(piece.size());
    while (z.avail_in > 0 && !ended) {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      const int status = inflate(&z, Z_NO_FLUSH);
      const std::size_t made = out.size() - z.avail_out;
      if (status != Z_OK && status != Z_STREAM_END && !(status == Z_BUF_ERROR && made > 0)) {
        fault = "damaged compressed data in " + name;
        return false;
      }
      if (made > entry.unpacked - produced) {
        fault = name + " inflates past its stated size";
        return false;
      }
      produced += made;
      crc = ::crc32(crc, out.data(), static_cast<uInt>(made));
      ended = status == Z_STREAM_END;
    }
    return !ended;  // bytes after the end of the stream are not read
  });
  if (fault) return fault;
  if (!read && !ended) return "truncated in " + name;
  if (!ended) return "compressed data of " + name + " ends early";
  if (produced != entry.unpacked) return "size mismatch in " + name;
  if (static_cast<std::uint32_t>(crc) != entry.crc) return "CRC mismatch in " + name;
  return std::nullopt;
}

// One central entry at `at`, with its ZIP64 sizes applied; `length` is the
// bytes it takes in the directory.
std::optional<std::string> read_central(Reader& in, std::uint64_t at, std::uint64_t directory_end,
                                        const std::string& which, std::vector<std::uint8_t>& extra,
                                        Entry& entry, std::uint64_t& length) {
  std::array<std::uint8_t, central_size> header{};
  if (directory_end - at < central_size || !in.read(at, header)) return which + " cut short";
  const std::uint8_t* h = header.data();
  if (le32(h) != central_signature) return which + " has no signature";
  entry.flags = le16(h + 8);
  entry.method = le16(h + 10);
  entry.crc = le32(h + 16);
  entry.packed = le32(h + 20);
  entry.unpacked = le32(h + 24);
  const std::uint64_t name_length = le16(h + 28);
  const std::uint64_t extra_length = le16(h + 30);
  const std::uint64_t comment_length = le16(h + 32);
  entry.local_offset = le32(h + 42);
  length = central_size + name_length + extra_length + comment_length;
  if (directory_end - at < length) return which + " cut short";
  entry.name.resize(static_cast<std::size_t>(std::min<std::uint64_t>(name_length, name_kept)));
  extra.resize(static_cast<std::size_t>(extra_length));
  if (!in.read(at + central_size,
               std::span(reinterpret_cast<std::uint8_t*>(entry.name.data()), entry.name.size())) ||
      !in.read(at + central_size + name_length, extra))
    return which + " cut short";
  const bool wide_unpacked = entry.unpacked == 0xffffffff;
  const bool wide_packed = entry.packed == 0xffffffff;
  const bool wide_offset = entry.local_offset == 0xffffffff;
  if (!apply_zip64_extra(extra, entry, wide_unpacked, wide_packed, wide_offset))
    return which + " has a damaged ZIP64 field";
  return std::nullopt;
}

// Where the members lie: before the directory, after any prefix.
struct Layout {
  std::uint64_t directory_at = 0;
  std::uint64_t prefix = 0;
};

// A member's extent: its local header, and its data after it.
struct Extent {
  std::uint64_t local_at = 0;
  std::uint64_t data_at = 0;
  std::uint64_t end = 0;
};

// The local header an entry names, and its data (and descriptor) before
// the directory.
std::optional<std::string> locate(Reader& in, const Entry& entry, const Layout& layout,
                                  const std::string& name, Extent& extent) {
  if (entry.local_offset > layout.directory_at - layout.prefix)
    return "local header of " + name + " out of range";
  extent.local_at = entry.local_offset + layout.prefix;
  std::array<std::uint8_t, local_size> local{};
  if (layout.directory_at - extent.local_at < local_size || !in.read(extent.local_at, local) ||
      le32(local.data()) != local_signature)
    return "local header of " + name + " missing";
  extent.data_at = extent.local_at + local_size + le16(local.data() + 26) + le16(local.data() + 28);
  const std::uint64_t descriptor = (entry.flags & 0x0008) != 0 ? shortest_descriptor : 0;
  const std::uint64_t directory_at = layout.directory_at;
  if (extent.data_at > directory_at || directory_at - extent.data_at < entry.packed ||
      directory_at - extent.data_at - entry.packed < descriptor)
    return "data of " + name + " runs into the central directory";
  extent.end = extent.data_at + entry.packed + descriptor;
  return std::nullopt;
}

// Overlapping members (a bomb that names one stretch of data many times)
// are found in constant memory: where the entries come in the order of
// their local headers, as writers make them, each must begin at or after
// the end of the one before; in any order, the members together can take
// no more than the bytes before the directory.
class Overlaps {
 public:
  explicit Overlaps(std::uint64_t room) : room_(room) {}
  // False when `extent` overlaps what came before.
  bool add(const Extent& extent) {
    taken_ = saturating_add(taken_, extent.end - extent.local_at);
    const bool inside_previous =
        seen_ && extent.local_at >= previous_at_ && extent.local_at < previous_end_;
    seen_ = true;
    previous_at_ = extent.local_at;
    previous_end_ = extent.end;
    return !inside_previous && taken_ <= room_;
  }

 private:
  std::uint64_t room_;
  std::uint64_t taken_ = 0;
  std::uint64_t previous_at_ = 0;
  std::uint64_t previous_end_ = 0;
  bool seen_ = false;
};

// Where the central directory lies, from the end records.
std::optional<std::string> find_directory(Reader& in, End& end, Layout& layout) {
  if (auto fault = find_end(in, end)) return fault;
  if (auto fault = find_zip64_end(in, end)) return fault;
  if (end.directory_size > end.directory_end) return "central directory too large";
  layout.directory_at = end.directory_end - end.directory_size;
  if (end.directory_offset > layout.directory_at) return "central directory offset out of range";
  // Bytes before the first member (a program that unpacks the rest) move
  // every stated offset by the same amount.
  layout.prefix = layout.directory_at - end.directory_offset;
  return std::nullopt;
}

}  // namespace

Listing read_zip(const ByteSource& source, Depth depth, const MemberVisitor& visit) {
  Reader in(source);
  Tally tally(Kind::zip, visit);
  End end;
  Layout layout;
  if (auto fault = find_directory(in, end, layout)) return tally.damaged(in, *fault);
  std::vector<std::uint8_t> extra;
  std::uint64_t index = 0;
  Overlaps overlaps(end.directory_offset);
  for (std::uint64_t at = layout.directory_at; at < end.directory_end; ++index) {
    const std::string which = "central directory entry " + std::to_string(index + 1);
    Entry entry;
    std::uint64_t length = 0;
    if (auto fault = read_central(in, at, end.directory_end, which, extra, entry, length))
      return tally.damaged(in, *fault);
    const std::string name = printable(entry.name);
    Extent extent;
    if (auto fault = locate(in, entry, layout, name, extent)) return tally.damaged(in, *fault);
    if (!overlaps.add(extent)) return tally.damaged(in, "members overlap at " + name);
    tally.member(entry.name, entry.unpacked, extent.data_at, entry.packed);
    const bool encrypted = (entry.flags & 0x0001) != 0;
    if (depth == Depth::contents && !encrypted && (entry.method == 0 || entry.method == 8))
      if (auto fault = check_data(in, entry, extent.data_at)) return tally.damaged(in, *fault);
    at += length;
  }
  const bool counts_agree = index == end.entries || (!end.zip64 && (index & 0xffff) == end.entries);
  if (!counts_agree)
    return tally.damaged(in, "central directory holds " + std::to_string(index) +
                                 " entries, its end says " + std::to_string(end.entries));
  return tally.whole();
}

}  // namespace transfer::archive::detail
