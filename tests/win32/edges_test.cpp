// The Windows door where storage is not what the program expects: names the
// Win32 layer would change, a bundle a writer holds, copies a dead run left,
// and which side of a copy failed.
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "fault_plan.h"
#include "platform/file_io.h"
#include "platform/win32/text.h"
#include "test_support.h"
#include "win32/child_process.h"

namespace {

using platform::Lease;
using testing_support::read_file;
using testing_support::TempDir;

std::wstring wide(const std::string& path) {
  std::wstring result;
  EXPECT_TRUE(platform::widen(path, &result));
  return result;
}

// `name` in `dir` as the file system holds it, past the Win32 layer.
std::wstring verbatim(const std::string& dir, const std::string& name) {
  std::wstring full(MAX_PATH * 4, L'\0');
  const DWORD n =
      GetFullPathNameW(wide(dir).c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  full.resize(n);
  // A drive's root already ends in a backslash, and past the prefix a doubled one would not be
  // folded into one.
  if (full.back() != L'\\') full += L'\\';
  return L"\\\\?\\" + full + wide(name);
}

// CREATE_NEW makes a name that already stands a failure instead of overwriting it. A failed ASSERT
// leaves only this helper, and the calling test goes on.
void write_verbatim(const std::string& dir, const std::string& name, const std::string& bytes) {
  HANDLE file = CreateFileW(verbatim(dir, name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << name;
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
  CloseHandle(file);
}

bool exists_verbatim(const std::string& dir, const std::string& name) {
  return GetFileAttributesW(verbatim(dir, name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Removes the names from the directories at the end of a test, past the
// Win32 layer: the scratch directory's own removal cannot reach them.
struct VerbatimCleanup {
  std::vector<std::string> dirs;
  std::vector<std::string> names;
  ~VerbatimCleanup() {
    // Results are ignored: a name is usually absent from at least one of the directories by then.
    for (const std::string& dir : dirs)
      for (const std::string& name : names) DeleteFileW(verbatim(dir, name).c_str());
  }
};

// A failed open marks the test as failed but still returns the file object, so the caller carries
// on with one that is not open.
platform::File open_dir(const std::string& path) {
  platform::File dir;
  EXPECT_EQ(platform::open_directory(path, &dir), 0) << path;
  return dir;
}

// Names a Linux program sharing the inbound may give (a trailing blank or
// dot, a device's name with an extension) are listed with their own sizes,
// read, moved, given to a copy and removed as they are written.
TEST(Win32NamesTest, NamesTheWin32LayerWouldChangeAreReachedAsTheyAre) {
  const std::string names[] = {"abc.mo ", "abc.mo.", "AUX.mo0", "nul.tu0", "Com1.we0", "CON"};
  TempDir in, out;
  // Declared after the two directories and so destroyed before them: the awkward names are gone
  // when the directories remove themselves.
  const VerbatimCleanup cleanup{{in.path(), out.path()}, {std::begin(names), std::end(names)}};
  // Each beside a file of the name the Win32 layer would make of it.
  testing_support::write_file(in / "abc.mo", "the plain one");
  for (const std::string& name : names) write_verbatim(in.path(), name, "bundle " + name);
  const platform::File in_dir = open_dir(in.path()), out_dir = open_dir(out.path());
  std::vector<std::string> listed;
  ASSERT_EQ(platform::list_files(
                in_dir, [](std::string_view) { return true; }, &listed),
            0);
  // The six names and the plain "abc.mo" make seven. Fewer would mean that a name was dropped from
  // the listing.
  EXPECT_EQ(listed.size(), std::size(names) + 1);
  for (const std::string& name : names) {
    SCOPED_TRACE("\"" + name + "\"");
    platform::Status status;
    ASSERT_EQ(platform::entry_status(in_dir, name, &status), 0);
    EXPECT_EQ(status.kind, platform::EntryKind::regular);
    // The contents are "bundle " and the name, so each size tells whose file was reached: 10 bytes
    // for "CON", 14 for "abc.mo ". The plain file beside it has 13.
    EXPECT_EQ(status.size, 7 + name.size());
    platform::File bundle;
    ASSERT_EQ(platform::open_bundle(in_dir, name, &bundle), 0);
    // The buffer is larger than the longest contents, 15 bytes, so a single read must give the
    // whole file and a short count without an error.
    std::string bytes(64, '\0');
    std::size_t got = 0;
    ASSERT_EQ(platform::read_file(bundle, bytes.data(), bytes.size(), &got), 0);
    EXPECT_EQ(bytes.substr(0, got), "bundle " + name);
    ASSERT_EQ(bundle.close(), 0);

    ASSERT_EQ(platform::rename_entry(in_dir, name, out_dir, name), 0);
    EXPECT_TRUE(exists_verbatim(out.path(), name));
    EXPECT_FALSE(exists_verbatim(in.path(), name));
    // The moved bundle is removed so that the name is free in the destination for the temporary
    // named below.
    ASSERT_EQ(platform::remove_entry(out_dir, name), 0);
    EXPECT_FALSE(exists_verbatim(out.path(), name));

    platform::File temp;
    ASSERT_EQ(platform::create_temporary(out_dir, &temp), 0);
    ASSERT_EQ(platform::write_file(temp, "copy", 4), 0);
    ASSERT_EQ(platform::name_temporary(temp, out_dir, name), 0);
    ASSERT_EQ(temp.close(), 0);
    EXPECT_TRUE(exists_verbatim(out.path(), name));
  }
  // Had an operation on "abc.mo " or "abc.mo." landed on the plain name, this file would have been
  // moved, removed or replaced.
  EXPECT_EQ(read_file(in / "abc.mo"), "the plain one");
}

TEST(Win32LeaseTest, ABundleAWriterHoldsIsKeptAndNoWriterGetsInWhileItIsHeld) {
  TempDir tmp;
  const std::string path = tmp / "00ff0001.mo0";
  testing_support::write_file(path, "part");
  const platform::File dir = open_dir(tmp.path());
  {
    // The writer lets others read, so the refusal below comes from its write access and not from a
    // file closed to everyone.
    HANDLE writer = CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    platform::File bundle;
    // The lease starts at the opposite of the expected answer, here and in the second attempt, so
    // a call that left it unset would fail the test.
    Lease lease = Lease::held;
    ASSERT_EQ(platform::open_leased_bundle(dir, "00ff0001.mo0", &bundle, &lease), 0);
    EXPECT_EQ(lease, Lease::writer_open);
    EXPECT_FALSE(bundle.is_open());
    CloseHandle(writer);
  }
  platform::File bundle;
  Lease lease = Lease::writer_open;
  // Once the writer has closed its handle, the same call on the same name gets the lease.
  ASSERT_EQ(platform::open_leased_bundle(dir, "00ff0001.mo0", &bundle, &lease), 0);
  EXPECT_EQ(lease, Lease::held);
  // This open shares everything itself, so a sharing violation can come only from the way the held
  // bundle was opened.
  HANDLE late = CreateFileW(wide(path).c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(late, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  if (late != INVALID_HANDLE_VALUE) CloseHandle(late);
  // A writer that was turned away does not count as breaking the lease.
  EXPECT_FALSE(platform::lease_broken(bundle));
  bool sees = false;
  std::string type = "?";
  ASSERT_EQ(platform::lease_sees_every_writer(dir, &sees, &type), 0);
  EXPECT_TRUE(sees);
}

TEST(Win32CopySidesTest, AFaultOfEitherSideIsTheSides) {
  struct Case {
    platform::Op op;
    const char* path_part;
    int error;
    platform::CopySide side;
  };
  // Source and temporary lie in the same directory, so the part of the path picks the side that
  // fails: "BUNDLE" matches the source alone and ".quotamov-" the start of the temporary's name.
  // ENOENT and EIO on a read must both be laid to the source.
  const Case cases[] = {
      {platform::Op::read, "BUNDLE", EIO, platform::CopySide::source},
      {platform::Op::read, "BUNDLE", ENOENT, platform::CopySide::source},
      {platform::Op::write, ".quotamov-", ENOSPC, platform::CopySide::destination},
      {platform::Op::write, ".quotamov-", EIO, platform::CopySide::destination}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.error));
    TempDir tmp;
    testing_support::write_file(tmp / "BUNDLE.MO0", std::string(300000, 'b'));
    const platform::File dir = open_dir(tmp.path());
    platform::File source, temp;
    ASSERT_EQ(platform::open_bundle(dir, "BUNDLE.MO0", &source), 0);
    ASSERT_EQ(platform::create_temporary(dir, &temp), 0);
    platform::CopyMethods methods;
    std::uint64_t copied = 0;
    // Starts at none, so that the side compared below must have been set by the failing copy.
    platform::CopySide side = platform::CopySide::none;
    {
      // The plan has its own scope, which ends before the temporary is discarded.
      testing_support::FaultPlan plan({{c.op, c.path_part, c.error, 2}});
      EXPECT_EQ(platform::copy_data(source, temp, &methods, &copied, &side), c.error);
    }
    EXPECT_EQ(side, c.side);
    platform::discard_temporary(temp);
  }
}

// A run holding a copy: it makes a temporary, says so, and holds it until
// told to end.
const testing_support::ChildEntry kHolder("hold-temporary",
                                          [](const std::vector<std::string>& args) {
                                            // Arguments are the directory to work in, the file
                                            // that says ready and the file that says stop. Exit
                                            // codes 1 to 3 tell the parent which step failed.
                                            platform::File dir, temp;
                                            if (platform::open_directory(args.at(0), &dir) != 0)
                                              return 1;
                                            if (platform::create_temporary(dir, &temp) != 0)
                                              return 2;
                                            if (platform::write_file(temp, "live copy", 9) != 0)
                                              return 3;
                                            // Written only after the temporary exists and has its
                                            // bytes, so a parent that sees this file can count on
                                            // the live copy being there.
                                            testing_support::write_file(args.at(1), "ready");
                                            // At most 600 waits of 100 ms, about a minute: a
                                            // holder whose parent never says stop ends by itself,
                                            // within the 120 seconds run_child allows by default.
                                            for (int i = 0;
                                                 i < 600 && !testing_support::exists(args.at(2));
                                                 ++i)
                                              Sleep(100);
                                            // The temporary was never given a name, and the test
                                            // expects it to be gone once this process has ended.
                                            return 0;
                                          });

// A run whose end the system never saw through (its Wine server killed, the
// power lost): it leaves its copy as a plain hidden file that nothing holds.
const testing_support::ChildEntry kLeaver(
    "leave-temporary", [](const std::vector<std::string>& args) {
      // A copy's name, or with a second argument that of a replaced file's
      // temporary.
      const std::string start = args.size() > 1 ? args[1] : ".quotamov-";
      // Builds a name such as ".quotamov-1234-1.tmp" with this process's own id, which belongs to
      // a process that has ended by the time the test looks.
      const std::string path =
          args.at(0) + "\\" + start + std::to_string(GetCurrentProcessId()) + "-1.tmp";
      std::wstring name;
      if (!platform::widen(path, &name)) return 1;
      HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_HIDDEN, nullptr);
      if (file == INVALID_HANDLE_VALUE) return 2;
      DWORD written = 0;
      // Ten bytes, against nine in the live copy, so the tests can tell by its size which file was
      // found.
      WriteFile(file, "dead copy!", 10, &written, nullptr);
      CloseHandle(file);
      return 0;
    });

// The dead copy is made first, by a child that has ended before the live one starts. Finding must
// report the dead copy and leave both files in place; removing must then take that one alone.
TEST(Win32LeftoversTest, ACopyADeadRunLeftGoesAndOneALiveRunHoldsStays) {
  TempDir tmp, signals;
  ASSERT_EQ(testing_support::run_child("leave-temporary", {tmp.path()}, signals.path()), 0);
  // run_child returns only when its child has ended, so the holder needs a thread of its own while
  // this one looks at the directory.
  std::thread holder([&] {
    EXPECT_EQ(
        testing_support::run_child(
            "hold-temporary", {tmp.path(), signals / "ready", signals / "stop"}, signals.path()),
        0);
  });
  for (int i = 0; i < 600 && !testing_support::exists(signals / "ready"); ++i) Sleep(100);
  ASSERT_TRUE(testing_support::exists(signals / "ready"));
  // One dead copy and one live. The signal files are kept in another directory so that they do not
  // enter these counts.
  EXPECT_EQ(testing_support::list_dir(tmp.path()).size(), 2u);

  const platform::File dir = open_dir(tmp.path());
  std::vector<platform::Leftover> found, removed;
  EXPECT_EQ(platform::find_leftovers(dir, &found), 0);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].size, 10u);
  EXPECT_EQ(testing_support::list_dir(tmp.path()).size(), 2u);
  EXPECT_EQ(platform::remove_leftovers(dir, &removed), 0);
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].path, found[0].path);
  EXPECT_FALSE(testing_support::exists(removed[0].path));
  // The live run's copy is still there, and still its own.
  EXPECT_EQ(testing_support::list_dir(tmp.path()).size(), 1u);

  // The stop file has to come before the join, which would otherwise wait until the holder gives
  // up by itself.
  testing_support::write_file(signals / "stop", "");
  holder.join();
  EXPECT_EQ(testing_support::list_dir(tmp.path()), std::vector<std::string>{});
}

// A run writing a metrics file: it stops as it is about to rename its
// temporary over the file, says so, and goes on when told.
const testing_support::ChildEntry kReplacer(
    "hold-replacement", [](const std::vector<std::string>& args) {
      const std::string file = args.at(0) + "\\m.prom";
      // The hook is asked before the call is made, so at this point the temporary is written but
      // the file does not yet bear its name. Calls on other paths or of another kind pass straight
      // through. The captured names live until replace_file has returned.
      platform::set_fault_hook([&](platform::Op op, const std::string& path) {
        if (op != platform::Op::name || path != file) return 0;
        testing_support::write_file(args.at(1), "ready");
        for (int i = 0; i < 600 && !testing_support::exists(args.at(2)); ++i) Sleep(100);
        // Returning 0 lets the held rename go ahead.
        return 0;
      });
      return platform::replace_file(file, "live metrics") == 0 ? 0 : 1;
    });

TEST(Win32LeftoversTest, AReplacedFilesDeadTemporaryGoesAndALiveOnesStays) {
  TempDir tmp, signals;
  const std::string file = tmp / "m.prom";
  // The second argument gives the dead file the start of a replacement's temporary, as in
  // ".m.prom.quotamov-1234-1.tmp".
  ASSERT_EQ(testing_support::run_child("leave-temporary", {tmp.path(), ".m.prom.quotamov-"},
                                       signals.path()),
            0);
  std::thread writer([&] {
    EXPECT_EQ(
        testing_support::run_child(
            "hold-replacement", {tmp.path(), signals / "ready", signals / "stop"}, signals.path()),
        0);
  });
  for (int i = 0; i < 600 && !testing_support::exists(signals / "ready"); ++i) Sleep(100);
  ASSERT_TRUE(testing_support::exists(signals / "ready"));
  // Both are temporaries: "m.prom" itself does not exist until the writer is let go.
  ASSERT_EQ(testing_support::list_dir(tmp.path()).size(), 2u);

  std::vector<platform::Leftover> found, removed;
  EXPECT_EQ(platform::find_leftovers_of(file, &found), 0);
  ASSERT_EQ(found.size(), 1u);
  // The ten bytes are those of the dead file; the live one holds the twelve of "live metrics".
  EXPECT_EQ(found[0].size, 10u);
  EXPECT_EQ(platform::remove_leftovers_of(file, &removed), 0);
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].path, found[0].path);
  EXPECT_FALSE(testing_support::exists(removed[0].path));
  EXPECT_EQ(testing_support::list_dir(tmp.path()).size(), 1u);

  testing_support::write_file(signals / "stop", "");
  writer.join();
  // Once released, the writer's temporary becomes the file. This also shows that the removal did
  // not take it away while it was held.
  EXPECT_EQ(testing_support::list_dir(tmp.path()), std::vector<std::string>{"m.prom"});
  EXPECT_EQ(read_file(file), "live metrics");
}

}  // namespace
