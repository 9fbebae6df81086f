// 7z: only the signature header is read. It names the archive's header at
// the end of the file and carries its CRC; the header itself is usually
// compressed, so the members' sizes are not read and the bundle counts at
// its file size.
#include <zlib.h>

#include <array>

#include "transfer/rules/archive/reading.h"

namespace transfer::archive::detail {

namespace {
constexpr std::uint64_t signature_header_size = 32;
}

Listing read_seven_zip(const ByteSource& source) {
  Reader in(source);
  Tally tally(Kind::seven_zip, {});
  std::array<std::uint8_t, signature_header_size> head{};
  if (!in.read(0, head)) return tally.damaged(in, "signature header cut short");
  if (::crc32(::crc32(0L, Z_NULL, 0), head.data() + 12, 20) != le32(head.data() + 8))
    return tally.damaged(in, "signature header CRC mismatch");
  const std::uint64_t offset = le64(head.data() + 12);
  const std::uint64_t length = le64(head.data() + 20);
  if (offset == 0 && length == 0) {
    Listing empty = tally.whole();
    empty.sizes_read = true;  // an empty archive unpacks to nothing
    return empty;
  }
  const std::uint64_t header_at = signature_header_size + offset;
  if (offset > in.size() || !in.inside(header_at, length))
    return tally.damaged(in, "truncated before the archive's header");
  std::uint32_t crc = 0;
  if (!crc32_of(in, header_at, length, crc))
    return tally.damaged(in, "truncated in the archive's header");
  if (crc != le32(head.data() + 28))
    return tally.damaged(in, "CRC mismatch in the archive's header");
  tally.size_unknown();
  return tally.whole();
}

}  // namespace transfer::archive::detail
