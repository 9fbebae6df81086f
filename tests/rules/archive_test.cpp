// The archive readers: real archives made by the installed archivers (a
// fixture step of the tests), small hand-made ones for the kinds no Debian
// tool writes, and the damage a transfer or a hostile sender leaves.
#include "transfer/rules/archive/archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "archive_builders.h"

namespace {

namespace fs = std::filesystem;
using namespace transfer::archive;
using archive_test::Bytes;
using archive_test::Content;

// Reads the structure alone: a changed byte in a member's data still gives `whole` here, while
// `check` reports it as damaged. Tests use the pair to tell header faults from content faults.
Listing look(const Bytes& bytes) {
  return read_directory(MemorySource(bytes));
}
Listing check(const Bytes& bytes) {
  return verify(MemorySource(bytes));
}

// Owns a copy of the name, so the entries stay valid after the callback and the archive bytes are
// gone.
struct Seen {
  std::string name;
  std::uint64_t stated, data_at, data_size;
};
// Gathers the members through the callback of `verify` and drops the verdict, so a caller that
// needs a full list must check the count itself, as several tests do with `ASSERT_EQ`.
std::vector<Seen> members_of(const Bytes& bytes) {
  std::vector<Seen> seen;
  verify(MemorySource(bytes), [&](const Member& m) {
    seen.push_back({std::string(m.name), m.stated_size, m.data_offset, m.data_size});
  });
  return seen;
}

// `length` must not exceed the size of `bytes`; nothing here clamps it, and a larger value would
// form an iterator past the end.
Bytes cut(const Bytes& bytes, std::size_t length) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
}

// Takes its argument by value, so the caller's archive stays intact. XOR with a nonzero mask is
// certain to change the byte, and `at` throws if the position lies outside the archive.
Bytes flipped(Bytes bytes, std::size_t at) {
  bytes.at(at) ^= 0x55;
  return bytes;
}

// The fixtures the archivers made; empty when the step did not run.
fs::path fixtures() {
  const char* dir = std::getenv("QUOTAMOV_ARCHIVE_FIXTURES");
  return dir == nullptr ? fs::path() : fs::path(dir);
}

