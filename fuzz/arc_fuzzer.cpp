// The ARC/PAK reader against the shared rules and a plain walk over the
// bytes in memory: mark, method, 25 or 29 header bytes, the packed data, up
// to the method 0; methods from 20 on are records, not members.
#include "chain_fuzzer.h"

namespace {

archive_fuzz::Model model(const std::uint8_t* d, std::size_t n) {
  archive_fuzz::Model m;
  for (std::size_t at = 0;;) {
    if (n - at < 2 || d[at] != 0x1a) return m;
    const std::uint8_t method = d[at + 1];
    if (method == 0) {
      m.whole = true;
      return m;
    }
    const std::size_t header = method == 1 ? 25 : 29;
    if (n - at < header) return m;
    const std::uint64_t packed = archive_fuzz::le32_at(d + at + 15);
    if (packed > n - at - header) return m;
    if (method < 20) {
      ++m.members;
      m.unpacked += method == 1 ? packed : archive_fuzz::le32_at(d + at + 25);
    }
    at += header + static_cast<std::size_t>(packed);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace archive_fuzz;
  const Listing got = check_reader(
      std::span(data, size),
      [](const ByteSource& s, Depth, const MemberVisitor& v) { return detail::read_arc(s, v); },
      true);
  const Model want = model(data, size);
  agree(got, want.whole, want.members, want.unpacked);
  return 0;
}
