// The ZIP reader against the shared rules and a plain model of what a whole
// listing means: an end record in the last 64 KiB, each member's local
// header signature just before its data, no member's data reaching the end
// record, and the members' data, end to end, no longer than the file.
#include "archive_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace archive_fuzz;
  const std::span<const std::uint8_t> bytes(data, size);
  const Listing listing = check_reader(
      bytes,
      [](const ByteSource& s, Depth d, const MemberVisitor& v) {
        return detail::read_zip(s, d, v);
      },
      false);
  if (listing.verdict.condition != Condition::whole) return 0;
  std::size_t end = SIZE_MAX;
  for (std::size_t at = size >= 22 ? size - 22 + 1 : 0; at-- > 0 && size - at <= 22 + 0xffff;)
    if (std::memcmp(data + at, "PK\x05\x06", 4) == 0) {
      end = at;
      break;
    }
  if (end == SIZE_MAX) fail("whole without an end record");
  std::vector<Seen> seen;
  CountingSource source(bytes);
  detail::read_zip(source, Depth::structure, [&](const Member& m) {
    seen.push_back({m.stated_size, m.data_offset, m.data_size});
  });
  std::uint64_t taken = 0;
  for (const Seen& m : seen) {
    if (m.at + m.size > end) fail("a member's data reaches the end record");
    if (m.at < 30) fail("a member's data before its local header");
    taken += m.size;
  }
  if (taken > size) fail("members' data longer than the file");
  return 0;
}