// A file that cannot be opened gives an empty vector, not an error, which is why `LOAD_FIXTURE`
// tests that the path exists first.
Bytes load(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct Fixture {
  const char* file;
  const char* tool;
  Kind kind;
  // Whether the reader is expected to report member count and unpacked size; where false, the
  // listing test leaves both unchecked.
  bool sizes_read;
};
// Other tests pick entries by index, so the order matters: 0 is deflated.zip, 1 stored.zip, 5
// packed.arj, 6 stored.arj, 7 level0.lzh and 11 packed.7z. Add new entries at the end, or adjust
// those indexes.
const Fixture real_archives[] = {
    {"deflated.zip", "zip", Kind::zip, true},  {"stored.zip", "zip", Kind::zip, true},
    {"zip64.zip", "zip", Kind::zip, true},     {"descriptor.zip", "zip", Kind::zip, true},
    {"commented.zip", "zip", Kind::zip, true}, {"packed.arj", "arj", Kind::arj, true},
    {"stored.arj", "arj", Kind::arj, true},    {"level0.lzh", "lha", Kind::lha, true},
    {"level1.lzh", "lha", Kind::lha, true},    {"level2.lzh", "lha", Kind::lha, true},
    {"packed.arc", "arc", Kind::arc, true},    {"packed.7z", "7zz", Kind::seven_zip, false},
};

// The archive, or a skip that names the missing archiver.
#define LOAD_FIXTURE(bytes, fixture)                                              \
  const fs::path path_ = fixtures() / (fixture).file;                             \
  if (fixtures().empty()) GTEST_SKIP() << "QUOTAMOV_ARCHIVE_FIXTURES is not set"; \
  if (!fs::exists(path_)) GTEST_SKIP() << (fixture).tool << " is not installed";  \
  const Bytes bytes = load(path_)

// Named by file in the tests' names.
void PrintTo(const Fixture& fixture, std::ostream* out) {
  *out << fixture.file;
}

class RealArchive : public ::testing::TestWithParam<Fixture> {};

TEST_P(RealArchive, ListsItsMembersAndIsWhole) {
  LOAD_FIXTURE(bytes, GetParam());
  std::uint64_t total = 0;
  // The expected unpacked total comes from the files on disk, so it follows the fixtures if their
  // contents change; the member count of 4 below does not.
  for (const auto& entry : fs::directory_iterator(fixtures() / "members"))
    total += fs::file_size(entry.path());
  // Both entry points must agree on an intact archive, so the same expectations run on the
  // structural listing and on the full check.
  for (const Listing& listing : {look(bytes), check(bytes)}) {
    EXPECT_EQ(listing.kind, GetParam().kind);
    EXPECT_EQ(listing.verdict.condition, Condition::whole) << listing.verdict.reason;
    EXPECT_EQ(listing.sizes_read, GetParam().sizes_read);
    if (GetParam().sizes_read) {
      EXPECT_EQ(listing.members, 4u);
      EXPECT_EQ(listing.unpacked, total);
    }
  }
  // Every member's data inside the file, none over another.
  std::vector<Seen> seen = members_of(bytes);
  // The reader may report members in another order than their data has in the file. Sorted by
  // offset, comparing neighbours is enough to find an overlap.
  std::sort(seen.begin(), seen.end(), [](auto& a, auto& b) { return a.data_at < b.data_at; });
  std::uint64_t end = 0;
  for (const Seen& m : seen) {
    // Equality is allowed: adjacent data may touch, and an empty member takes up no room.
    EXPECT_GE(m.data_at, end) << m.name;
    end = m.data_at + m.data_size;
    EXPECT_LE(end, bytes.size()) << m.name;
  }
}

// A transfer broken off anywhere: at each member's header and data, inside
// them, and a byte short of the end.
TEST_P(RealArchive, TruncatedAtEverySectionBoundaryIsDamaged) {
  LOAD_FIXTURE(bytes, GetParam());
  // The fixed cuts reach places that no member's data marks, such as the signature and the last
  // bytes; 22 is the length of a ZIP end record without a comment. The set drops positions that
  // coincide. The subtractions are unsigned, so the fixture must be longer than 22 bytes.
  std::set<std::size_t> cuts{
      1, 2, 7, 20, 31, bytes.size() / 2, bytes.size() - 22, bytes.size() - 2, bytes.size() - 1};
  // Positions outside the file are filtered out before insertion. The full size is excluded
  // because that cut would leave the archive whole, and a `data_at` of 0 would make `data_at - 1`
  // wrap to a huge value, which the upper bound rejects.
  for (const Seen& m : members_of(bytes))
    for (std::uint64_t at : {m.data_at - 1, m.data_at, m.data_at + m.data_size / 2,
                             m.data_at + m.data_size, m.data_at + m.data_size + 1})
      if (at > 0 && at < bytes.size()) cuts.insert(static_cast<std::size_t>(at));
  for (std::size_t length : cuts) {
    const Listing listing = look(cut(bytes, length));
    EXPECT_EQ(listing.verdict.condition, Condition::damaged) << "cut at " << length;
    EXPECT_FALSE(listing.sizes_read) << "cut at " << length;
  }
}

INSTANTIATE_TEST_SUITE_P(Archivers, RealArchive, ::testing::ValuesIn(real_archives),
                         [](const auto& archive) {
                           // GoogleTest accepts letters, digits and underscores in parameter
                           // names, so the dot has to go: "level0.lzh" becomes "level0_lzh".
                           std::string name = archive.param.file;
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

// What only the contents show: a changed byte in a member's data.
TEST(RealArchiveContents, AFlippedDataByteFailsTheCrcOfStoredAndDeflatedMembers) {
  struct Case {
    Fixture fixture;
    const char* member;
    const char* reason_part;
  };
  // The deflated case expects just the member's name in the reason, since a flipped byte may
  // either break the deflate stream or decode to wrong data that fails the CRC.
  const Case cases[] = {
      {real_archives[1], "noise.bin", "CRC mismatch in noise.bin"},
      {real_archives[0], "seq.txt", "seq.txt"},
      {real_archives[6], "m/noise.bin", "CRC mismatch in"},
  };
  for (const Case& c : cases) {
    // A skip returns from the whole test, so the first missing fixture also ends the cases after
    // it.
    LOAD_FIXTURE(bytes, c.fixture);
    const std::vector<Seen> seen = members_of(bytes);
    // Compares by the name's end, without the directory part: "m/noise.bin" is searched as
    // "noise.bin". For a name without a slash, `find` gives `npos`, and adding 1 wraps to 0, so
    // the whole name is kept.
    const auto m = std::find_if(seen.begin(), seen.end(), [&](const Seen& s) {
      return s.name.ends_with(std::string(c.member).substr(std::string(c.member).find('/') + 1));
    });
    ASSERT_NE(m, seen.end()) << c.fixture.file;
    // The middle of the data keeps the change away from the headers on either side; this needs a
    // member that is not empty.
    const Bytes damaged = flipped(bytes, static_cast<std::size_t>(m->data_at + m->data_size / 2));
    EXPECT_EQ(look(damaged).verdict.condition, Condition::whole) << "structure is intact";
    const Listing listing = check(damaged);
    EXPECT_EQ(listing.verdict.condition, Condition::damaged) << c.fixture.file;
    EXPECT_NE(listing.verdict.reason.find(c.reason_part), std::string::npos)
        << listing.verdict.reason;
  }
}

TEST(RealArchiveContents, AFlippedHeaderByteFailsTheHeaderCheck) {
  // Offset 14 is used for LHA and 7z; in 7z the start header begins at byte 12, so the flip falls
  // under its CRC. ARJ uses 60, to get past the archive's main header.
  for (const Fixture& fixture : {real_archives[5], real_archives[7], real_archives[11]}) {
    LOAD_FIXTURE(bytes, fixture);
    // Inside the first member's header (ARJ, LHA) or the 7z start header.
    const std::size_t at = fixture.kind == Kind::arj ? bytes.size() > 60 ? 60 : 0 : 14;
    const Listing listing = look(flipped(bytes, at));
    EXPECT_EQ(listing.verdict.condition, Condition::damaged) << fixture.file;
  }
}

// Offsets further down are built from these lengths: the names have 9, 10 and 9 characters, and
// the data 13, 0 and 300 bytes, 313 in total. The empty member in the middle is deliberate input
// for the readers too.
const std::vector<Content> three = {
    {"first.pkt", "hello, world\n"}, {"second.pkt", ""}, {"third.txt", std::string(300, 'z')}};

// The kinds no Debian tool writes, built by hand: whole, and damaged when cut
// at any byte at all.
TEST(HandMade, WholeAndDamagedWhenCutAnywhere) {
  struct Case {
    const char* what;
    Bytes bytes;
    Kind kind;
  };
  const Case cases[] = {
      {"zip", archive_test::stored_zip(three), Kind::zip},
      {"rar4", archive_test::rar4(three), Kind::rar4},
      {"rar5", archive_test::rar5(three), Kind::rar5},
      {"zoo", archive_test::zoo(three), Kind::zoo},
  };
  for (const Case& c : cases) {
    const Listing listing = check(c.bytes);
    EXPECT_EQ(listing.kind, c.kind) << c.what;
    EXPECT_EQ(listing.verdict.condition, Condition::whole) << c.what << listing.verdict.reason;
    EXPECT_TRUE(listing.sizes_read) << c.what;
    EXPECT_EQ(listing.members, 3u) << c.what;
    EXPECT_EQ(listing.unpacked, 313u) << c.what;
    // Runs over each proper prefix from one byte up. The full length is left out because it is the
    // whole archive.
    for (std::size_t length = 1; length < c.bytes.size(); ++length)
      EXPECT_NE(look(cut(c.bytes, length)).verdict.condition, Condition::whole)
          << c.what << " cut at " << length;
  }
}

TEST(HandMade, AFlippedRarHeaderByteFailsItsCrc) {
  for (const Bytes& bytes : {archive_test::rar4(three), archive_test::rar5(three)}) {
    const std::vector<Seen> seen = members_of(bytes);
    ASSERT_EQ(seen.size(), 3u);
    // A member's data directly follows its header in both RAR formats, so three bytes before it is
    // still inside the second header, even though that member's own data is empty.
    const Listing listing = look(flipped(bytes, static_cast<std::size_t>(seen[1].data_at - 3)));
    EXPECT_EQ(listing.verdict.reason, "header CRC mismatch");
  }
}

// All the blocks that remain are complete, so the absence of the end block is the one sign that
// something was cut off.
TEST(HandMade, ARar4ArchiveWithoutItsEndBlockIsDamaged) {
  EXPECT_EQ(look(archive_test::rar4(three, false)).verdict.condition, Condition::damaged);
}

// The end record of a stored ZIP: count, directory size and offset.
std::size_t end_at(const Bytes& zip) {
  // Holds for an archive without a comment, where the record is its fixed 22 bytes and ends the
  // file.
  return zip.size() - 22;
}

TEST(ZipDamage, EachKindNamesWhatIsWrong) {
  const Bytes zip = archive_test::stored_zip(three);
  const std::vector<Seen> seen = members_of(zip);
  ASSERT_EQ(seen.size(), 3u);
  // Steps back from the data over the 30 fixed bytes of a local header and the 10 of "second.pkt";
  // an extra field in that header would break the sum.
  const std::size_t second_local = static_cast<std::size_t>(seen[1].data_at - 30 - 10);
  struct Case {
    const char* what;
    Bytes bytes;
    const char* reason;
  };
  std::vector<Case> cases;
  {
    Bytes b = zip;
    b[second_local] = 'X';
    cases.push_back({"local header missing", b, "local header of second.pkt missing"});
  }
  {
    Bytes b = zip;
    archive_test::put32(b, end_at(b) + 16, static_cast<std::uint32_t>(b.size() + 100));
    cases.push_back({"directory offset out of range", b, "central directory offset out of range"});
  }
  {
    Bytes b = zip;
    archive_test::put32(b, end_at(b) + 12, static_cast<std::uint32_t>(b.size() * 2));
    cases.push_back({"directory larger than the file", b, "central directory too large"});
  }
  {
    Bytes b = zip;
    // Offsets 8 and 10 hold the entry count for this disk and in total. Both change together so
    // that they still agree, and 60000 stays below 0xffff, which would point to a ZIP64 record.
    archive_test::put16(b, end_at(b) + 8, 60000);
    archive_test::put16(b, end_at(b) + 10, 60000);
    cases.push_back({"a count the directory does not hold", b,
                     "central directory holds 3 entries, its end says 60000"});
  }
  {
    Bytes b = zip;
    // Offset 20 is the comment length. It now promises 10 bytes where the file has none left.
    archive_test::put16(b, end_at(b) + 20, 10);
    cases.push_back(
        {"comment past the end", b, "end of central directory's comment runs past the end"});
  }
  const std::size_t directory = archive_test::le32_at(zip, end_at(zip) + 16);
  {
    // The third entry names the second's local header: members overlap.
    Bytes b = zip;
    // Skips the first directory entry (46 fixed bytes + 9 of name = 55) and the second (46 + 10 =
    // 56) to reach the third at 111, then adds 42 for its local header offset field.
    archive_test::put32(b, directory + 46 + 9 + 46 + 10 + 42,
                        static_cast<std::uint32_t>(second_local));
    cases.push_back({"overlapping members", b, "members overlap at third.txt"});
  }
  {
    Bytes b = zip;
    // Offset 16 is the CRC field of the first directory entry. The local header keeps its own
    // value, so the expected reason shows that the directory's CRC is the one compared.
    archive_test::put32(b, directory + 16, 0x12345678);
    cases.push_back({"CRC mismatch", b, "CRC mismatch in first.pkt"});
  }
  cases.push_back({"no end record", cut(zip, zip.size() - 1), "no end of central directory"});
  cases.push_back({"not a zip at all", Bytes(100, 'P'), "matches no archive signature"});
  cases.push_back({"empty", Bytes(), "empty"});
  for (const Case& c : cases) EXPECT_EQ(check(c.bytes).verdict.reason, c.reason) << c.what;
}

// A member stored as deflate whose stated size is far below what it
// inflates to: the check stops at the stated size.
TEST(ZipDamage, ABombStopsAtItsStatedSize) {
  const Bytes packed = archive_test::raw_deflate(std::string(4 * 1024 * 1024, '\0'));
  Bytes zip = archive_test::stored_zip({{"bomb.pkt", std::string(packed.begin(), packed.end())}});
  const std::size_t local = 0;
  // Counts back from the end over the end record (22) and the single directory entry, 46 fixed
  // bytes plus the 8 of "bomb.pkt".
  const std::size_t central = zip.size() - 22 - 46 - 8;
  // The builder wrote the deflate stream as stored data; setting the method to 8 in both headers
  // turns it into a deflated member without moving a byte.
  for (std::size_t header : {local + 8, central + 10}) archive_test::put16(zip, header, 8);
  archive_test::put32(zip, central + 24, 10);  // stated: 10 bytes
  const Listing listing = check(zip);
  EXPECT_EQ(listing.verdict.reason, "bomb.pkt inflates past its stated size");
  EXPECT_EQ(look(zip).unpacked, 10u);
}

// Stated sizes near 2^64 hold at the largest count instead of wrapping.
TEST(Hostile, StatedSizesSaturate) {
  Bytes rar = archive_test::rar5({{"a", ""}, {"b", ""}, {"c", ""}});
  // Rebuilt by hand: three members each stating 2^63 bytes.
  Bytes out{'R', 'a', 'r', '!', 0x1a, 0x07, 0x01, 0x00};
  // Appends one RAR5 header: CRC, size, then data. The CRC covers the size byte as well, so that
  // is put in front before the sum is taken. The size is a variable-length integer written as one
  // byte, which holds for data below 128 bytes.
  auto header = [&out](Bytes data) {
    Bytes sized{static_cast<std::uint8_t>(data.size())};
    sized.insert(sized.end(), data.begin(), data.end());
    archive_test::add32(out, archive_test::crc32_of(sized));
    out.insert(out.end(), sized.begin(), sized.end());
  };
  // The unpacked size is a variable-length integer with 7 bits to a byte, lowest first: nine 0x80
  // bytes carry 63 zero bits, and the final 0x01 sets bit 63, giving 2^63.
  for (int i = 0; i < 3; ++i)
    header({2, 0, 0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01, 0, 0, 0, 1, 'x'});
  header({5, 0, 0});
  const Listing listing = look(out);
  EXPECT_EQ(listing.verdict.condition, Condition::whole) << listing.verdict.reason;
  EXPECT_EQ(listing.members, 3u);
  // A plain 64-bit sum would reach 2^64 at the second member, wrap to 0, and end at 2^63, a
  // plausible but wrong total.
  EXPECT_EQ(listing.unpacked, UINT64_MAX);
  EXPECT_TRUE(listing.sizes_read);
}

TEST(Hostile, CountsAndLinksAreNotTrusted) {
  struct Case {
    const char* what;
    Bytes bytes;
    const char* reason;
  };
  std::vector<Case> cases;
  {
    // A ZIP64 end stating a million entries before a directory of three.
    Bytes b = archive_test::stored_zip(three);
    // Size and offset of the directory must be read before the end record is erased, because the
    // ZIP64 record repeats them.
    const std::uint32_t directory_size = archive_test::le32_at(b, b.size() - 22 + 12);
    const std::uint32_t directory_at = archive_test::le32_at(b, b.size() - 22 + 16);
    b.erase(b.end() - 22, b.end());  // the end record, written anew below
    // Taken before the record is appended, since the locator further down has to point at its
    // start.
    const std::uint64_t record_at = b.size();
    archive_test::add32(b, 0x06064b50);
    // The record's length without its signature and this field: three 4-byte and four 8-byte
    // values, 12 + 32 = 44.
    archive_test::add64(b, 44);
    archive_test::add32(b, 0x002d002d);
    archive_test::add32(b, 0);
    archive_test::add32(b, 0);
    archive_test::add64(b, 1000000);
    archive_test::add64(b, 1000000);
    archive_test::add64(b, directory_size);
    archive_test::add64(b, directory_at);
    archive_test::add32(b, 0x07064b50);
    archive_test::add32(b, 0);
    archive_test::add64(b, record_at);
    archive_test::add32(b, 1);
    archive_test::add32(b, 0x06054b50);
    // Fields filled with ones tell a ZIP reader to take the real values from the ZIP64 record.
    for (int i = 0; i < 4; ++i) archive_test::add16(b, 0xffff);
    archive_test::add32(b, 0xffffffff);
    archive_test::add32(b, 0xffffffff);
    archive_test::add16(b, 0);
    cases.push_back(
        {"a million members stated", b, "central directory holds 3 entries, its end says 1000000"});
  }
  {
    Bytes b = archive_test::zoo(three);
    // The first directory entry starts at 34 and keeps the offset of the next one 6 bytes in.
    // Pointing it at 34 makes the entry its own successor, so a reader that merely followed links
    // would not finish.
    archive_test::put32(b, 34 + 6, 34);
    cases.push_back({"a zoo chain that loops", b, "directory entry 1 links backwards"});
  }
  {
    Bytes b = archive_test::rar4(three);
    // The first file block states data past the end of the file.
    const std::size_t block = 7 + 13;
    archive_test::put32(b, block + 7, 0xfffffff0);
    // The header's CRC is computed anew so that the header check passes and the stated data size
    // is what fails. It is the low 16 bits of the CRC32 from the type byte on, hence the size
    // minus the 2 bytes of the CRC itself. Reading one size byte is enough for a header under 256
    // bytes.
    archive_test::put16(
        b, block,
        static_cast<std::uint16_t>(archive_test::crc32_of(b, block + 2, b[block + 5] - 2u)));
    cases.push_back({"a rar member past the end", b, "truncated in member 1's data"});
  }
  for (const Case& c : cases) EXPECT_EQ(look(c.bytes).verdict.reason, c.reason) << c.what;
}

// Kinds known by their signature whose headers cannot be read are not
// checked, and count at their file size.
TEST(NotChecked, HeadersThatCannotBeRead) {
  Bytes level3(40, 0);
  const std::string method = "-lh5-";
  // LHA keeps the method name at offset 2 and the header level at offset 20, so these bytes are
  // enough for the kind to be recognised.
  std::copy(method.begin(), method.end(), level3.begin() + 2);
  level3[0] = 4;  // level 3 begins with the word size of its fields
  level3[20] = 3;
  Bytes encrypted{'R', 'a', 'r', '!', 0x1a, 0x07, 0x01, 0x00};
  const Bytes header{3, 4, 0, 0};  // size 3: an encryption header, no flags
  archive_test::add32(encrypted, archive_test::crc32_of(header));
  encrypted.insert(encrypted.end(), header.begin(), header.end());
  // The filler after the encryption header forms no valid block. The reader has to stop at that
  // header with `not_checked`, not go on and call the rest damaged.
  encrypted.resize(encrypted.size() + 32, 0xaa);
  for (const Bytes& bytes : {level3, encrypted}) {
    const Listing listing = check(bytes);
    EXPECT_EQ(listing.verdict.condition, Condition::not_checked) << listing.verdict.reason;
    EXPECT_FALSE(listing.sizes_read);
  }
}

TEST(Packet, HeaderMessagesAndTerminator) {
  const Bytes whole = archive_test::packet({"first message\r", "second\r"});
  const Listing listing = read_packet(MemorySource(whole));
  EXPECT_EQ(listing.kind, Kind::packet);
  EXPECT_EQ(listing.verdict.condition, Condition::whole) << listing.verdict.reason;
  EXPECT_EQ(listing.members, 2u);
  // A packet counts at its size in the file, headers included, not at the sum of its texts.
  EXPECT_EQ(listing.unpacked, whole.size());
  // Starts at 0, so an empty file counts as a damaged packet as well.
  for (std::size_t length = 0; length < whole.size(); ++length)
    EXPECT_EQ(read_packet(MemorySource(cut(whole, length))).verdict.condition, Condition::damaged)
        << "cut at " << length;
  Bytes other_type = whole;
  archive_test::put16(other_type, 18, 1);
  EXPECT_EQ(read_packet(MemorySource(other_type)).verdict.reason, "not a type 2 packet");
  Bytes no_mark = whole;
  // The packet header takes 58 bytes, so this is the first byte of the first message's mark.
  no_mark[58] = 7;
  EXPECT_EQ(read_packet(MemorySource(no_mark)).verdict.reason, "message 1 has no start mark");
}

TEST(Identify, BySignature) {
  struct Case {
    Bytes head;
    Kind kind;
  };
  // The near misses matter as much as the matches: RAR4 and RAR5 part at the seventh byte, 0x1a
  // followed by 0 is enough for ARC, but 0x1a with 8 needs a believable name after it, and a
  // cut-short RAR signature or an empty source gives `none`.
  const Case cases[] = {
      {{'P', 'K', 3, 4}, Kind::zip},
      {{'P', 'K', 5, 6}, Kind::zip},
      {{0x60, 0xea, 0, 0}, Kind::arj},
      {{'R', 'a', 'r', '!', 0x1a, 7, 0}, Kind::rar4},
      {{'R', 'a', 'r', '!', 0x1a, 7, 1, 0}, Kind::rar5},
      {{'7', 'z', 0xbc, 0xaf, 0x27, 0x1c, 0, 4}, Kind::seven_zip},
      {{0, 0, '-', 'l', 'h', '5', '-'}, Kind::lha},
      {{0x1a, 8, 'A', '.', 'M', 'O', '1', 0, 0, 0, 0, 0, 0, 0, 0}, Kind::arc},
      {{0x1a, 0}, Kind::arc},
      {{0x1a, 8, 1, 2, 3}, Kind::none},
      {{'R', 'a', 'r'}, Kind::none},
      {{}, Kind::none},
  };
  for (const Case& c : cases)
    EXPECT_EQ(identify(MemorySource(c.head)), c.kind) << kind_name(c.kind);
  EXPECT_EQ(identify(MemorySource(archive_test::zoo(three))), Kind::zoo);
}

// A source that fails inside its size is not damage of the bundle.
TEST(Source, AFailedReadIsReportedApartFromDamage) {
  // Reports its full size but refuses reads past a point, as a failing disk or connection would.
  // It keeps a reference, so the bytes must outlive it.
  class Failing final : public ByteSource {
   public:
    explicit Failing(const Bytes& bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    bool read_at(std::uint64_t offset, std::span<std::uint8_t> into) const override {
      // Judged by where a read starts, so one that begins at 40 or before still succeeds even if
      // it runs beyond.
      if (offset > 40) return false;
      return MemorySource(bytes_).read_at(offset, into);
    }

   private:
    const Bytes& bytes_;
  };
  const Bytes rar = archive_test::rar4(three);
  const Listing listing = read_directory(Failing(rar));
  // The bytes themselves are intact, so `damaged` would wrongly condemn a good archive for a fault
  // of its source.
  EXPECT_EQ(listing.verdict.condition, Condition::unreadable);
  EXPECT_NE(listing.verdict.reason.find("could not be read at offset"), std::string::npos);
}

}  // namespace
