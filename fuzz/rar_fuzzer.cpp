// Both RAR readers against the shared rules (chains from the start); the
// first byte of the input chooses the reader.
#include "chain_fuzzer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace archive_fuzz;
  if (size < 1) return 0;
  const bool five = data[0] == 0x01 || (size > 6 && data[6] == 0x01);
  if (five)
    check_reader(
        std::span(data, size),
        [](const ByteSource& s, Depth, const MemberVisitor& v) { return detail::read_rar5(s, v); },
        true);
  else
    check_reader(
        std::span(data, size),
        [](const ByteSource& s, Depth, const MemberVisitor& v) { return detail::read_rar4(s, v); },
        true);
  return 0;
}
