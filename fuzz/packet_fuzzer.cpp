// The packet check against the shared rules and a plain walk in memory with
// memchr: header of type 2, messages of 34 fixed bytes and four
// NUL-terminated fields (at most 36, 36, 72 bytes and any), then the word 0.
#include <cstring>

#include "chain_fuzzer.h"

namespace {

archive_fuzz::Model model(const std::uint8_t* d, std::size_t n) {
  archive_fuzz::Model m;
  if (n < 58 || (d[18] | d[19] << 8) != 2) return m;
  std::size_t at = 58;
  for (;;) {
    if (n - at < 2) return m;
    const int type = d[at] | d[at + 1] << 8;
    if (type == 0) {
      m.whole = true;
      m.unpacked = n;
      return m;
    }
    if (type != 2 || n - at < 34) return m;
    at += 34;
    for (const std::size_t longest : {36u, 36u, 72u, 0u}) {
      const std::size_t reach = longest == 0 ? n - at : std::min(longest, n - at);
      const void* nul = std::memchr(d + at, 0, reach);
      if (nul == nullptr) return m;
      at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - d) + 1;
    }
    ++m.members;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace archive_fuzz;
  CountingSource source(std::span(data, size));
  const Listing got = detail::read_ftn_packet(source);
  if (source.bytes_read() > 2 * size + 1024) fail("read far more than the packet");
  if (got.verdict.condition != Condition::whole && got.verdict.reason.empty())
    fail("damage without a reason");
  const Model want = model(data, size);
  agree(got, want.whole, want.members, want.unpacked);
  return 0;
}
