// Small archives made by hand, for the kinds no Debian tool writes (RAR,
// ZOO) and for damage no tool makes: each builder writes the members as
// stored data, with the headers the readers expect.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace archive_test {

using Bytes = std::vector<std::uint8_t>;

struct Content {
  std::string name;
  std::string data;
};

std::uint32_t crc32_of(const Bytes& bytes, std::size_t from = 0, std::size_t length = SIZE_MAX);
std::uint32_t le32_at(const Bytes& bytes, std::size_t at);
void put16(Bytes& bytes, std::size_t at, std::uint16_t value);
void put32(Bytes& bytes, std::size_t at, std::uint32_t value);
void put64(Bytes& bytes, std::size_t at, std::uint64_t value);
void add16(Bytes& bytes, std::uint16_t value);
void add32(Bytes& bytes, std::uint32_t value);
void add64(Bytes& bytes, std::uint64_t value);
void add_text(Bytes& bytes, const std::string& text);

// A raw deflate stream, as ZIP stores it.
Bytes raw_deflate(const std::string& data);

Bytes stored_zip(const std::vector<Content>& members);
Bytes rar4(const std::vector<Content>& members, bool end_block = true);
Bytes rar5(const std::vector<Content>& members);
Bytes zoo(const std::vector<Content>& members);
// A type 2 packet with one message per text.
Bytes packet(const std::vector<std::string>& texts);

}  // namespace archive_test
