// The 7z reader against the shared rules and a plain model: whole exactly
// when the signature header's CRC holds and the header it names lies in the
// file with its CRC (computed here bit by bit).
#include "archive_checks.h"

namespace {

std::uint32_t bitwise_crc32(const std::uint8_t* p, std::size_t n) {
  std::uint32_t crc = 0xffffffff;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xedb88320 : crc >> 1;
  }
  return ~crc;
}

std::uint64_t le64_at(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

bool model(const std::uint8_t* d, std::size_t n) {
  if (n < 32 || bitwise_crc32(d + 12, 20) != static_cast<std::uint32_t>(le64_at(d + 8)))
    return false;
  const std::uint64_t offset = le64_at(d + 12);
  const std::uint64_t length = le64_at(d + 20);
  if (offset == 0 && length == 0) return true;
  if (offset > n - 32 || length > n - 32 - offset) return false;
  return bitwise_crc32(d + 32 + offset, static_cast<std::size_t>(length)) ==
         static_cast<std::uint32_t>(le64_at(d + 28));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace archive_fuzz;
  const Listing got = check_reader(
      std::span(data, size),
      [](const ByteSource& s, Depth, const MemberVisitor&) { return detail::read_seven_zip(s); },
      false);
  if ((got.verdict.condition == Condition::whole) != model(data, size))
    fail("verdict differs from the model");
  return 0;
}
