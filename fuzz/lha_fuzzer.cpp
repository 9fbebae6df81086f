// The LHA reader against the shared rules (a chain from the start).
#include "chain_fuzzer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace archive_fuzz;
  check_reader(
      std::span(data, size),
      [](const ByteSource& s, Depth, const MemberVisitor& v) { return detail::read_lha(s, v); },
      true);
  return 0;
}
