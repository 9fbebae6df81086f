// Whole runs against an unpacking directory that already holds files under a
// bundle's names: a bundle of the same name still waiting there, a name that
// differs only in case, one that another program takes while the copy runs,
// or the copy a run cut short left under a stepped name. Each on one
// filesystem (a rename) and across (a copy, the destination taken for a
// filesystem of its own).
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "platform/fault_hook.h"
#include "test_support.h"
#include "transfer/engine/activity_log.h"
#include "transfer/rules/bundle_names.h"

namespace {

using testing_support::list_dir;
using testing_support::log_messages;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

using Names = std::vector<std::string>;
using Files = std::map<std::string, std::string>;  // name: bytes

// The unpacking directory taken for a filesystem of its own.
void pretend_apart(const std::string& out) {
  platform::set_pretence_hook([=](const std::string& path) {
    if (!path.starts_with(out)) return platform::Pretence{};
    return platform::Pretence{true, platform::FlushKind::as_the_system_says, std::nullopt};
  });
}

Files files_of(const std::string& dir) {
  Files files;
  for (const std::string& name : list_dir(dir)) files[name] = read_file(dir + "/" + name);
  return files;
}

struct TakenCase {
  const char* what;
  std::string bundle;     // in the inbound, holding "new"
  Files waiting;          // in the unpacking directory before the run
  std::string late;       // a name another program takes while the copy runs
  std::string delivered;  // where the bundle ends up; empty: skipped
};

void PrintTo(const TakenCase& c, std::ostream* out) {
  *out << c.what;
}

Files every_name_taken() {
  Files files;
  for (const std::string& name : transfer::delivery_names("0000abcd.mo0")) files[name] = "old";
  return files;
}

class NameTaken : public ::testing::TestWithParam<TakenCase> {};

TEST_P(NameTaken, BundleGoesUnderItsFirstFreeNameOnce) {
  const TakenCase& c = GetParam();
  for (bool across : {false, true}) {
    SCOPED_TRACE(across ? "across" : "one filesystem");
    TempDir work, inbound, unpack;
    const std::string& out = unpack.path();
    write_file(inbound / c.bundle, "new");
    for (const auto& [name, bytes] : c.waiting) write_file(unpack / name, bytes);

    const int code =
        testing_support::run_program_in_child({inbound.path(), out, "0"}, work.path(), [&] {
          if (across) pretend_apart(out);
          if (!c.late.empty())
            platform::set_fault_hook([&](platform::Op op, const std::string& path) {
              if (op == platform::Op::name && path == out + "/" + c.late &&
                  !testing_support::exists(path))
                write_file(path, "late");
              return 0;
            });
        });

    EXPECT_EQ(code, 0);
    Files expected = c.waiting;
    if (!c.late.empty()) expected[c.late] = "late";
    const Names logged = log_messages(work / transfer::kLogFileName);
    if (c.delivered.empty()) {
      EXPECT_EQ(list_dir(inbound.path()), Names{c.bundle});
      EXPECT_EQ(logged, Names{"ERROR Copying " + inbound.path() + "/" + c.bundle + " to " + out +
                              "/" + c.bundle});
    } else {
      expected[c.delivered] = "new";
      EXPECT_EQ(list_dir(inbound.path()), Names{});
      EXPECT_EQ(logged, Names{"Moved file " + out + "/" + c.delivered});
    }
    EXPECT_EQ(files_of(out), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NameTaken,
    ::testing::Values(
        TakenCase{"own_name_free", "0000abcd.mo0", {{"0000abcd.tu0", "old"}}, "", "0000abcd.mo0"},
        TakenCase{
            "taken_by_another_file", "0000abcd.mo0", {{"0000abcd.mo0", "old"}}, "", "0000abcd.mo1"},
        TakenCase{"taken_regardless_of_case",
                  "0000ABCD.MO0",
                  {{"0000abcd.mo0", "old"}},
                  "",
                  "0000ABCD.MO1"},
        TakenCase{"stepping_wraps_round",
                  "0000abcd.moz",
                  {{"0000abcd.moz", "old"}, {"0000ABCD.MO0", "old"}},
                  "",
                  "0000abcd.mo1"},
        TakenCase{"every_name_taken", "0000abcd.mo0", every_name_taken(), "", ""},
        TakenCase{"stepped_name_holds_the_copy",
                  "0000abcd.mo0",
                  {{"0000abcd.mo0", "old"}, {"0000abcd.mo1", "new"}},
                  "",
                  "0000abcd.mo1"},
        TakenCase{"taken_while_copied",
                  "0000abcd.mo0",
                  {{"0000abcd.mo0", "old"}},
                  "0000abcd.mo1",
                  "0000abcd.mo2"}),
    [](const auto& info) { return std::string(info.param.what); });

// A run ended at each of its file-system calls in turn, with the bundle's
// own name taken: the next run completes what it left under the stepped
// name, and the bundle arrives once, never under a second stepped name.
TEST(NameTakenCrash, EveryCrashPointDeliversTheBundleOnce) {
  for (bool across : {false, true}) {
    SCOPED_TRACE(across ? "across" : "one filesystem");
    bool completed_uncut = false;
    for (int crash_at = 1; crash_at < 400 && !completed_uncut; ++crash_at) {
      SCOPED_TRACE("crash at call " + std::to_string(crash_at));
      TempDir work, inbound, unpack;
      const std::string& out = unpack.path();
      write_file(inbound / "0000abcd.mo0", "new");
      write_file(unpack / "0000abcd.mo0", "old");

      const int first =
          testing_support::run_program_in_child({inbound.path(), out, "0"}, work.path(), [&] {
            if (across) pretend_apart(out);
            platform::set_fault_hook([&, calls = 0](platform::Op, const std::string&) mutable {
              if (++calls == crash_at) _exit(99);
              return 0;
            });
          });
      completed_uncut = first != 99;
      const int second =
          testing_support::run_program_in_child({inbound.path(), out, "0"}, work.path(), [&] {
            if (across) pretend_apart(out);
          });

      EXPECT_EQ(second, 0);
      EXPECT_EQ(list_dir(inbound.path()), Names{});
      EXPECT_EQ(files_of(out), (Files{{"0000abcd.mo0", "old"}, {"0000abcd.mo1", "new"}}));
    }
    EXPECT_TRUE(completed_uncut);
  }
}

}  // namespace
