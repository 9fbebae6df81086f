// The ZOO reader against the shared rules and a plain walk in memory: the
// archive header's first entry, each entry's tag and forward link, data
// inside the file, deleted entries not counted, link 0 the end.
#include "chain_fuzzer.h"

namespace {

archive_fuzz::Model model(const std::uint8_t* d, std::size_t n) {
  using archive_fuzz::le32_at;
  archive_fuzz::Model m;
  if (n < 34 || le32_at(d + 20) != 0xfdc4a7dc) return m;
  std::uint64_t at = le32_at(d + 24);
  if (static_cast<std::uint32_t>(at + le32_at(d + 28)) != 0 || at < 34) return m;
  for (;;) {
    if (at > n || n - at < 51 || le32_at(d + at) != 0xfdc4a7dc) return m;
    const std::uint64_t next = le32_at(d + at + 6);
    if (next == 0) {
      m.whole = true;
      return m;
    }
    if (next <= at) return m;
    const std::uint64_t data_at = le32_at(d + at + 10);
    const std::uint64_t packed = le32_at(d + at + 24);
    if (data_at > n || packed > n - data_at) return m;
    if (d[at + 30] == 0) {
      ++m.members;
      m.unpacked += le32_at(d + at + 20);
    }
    at = next;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace archive_fuzz;
  const Listing got = check_reader(
      std::span(data, size),
      [](const ByteSource& s, Depth, const MemberVisitor& v) { return detail::read_zoo(s, v); },
      false);
  const Model want = model(data, size);
  agree(got, want.whole, want.members, want.unpacked);
  return 0;
}
