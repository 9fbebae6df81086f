// The Windows door on real files (under Wine in CI). A second drive, when
// QUOTAMOV_SECOND_DRIVE names one (a small tmpfs in CI), shows the volume
// rules and a full disk.
#include "platform/file_io.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "platform/fault_hook.h"
#include "platform/messages.h"
#include "platform/temporary.h"
#include "platform/win32/text.h"
#include "test_support.h"

namespace {

using platform::EntryKind;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// Runs the platform file calls against real directories and files: listing, status, opening,
// temporaries, renames, flushes, locks and free space. Most tests make a scratch directory, open
// it through open_dir and then name entries relative to that handle. Set-up and many checks go
// through the Win32 API or the test helpers, so a result does not rest on the tested calls alone.
// Scopes and explicit closes matter here, because an unnamed temporary or a lock goes away with
// its handle. Checks that need a second volume are skipped unless the environment names one.
std::wstring wide(const std::string& path) {
  std::wstring result;
  EXPECT_TRUE(platform::widen(path, &result));
  return result;
}

// ASSERT_TRUE returns from this helper only: a failure is recorded, but the calling test goes on.
void set_attributes(const std::string& path, DWORD attributes) {
  ASSERT_TRUE(SetFileAttributesW(wide(path).c_str(), attributes)) << path;
}

// A path that cannot be queried gives INVALID_FILE_ATTRIBUTES, which has every bit set, so a
// caller that masks one bit sees it as set.
DWORD attributes_of(const std::string& path) {
  return GetFileAttributesW(wide(path).c_str());
}

// The check is an EXPECT because ASSERT macros cannot be used in a function that returns a value;
// after a failure the caller goes on with the handle as it is.
platform::File open_dir(const std::string& path) {
  platform::File dir;
  EXPECT_EQ(platform::open_directory(path, &dir), 0) << path;
  return dir;
}

// Every name the listing gives, with the size entry_status then tells.
std::map<std::string, std::uint64_t> listing(const platform::File& dir) {
  // The filter accepts every name, so an entry absent from the result was left out by list_files
  // itself.
  std::vector<std::string> names;
  EXPECT_EQ(platform::list_files(
                dir, [](std::string_view) { return true; }, &names),
            0);
  // A map makes comparisons independent of the order in which the directory search returns names.
  std::map<std::string, std::uint64_t> result;
  for (const std::string& name : names) {
    platform::Status status;
    EXPECT_EQ(platform::entry_status(dir, name, &status), 0);
    result[name] = status.size;
  }
  return result;
}

// An unset variable and an empty one both give "", which the tests take as no second drive.
std::string second_drive() {
  const char* drive = std::getenv("QUOTAMOV_SECOND_DRIVE");
  return drive ? drive : "";
}

TEST(Win32ListFilesTest, FindsOrdinaryFilesOnlyWithBackslashOrSlashPaths) {
  TempDir tmp;
  write_file(tmp / "plain.mo0", "12345");
  write_file(tmp / "readonly.tu0", "1");
  write_file(tmp / "archived.we0", "");
  write_file(tmp / "hidden.th0", "x");
  write_file(tmp / "system.fr0", "x");
  // The directory is named like the files around it, so only its kind can keep it out of the
  // listing.
  CreateDirectoryW(wide(tmp / "folder.sa0").c_str(), nullptr);
  set_attributes(tmp / "readonly.tu0", FILE_ATTRIBUTE_READONLY);
  set_attributes(tmp / "archived.we0", FILE_ATTRIBUTE_ARCHIVE);
  set_attributes(tmp / "hidden.th0", FILE_ATTRIBUTE_HIDDEN);
  set_attributes(tmp / "system.fr0", FILE_ATTRIBUTE_SYSTEM);
  // Three of the six entries remain: the hidden file, the system file and the directory are left
  // out, while the read-only and archive attributes do not matter.
  const std::map<std::string, std::uint64_t> want = {
      {"archived.we0", 0}, {"plain.mo0", 5}, {"readonly.tu0", 1}};
  EXPECT_EQ(listing(open_dir(tmp.path() + "\\")), want);
  EXPECT_EQ(listing(open_dir(tmp.path() + "/")), want);

  std::vector<std::string> names;
  // Of the three names that are listed, only plain.mo0 begins with p, so the filter's answer is
  // shown to count.
  ASSERT_EQ(platform::list_files(
                open_dir(tmp.path()), [](std::string_view name) { return name[0] == 'p'; }, &names),
            0);
  ASSERT_EQ(names, std::vector<std::string>{"plain.mo0"});
  // A read-only bundle can still be taken away.
  const platform::File dir = open_dir(tmp.path());
  // Windows refuses to delete a file while its read-only attribute is set, so remove_entry has to
  // deal with the attribute itself.
  EXPECT_EQ(platform::remove_entry(dir, "readonly.tu0"), 0);
  EXPECT_FALSE(testing_support::exists(tmp / "readonly.tu0"));
}

TEST(Win32ListFilesTest, NamesAreUtf8BothWays) {
  TempDir tmp;
  // The literal is split because a hex escape takes in every hex digit after it: written together,
  // \x9F and the e would be read as the single escape \x9Fe.
  const std::string folder = tmp /
                             "Gr\xC3\xBC\xC3\x9F"
                             "e";  // Grüße
  ASSERT_TRUE(CreateDirectoryW(wide(folder).c_str(), nullptr));
  const std::string name = "\xC3\xA4nderung.mo0";  // änderung.mo0
  write_file(folder + "\\" + name, "data");
  const platform::File dir = open_dir(folder);
  // listing passes each name it was given back to entry_status, so the size 4 shows that the name
  // survives the trip in both directions.
  EXPECT_EQ(listing(dir), (std::map<std::string, std::uint64_t>{{name, 4}}));
  platform::File bundle;
  ASSERT_EQ(platform::open_bundle(dir, name, &bundle), 0);
  char buffer[8];
  std::size_t got = 0;
  ASSERT_EQ(platform::read_file(bundle, buffer, sizeof buffer, &got), 0);
  // The read fills 4 of the 8 bytes and adds no terminator, so got sets the length of the string.
  EXPECT_EQ(std::string(buffer, got), "data");
}

TEST(Win32StatusTest, TellsMissingFilesAndDirectoriesAndKnowsOneFileByItsIdentity) {
  TempDir tmp;
  write_file(tmp / "a.mo0", "abc");
  CreateDirectoryW(wide(tmp / "sub").c_str(), nullptr);
  const platform::File dir = open_dir(tmp.path());
  platform::Status status;
  // A name that is not there is no error: the call returns 0 and says so in kind, so callers must
  // look at both.
  ASSERT_EQ(platform::entry_status(dir, "none.mo0", &status), 0);
  EXPECT_EQ(status.kind, EntryKind::missing);
  ASSERT_EQ(platform::entry_status(dir, "sub", &status), 0);
  EXPECT_EQ(status.kind, EntryKind::directory);
  ASSERT_EQ(platform::entry_status(dir, "a.mo0", &status), 0);
  EXPECT_EQ(status.kind, EntryKind::regular);
  EXPECT_EQ(status.size, 3u);
  platform::File open;
  ASSERT_EQ(platform::open_bundle(dir, "a.mo0", &open), 0);
  platform::Status by_handle;
  ASSERT_EQ(platform::file_status(open, &by_handle), 0);
  // Device and inode together are the identity, and it must be the same whether asked by name or
  // through an open handle.
  EXPECT_EQ(by_handle.device, status.device);
  EXPECT_EQ(by_handle.inode, status.inode);
  // Opening a regular file as a directory fails with ENOTDIR, not with a general error.
  EXPECT_EQ(platform::open_directory(tmp / "a.mo0", &open), ENOTDIR);
}

// One directory, however its path is written, is one identity: the same
// file, the same directory, the same drive; a rename onto the file itself
// is refused as a name that is taken.
TEST(Win32IdentityTest, OneFileUnderEverySpellingOfItsDirectory) {
  TempDir tmp;
  write_file(tmp / "a.mo0", "abc");
  std::string backslashed = tmp.path();
  for (char& c : backslashed)
    if (c == '/') c = '\\';
  const std::string spellings[] = {tmp.path(), backslashed + "\\", "\\\\?\\" + backslashed,
                                   tmp.path() + "/./"};
  platform::File first = open_dir(spellings[0]);
  platform::Status expected;
  ASSERT_EQ(platform::entry_status(first, "a.mo0", &expected), 0);
  // If the inode were zero for every file, the comparisons below would hold without proving
  // anything.
  EXPECT_NE(expected.inode, 0u);
  for (const std::string& spelling : spellings) {
    const platform::File dir = open_dir(spelling);
    platform::Status status, self;
    ASSERT_EQ(platform::entry_status(dir, "a.mo0", &status), 0) << spelling;
    EXPECT_EQ(status.device, expected.device) << spelling;
    EXPECT_EQ(status.inode, expected.inode) << spelling;
    // The directory's own identity is compared as well, not just that of the file inside it.
    ASSERT_EQ(platform::file_status(dir, &self), 0);
    platform::Status first_self;
    ASSERT_EQ(platform::file_status(first, &first_self), 0);
    EXPECT_EQ(self.inode, first_self.inode) << spelling;
    bool same = false;
    ASSERT_EQ(platform::same_filesystem(spellings[0], spelling, &same), 0) << spelling;
    EXPECT_TRUE(same) << spelling;
    // Source and target are the same file here, a case in which a plain rename could report
    // success without doing anything.
    EXPECT_EQ(platform::rename_entry(first, "a.mo0", dir, "a.mo0"), EEXIST) << spelling;
  }
  // The file must still be whole after a refused rename for each of the four spellings.
  EXPECT_EQ(read_file(tmp / "a.mo0"), "abc");
}

// A copy left whole in the destination by a move cut short is opened so that
// it can be flushed, read-only or not, and keeps its attributes.
TEST(Win32CopyTest, AnExistingCopyIsFlushedWhateverItsAttributes) {
  TempDir tmp;
  const platform::File dir = open_dir(tmp.path());
  // Both rounds use the same name, so each one removes its file at the end; the second removal
  // again meets a read-only file.
  for (const DWORD attributes : {DWORD{FILE_ATTRIBUTE_NORMAL}, DWORD{FILE_ATTRIBUTE_READONLY}}) {
    write_file(tmp / "copy.mo0", "whole");
    set_attributes(tmp / "copy.mo0", attributes);
    {
      // The inner scope closes the copy before its attributes are checked and the entry is
      // removed.
      platform::File copy;
      ASSERT_EQ(platform::open_copy(dir, "copy.mo0", &copy), 0) << attributes;
      char buffer[8];
      std::size_t got = 0;
      ASSERT_EQ(platform::read_file(copy, buffer, sizeof buffer, &got), 0);
      EXPECT_EQ(std::string(buffer, got), "whole");
      // Windows flushes a file only through a handle with write access, which a read-only file
      // does not normally grant, so a handle good for reading alone would fail here.
      EXPECT_EQ(platform::flush_file(copy), 0) << attributes;
    }
    // Only the read-only bit is compared, since the system may set others, such as the archive
    // bit, when a file is written.
    EXPECT_EQ(attributes_of(tmp / "copy.mo0") & FILE_ATTRIBUTE_READONLY,
              attributes & FILE_ATTRIBUTE_READONLY);
    ASSERT_EQ(platform::remove_entry(dir, "copy.mo0"), 0);
  }
  platform::File none;
  EXPECT_EQ(platform::open_copy(dir, "none.mo0", &none), ENOENT);
}

// Paths longer than MAX_PATH work in every call of the door.
TEST(Win32LongPathTest, DirectoriesDeeperThanMaxPath) {
  TempDir tmp;
  std::string deep = tmp.path();
  // Each level adds a separator and 100 characters, 303 in all, which passes the 260 of MAX_PATH
  // however short the scratch path is.
  for (int level = 0; level < 3; ++level) {
    deep += "\\" + std::string(100, static_cast<char>('a' + level));
    ASSERT_TRUE(CreateDirectoryW(wide("\\\\?\\" + deep).c_str(), nullptr) ||
                GetLastError() == ERROR_ALREADY_EXISTS);
  }
  ASSERT_GT(deep.size(), static_cast<std::size_t>(MAX_PATH));
  const platform::File dir = open_dir(deep);
  platform::File temp;
  ASSERT_EQ(platform::create_temporary(dir, &temp), 0);
  ASSERT_EQ(platform::write_file(temp, "long", 4), 0);
  ASSERT_EQ(platform::name_temporary(temp, dir, "a.mo0"), 0);
  ASSERT_EQ(temp.close(), 0);
  EXPECT_EQ(listing(dir), (std::map<std::string, std::uint64_t>{{"a.mo0", 4}}));
  EXPECT_EQ(platform::rename_entry(dir, "a.mo0", dir, "b.mo0"), 0);
  platform::File bundle;
  ASSERT_EQ(platform::open_bundle(dir, "b.mo0", &bundle), 0);
  platform::Status status;
  ASSERT_EQ(platform::file_status(bundle, &status), 0);
  EXPECT_EQ(status.size, 4u);
  // A deleted file can stay in its directory until the last handle on it closes, so the bundle is
  // closed before the removal and the check for an empty listing.
  ASSERT_EQ(bundle.close(), 0);
  platform::Space space;
  EXPECT_EQ(platform::space_of(deep, &space), 0);
  EXPECT_EQ(platform::remove_entry(dir, "b.mo0"), 0);
  EXPECT_TRUE(listing(dir).empty());
}

TEST(Win32BundleTest, AFileAMailerIsStillWritingIsRefusedAndStays) {
  TempDir tmp;
  const std::string path = tmp / "00ff1234.mo0";
  // The writer shares reading only, so an opening that asks for more than reading, or does not
  // itself share writing, meets a sharing violation.
  HANDLE writer = CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_NEW, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  platform::File bundle;
  const platform::Error e = platform::open_bundle(open_dir(tmp.path()), "00ff1234.mo0", &bundle);
  // The violation comes back as EAGAIN, which marks the file as busy, not as missing or forbidden.
  EXPECT_EQ(e, EAGAIN);
  EXPECT_EQ(platform::error_text(e), "Resource temporarily unavailable");
  CloseHandle(writer);
  EXPECT_TRUE(testing_support::exists(path));
}

TEST(Win32RenameTest, NeverReplacesANameAndRefusesAnotherDrive) {
  TempDir tmp;
  write_file(tmp / "a", "new");
  write_file(tmp / "b", "old");
  const platform::File dir = open_dir(tmp.path());
  // The refusal must leave both names as they were: b keeps its text, and a is still there for the
  // next rename.
  EXPECT_EQ(platform::rename_entry(dir, "a", dir, "b"), EEXIST);
  EXPECT_EQ(read_file(tmp / "b"), "old");
  EXPECT_EQ(platform::rename_entry(dir, "a", dir, "c"), 0);
  EXPECT_EQ(read_file(tmp / "c"), "new");

  bool same = false;
  // The scratch directory's parent lies on the same volume, so two different directories must
  // compare as one file system.
  ASSERT_EQ(platform::same_filesystem(tmp.path(), tmp / "..", &same), 0);
  EXPECT_TRUE(same);
  // The skip leaves the test at this point, after the checks that one drive is enough for.
  if (second_drive().empty()) GTEST_SKIP() << "QUOTAMOV_SECOND_DRIVE is not set";
  ASSERT_EQ(platform::same_filesystem(tmp.path(), second_drive(), &same), 0);
  EXPECT_FALSE(same);
  const platform::File other = open_dir(second_drive());
  // A rename across volumes is refused with EXDEV, not turned into a copy, and the source stays
  // where it was.
  EXPECT_EQ(platform::rename_entry(dir, "c", other, "c"), EXDEV);
  EXPECT_EQ(read_file(tmp / "c"), "new");
}

TEST(Win32TemporaryTest, HiddenUntilNamedNeverOverAFileAndGoneWhenNotNamed) {
  TempDir tmp;
  write_file(tmp / "taken.mo0", "keep");
  const platform::File dir = open_dir(tmp.path());
  {
    platform::File temp;
    ASSERT_EQ(platform::create_temporary(dir, &temp), 0);
    ASSERT_EQ(platform::write_file(temp, "copy", 4), 0);
    // The attribute is read through the temporary's hidden path, as it has no final name yet.
    EXPECT_TRUE(attributes_of(temp.temporary()->hidden_path()) & FILE_ATTRIBUTE_HIDDEN);
    // The one entry counted is taken.mo0.
    EXPECT_EQ(listing(dir).size(), 1u);  // the search does not find it
    // A refused name does not use up the temporary: the same handle is flushed below and then
    // takes a free name.
    EXPECT_EQ(platform::name_temporary(temp, dir, "taken.mo0"), EEXIST);
    EXPECT_EQ(read_file(tmp / "taken.mo0"), "keep");
    ASSERT_EQ(platform::flush_file(temp), 0);
    ASSERT_EQ(platform::name_temporary(temp, dir, "new.mo0"), 0);
    EXPECT_EQ(temp.close(), 0);
  }
  EXPECT_EQ(read_file(tmp / "new.mo0"), "copy");
  // The hidden attribute must be gone by now, or the finished copy would be missing from later
  // listings.
  EXPECT_FALSE(attributes_of(tmp / "new.mo0") & FILE_ATTRIBUTE_HIDDEN);
  {
    // Two ways to end without a name: discarded is dropped by an explicit call, abandoned by
    // leaving the scope with its handle open.
    platform::File discarded;
    ASSERT_EQ(platform::create_temporary(dir, &discarded), 0);
    platform::discard_temporary(discarded);
    platform::File abandoned;  // as if the run ended mid-copy
    ASSERT_EQ(platform::create_temporary(dir, &abandoned), 0);
    ASSERT_EQ(platform::write_file(abandoned, "part", 4), 0);
  }
  // list_files passes over hidden entries and could not show a leftover temporary, so the helper's
  // listing is used.
  EXPECT_EQ(testing_support::list_dir(tmp.path()),
            (std::vector<std::string>{"new.mo0", "taken.mo0"}));
}

// A batch's flush reaches every copy it wrote, and the directory's flush
// every copy named in it since, each through its own handle: an ordinary
// user cannot flush a volume.
TEST(Win32FlushTest, EveryCopyOfABatchIsFlushedBeforeAndAfterItsName) {
  TempDir tmp;
  const platform::File dir = open_dir(tmp.path());
  // A second handle on the same directory, used below to show that the copies waiting for a flush
  // belong to the handle they were named through, not to the path.
  const platform::File other = open_dir(tmp.path());
  std::vector<platform::File> batch(3);
  for (platform::File& temp : batch) {
    ASSERT_EQ(platform::create_temporary(dir, &temp), 0);
    ASSERT_EQ(platform::write_file(temp, "copy", 4), 0);
  }
  std::map<std::string, int> flushes;
  // The hook counts flushes by path and returns 0, so the operations themselves go ahead.
  platform::set_fault_hook([&](platform::Op op, const std::string& path) {
    if (op == platform::Op::flush || op == platform::Op::flush_directory) ++flushes[path];
    return 0;
  });
  // The pointers point into batch, which must not be resized while they are in use.
  std::vector<const platform::File*> files;
  for (const platform::File& temp : batch) files.push_back(&temp);
  EXPECT_EQ(platform::flush_files(files), 0);
  for (const platform::File& temp : batch) EXPECT_GE(flushes[temp.path()], 1) << temp.path();
  for (std::size_t i = 0; i < batch.size(); ++i)
    ASSERT_EQ(platform::name_temporary(batch[i], dir, "0000000" + std::to_string(i) + ".mo0"), 0);
  // The counts start again here, so what follows shows only the flushes made after naming.
  flushes.clear();
  EXPECT_EQ(platform::flush_directory(other), 0);  // another directory's handle: none of its own
  // The single entry is the directory itself; a flushed copy would have added its own path.
  EXPECT_EQ(flushes.size(), 1u);
  EXPECT_EQ(platform::flush_directory(dir), 0);
  // Looking up a path that was not flushed adds it with a count of 0, so a missed copy fails the
  // comparison with 1.
  for (const platform::File& temp : batch) EXPECT_EQ(flushes[temp.path()], 1) << temp.path();
  // The hook holds a reference to the local flushes, so it is taken down before the test returns.
  platform::set_fault_hook({});
  for (platform::File& temp : batch) EXPECT_EQ(temp.close(), 0);
  flushes.clear();
}

TEST(Win32LogTest, LinesAreAppendedInBinary) {
  TempDir tmp;
  const std::string path = tmp / "QUOTAMOV.LOG";
  platform::File log;
  // With false as its second argument open_log does not create the log, so a missing one gives
  // ENOENT.
  EXPECT_EQ(platform::open_log(path, false, &log), ENOENT);
  // The log is closed and reopened for each line, so the second line shows that opening neither
  // truncates the file nor writes from its start.
  for (const char* line : {"first\r\n", "second\r\n"}) {
    ASSERT_EQ(platform::open_log(path, true, &log), 0);
    ASSERT_EQ(platform::write_file(log, line, std::strlen(line)), 0);
    ASSERT_EQ(platform::flush_file(log), 0);
    ASSERT_EQ(log.close(), 0);
  }
  // read_file reads in binary, so a text-mode translation would show up as \r\r\n.
  EXPECT_EQ(read_file(path), "first\r\nsecond\r\n");
}

TEST(Win32LockTest, OneRunAtATimeAndTheLockLeavesNothing) {
  TempDir tmp;
  {
    const platform::File first = open_dir(tmp.path());
    // The trailing backslash spells the same directory differently: the lock must go by the
    // directory, not by the text of its path.
    const platform::File second = open_dir(tmp.path() + "\\");
    ASSERT_EQ(platform::lock_directory(first, false), 0);
    EXPECT_EQ(platform::lock_directory(second, false), EWOULDBLOCK);
    // Nothing the lock may need on disk can show up in the listing as a file to be moved.
    EXPECT_TRUE(listing(first).empty());
  }
  // Nothing was unlocked by a call: both handles closed with the scope, and that alone must free
  // the directory.
  const platform::File again = open_dir(tmp.path());
  EXPECT_EQ(platform::lock_directory(again, false), 0);
}

// The destination's lock: a file of its own, apart from the directory's
// lock, one holder at a time, gone once let go.
TEST(Win32LockTest, ALockFileIsHeldByOneAndGoesWithIt) {
  TempDir tmp;
  const platform::File dir = open_dir(tmp.path());
  // The directory's lock stays held for the whole test, so taking the lock file below shows that
  // the two do not exclude each other.
  ASSERT_EQ(platform::lock_directory(dir, false), 0);
  platform::File first, second;
  ASSERT_EQ(platform::lock_file(dir, ".quotamov.lock", false, &first), 0);
  EXPECT_EQ(platform::lock_file(dir, ".quotamov.lock", false, &second), EWOULDBLOCK);
  EXPECT_FALSE(second.is_open());
  // Unlocking closes the caller's handle through the pointer and removes the file, so the next
  // holder starts from nothing.
  platform::unlock_file(dir, ".quotamov.lock", &first);
  EXPECT_FALSE(first.is_open());
  EXPECT_FALSE(testing_support::exists(tmp / ".quotamov.lock"));
  ASSERT_EQ(platform::lock_file(dir, ".quotamov.lock", false, &second), 0);
}

TEST(Win32SpaceTest, AFullDiskIsReportedAsOnLinux) {
  if (second_drive().empty()) GTEST_SKIP() << "QUOTAMOV_SECOND_DRIVE is not set";
  platform::Space space;
  ASSERT_EQ(platform::space_of(second_drive(), &space), 0);
  EXPECT_GT(space.total_bytes, 0u);
  EXPECT_LE(space.free_bytes, space.total_bytes);
  const platform::File dir = open_dir(second_drive());
  platform::File temp;
  ASSERT_EQ(platform::create_temporary(dir, &temp), 0);
  const std::string block(1 << 20, 'x');
  platform::Error e = 0;
  // The loop ends at the first error, or once more than the whole volume has been written, so it
  // cannot run for ever. On a volume of 8 MiB it tries at most nine blocks of 1 MiB, one more than
  // could fit.
  for (std::uint64_t written = 0; e == 0 && written <= space.total_bytes; written += block.size())
    e = platform::write_file(temp, block.data(), block.size());
  EXPECT_EQ(e, ENOSPC);
  EXPECT_EQ(platform::error_text(e), "No space left on device");
  // The space is given back, so that other tests can use the drive.
  platform::discard_temporary(temp);
}

}  // namespace
