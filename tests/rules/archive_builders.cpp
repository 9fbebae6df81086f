/*
 * Builds small archives in memory, byte by byte, from a list of names and contents: ZIP, two RAR
 * layouts, ZOO and a packet of texts, plus bare deflate streams made by zlib. The put functions
 * overwrite bytes that must already exist; the add functions grow the buffer and then put, so a
 * builder appends its fields in file order. Offsets come from the buffer's size at the moment a
 * part begins, and checksums are taken once the bytes they cover are complete. Archive members are
 * stored uncompressed, which is why packed and unpacked sizes are equal throughout.
 */
#include "archive_builders.h"

#include <zlib.h>

#include <algorithm>

namespace archive_test {

// The length is cut to what remains after from, so a caller may pass a huge one to mean the rest:
// 13 bytes from 2 gives 11. from must not exceed the size, or the subtraction wraps.
std::uint32_t crc32_of(const Bytes& bytes, std::size_t from, std::size_t length) {
  length = std::min(length, bytes.size() - from);
  return static_cast<std::uint32_t>(
      ::crc32(::crc32(0L, Z_NULL, 0), bytes.data() + from, static_cast<uInt>(length)));
}

// Starts at the highest byte and shifts down to the lowest: 50 4b 03 04 reads as 0x04034b50. at()
// throws when fewer than four bytes remain.
std::uint32_t le32_at(const Bytes& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) value = value << 8 | bytes.at(at + i);
  return value;
}

