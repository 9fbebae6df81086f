// The ARJ reader against the shared rules (a chain from the start).
#include "chain_fuzzer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace archive_fuzz;
  check_reader(
      std::span(data, size),
      [](const ByteSource& s, Depth d, const MemberVisitor& v) {
        return detail::read_arj(s, d, v);
      },
      true);
  return 0;
}