// Lowest byte first, so 0x1234 is written as 34 12. The index is not checked: the bytes must be
// there already.
void put16(Bytes& bytes, std::size_t at, std::uint16_t value) {
  for (std::size_t i = 0; i < 2; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
void put32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
void put64(Bytes& bytes, std::size_t at, std::uint64_t value) {
  for (std::size_t i = 0; i < 8; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
void add16(Bytes& bytes, std::uint16_t value) {
  bytes.resize(bytes.size() + 2);
  put16(bytes, bytes.size() - 2, value);
}
void add32(Bytes& bytes, std::uint32_t value) {
  bytes.resize(bytes.size() + 4);
  put32(bytes, bytes.size() - 4, value);
}
void add64(Bytes& bytes, std::uint64_t value) {
  bytes.resize(bytes.size() + 8);
  put64(bytes, bytes.size() - 8, value);
}
void add_text(Bytes& bytes, const std::string& text) {
  bytes.insert(bytes.end(), text.begin(), text.end());
}

namespace {

std::uint32_t crc_of_text(const std::string& text) {
  return static_cast<std::uint32_t>(::crc32(::crc32(0L, Z_NULL, 0),
                                            reinterpret_cast<const Bytef*>(text.data()),
                                            static_cast<uInt>(text.size())));
}

// Writes seven bits to a byte, lowest first, with the top bit set while more follow: 300 becomes
// ac 02. The loop tests at its end so that zero still takes one byte.
void add_vint(Bytes& bytes, std::uint64_t value) {
  do {
    std::uint8_t byte = value & 0x7f;
    value >>= 7;
    if (value != 0) byte |= 0x80;
    bytes.push_back(byte);
  } while (value != 0);
}

}  // namespace

Bytes raw_deflate(const std::string& data) {
  // The whole stream is produced by a single deflate call, so the buffer must hold the worst case
  // from the start. It is cut to the real length afterwards.
  Bytes packed(compressBound(static_cast<uLong>(data.size())) + 64);
  z_stream z{};
  // Negative window bits make zlib leave out its own header and checksum, giving the bare stream
  // that archive formats embed.
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = packed.data();
  z.avail_out = static_cast<uInt>(packed.size());
  deflate(&z, Z_FINISH);
  packed.resize(z.total_out);
  deflateEnd(&z);
  return packed;
}

// Local headers and data go straight to out while the matching directory entries gather in a
// second buffer, since the directory must follow all the members.
Bytes stored_zip(const std::vector<Content>& members) {
  Bytes out;
  Bytes directory;
  for (const Content& m : members) {
    // Taken before the local header is written, because the directory entry points at that header.
    // A member named "a" holding "hi" takes 30 + 1 + 2 bytes, so the next one starts at 33.
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    const std::uint32_t crc = crc_of_text(m.data);
    const auto size = static_cast<std::uint32_t>(m.data.size());
    add32(out, 0x04034b50);
    add16(out, 10);
    add16(out, 0);
    add16(out, 0);
    add32(out, 0);
    add32(out, crc);
    add32(out, size);
    add32(out, size);
    add16(out, static_cast<std::uint16_t>(m.name.size()));
    add16(out, 0);
    add_text(out, m.name);
    add_text(out, m.data);

    add32(directory, 0x02014b50);
    add16(directory, 20);
    add16(directory, 10);
    add16(directory, 0);
    add16(directory, 0);
    add32(directory, 0);
    add32(directory, crc);
    add32(directory, size);
    add32(directory, size);
    add16(directory, static_cast<std::uint16_t>(m.name.size()));
    add16(directory, 0);
    add16(directory, 0);
    add16(directory, 0);
    add16(directory, 0);
    add32(directory, 0);
    add32(directory, offset);
    add_text(directory, m.name);
  }
  // Must be read before the directory is appended; afterwards the size would be that of its end.
  const auto directory_at = static_cast<std::uint32_t>(out.size());
  out.insert(out.end(), directory.begin(), directory.end());
  add32(out, 0x06054b50);
  add16(out, 0);
  add16(out, 0);
  // The count is written twice, for this disk and for the whole archive, which are the same in a
  // single-part file.
  add16(out, static_cast<std::uint16_t>(members.size()));
  add16(out, static_cast<std::uint16_t>(members.size()));
  add32(out, static_cast<std::uint32_t>(directory.size()));
  add32(out, directory_at);
  add16(out, 0);
  return out;
}

Bytes rar4(const std::vector<Content>& members, bool end_block) {
  Bytes out{'R', 'a', 'r', '!', 0x1a, 0x07, 0x00};
  auto block = [&out](std::uint8_t type, std::uint16_t flags, const Bytes& fields) {
    // The first two bytes hold the place of the checksum. It covers everything from the type on,
    // so it can be filled in only after the size and fields are added.
    Bytes header{0, 0, type};
    add16(header, flags);
    // Seven is the fixed part: two bytes each of checksum, flags and size, and one of type. With
    // its six field bytes the first block's size is 13.
    add16(header, static_cast<std::uint16_t>(7 + fields.size()));
    header.insert(header.end(), fields.begin(), fields.end());
    put16(header, 0, static_cast<std::uint16_t>(crc32_of(header, 2) & 0xffff));
    out.insert(out.end(), header.begin(), header.end());
  };
  block(0x73, 0, Bytes(6, 0));
  for (const Content& m : members) {
    Bytes fields;
    add32(fields, static_cast<std::uint32_t>(m.data.size()));  // packed
    add32(fields, static_cast<std::uint32_t>(m.data.size()));  // unpacked
    fields.push_back(2);                                       // host
    add32(fields, crc_of_text(m.data));
    add32(fields, 0);  // time
    fields.push_back(29);
    fields.push_back(0x30);  // stored
    add16(fields, static_cast<std::uint16_t>(m.name.size()));
    add32(fields, 0x20);
    add_text(fields, m.name);
    block(0x74, 0x8000, fields);
    // The data follows outside the block, so neither the header's size nor its checksum includes
    // it.
    add_text(out, m.data);
  }
  if (end_block) block(0x7b, 0x4000, {});
  return out;
}

Bytes rar5(const std::vector<Content>& members) {
  Bytes out{'R', 'a', 'r', '!', 0x1a, 0x07, 0x01, 0x00};
  // The size counts only the bytes after itself, but the checksum covers the size too. The
  // three-byte main header thus becomes 03 01 00 00 behind a four-byte checksum.
  auto header = [&out](const Bytes& data) {
    Bytes sized;
    add_vint(sized, data.size());
    sized.insert(sized.end(), data.begin(), data.end());
    add32(out, crc32_of(sized));
    out.insert(out.end(), sized.begin(), sized.end());
  };
  Bytes main;
  add_vint(main, 1);  // main archive header
  add_vint(main, 0);
  add_vint(main, 0);  // archive flags
  header(main);
  for (const Content& m : members) {
    Bytes file;
    add_vint(file, 2);  // file header
    add_vint(file, 0x0002);
    add_vint(file, m.data.size());
    add_vint(file, 0x0004);  // file flags: a CRC
    add_vint(file, m.data.size());
    add_vint(file, 0x20);
    add32(file, crc_of_text(m.data));
    add_vint(file, 0);  // stored
    add_vint(file, 1);  // Unix
    add_vint(file, m.name.size());
    add_text(file, m.name);
    header(file);
    add_text(out, m.data);
  }
  Bytes end;
  add_vint(end, 5);
  add_vint(end, 0);
  add_vint(end, 0);
  header(end);
  return out;
}

Bytes zoo(const std::vector<Content>& members) {
  constexpr std::uint32_t tag = 0xfdc4a7dc;
  constexpr std::size_t entry_size = 51;
  Bytes out;
  // The explicit length takes in the final 0x1a. These 18 bytes and the 16 added below make 34,
  // the position of the first entry.
  add_text(out, std::string("ZOO 2.10 Archive.\x1a", 18));
  add16(out, 0);
  add32(out, tag);
  add32(out, 34);  // first entry
  // The negated offset acts as a check on the one before it: the two add up to zero in 32 bits.
  add32(out, static_cast<std::uint32_t>(-34));
  out.push_back(2);
  out.push_back(0);
  auto entry = [&out](std::uint32_t next, std::uint32_t data_at, const Content* m) {
    const std::size_t at = out.size();
    // Growing the buffer zero-fills the entry, so only fields with a value are set, at offsets
    // from its start.
    out.resize(at + entry_size);
    put32(out, at, tag);
    out[at + 4] = 1;
    put32(out, at + 6, next);
    put32(out, at + 10, data_at);
    if (m != nullptr) {
      put32(out, at + 20, static_cast<std::uint32_t>(m->data.size()));
      put32(out, at + 24, static_cast<std::uint32_t>(m->data.size()));
      // At most 12 characters are copied, to offsets 38 to 49, which leaves the zero at offset 50
      // to end the name.
      std::copy(
          m->name.begin(),
          m->name.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(m->name.size(), 12)),
          out.begin() + static_cast<std::ptrdiff_t>(at + 38));
    }
  };
  for (const Content& m : members) {
    const auto here = static_cast<std::uint32_t>(out.size());
    const auto data_at = static_cast<std::uint32_t>(here + entry_size);
    // Each entry points past its own data to the next. A first member of 5 bytes has its entry at
    // 34, its data at 85 and the next entry at 90.
    entry(static_cast<std::uint32_t>(data_at + m.data.size()), data_at, &m);
    add_text(out, m.data);
  }
  // The closing entry has no member, and its zero link ends the chain. With no members it is the
  // first entry as well.
  entry(0, 0, nullptr);
  return out;
}

Bytes packet(const std::vector<std::string>& texts) {
  Bytes out(58, 0);
  put16(out, 18, 2);
  for (const std::string& text : texts) {
    add16(out, 2);
    out.resize(out.size() + 12, 0);
    // The zero is added by hand because add_text copies only the string's own characters, and each
    // text field here needs its terminator.
    add_text(out, std::string("01 Jan 26  12:00:00") + '\0');
    add_text(out, std::string("All") + '\0');
    add_text(out, std::string("Sysop") + '\0');
    add_text(out, std::string("Test") + '\0');
    add_text(out, text + '\0');
  }
  // Stands where the 2 of another text would be and so marks the end. An empty list gives just the
  // 58-byte header and this pair.
  add16(out, 0);
  return out;
}

}  // namespace archive_test
