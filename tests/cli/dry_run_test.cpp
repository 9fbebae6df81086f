// The dry run: the decisions of a real run, told on standard output, and
// nothing changed on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "transfer/rules/bundle_names.h"

namespace {

using testing_support::DirectoryLock;
using testing_support::exists;
using testing_support::kNobody;
using testing_support::list_dir;
using testing_support::ProgramResult;
using testing_support::run_quotamov;
using testing_support::run_quotamov_as;
using testing_support::TempDir;
using testing_support::TmpfsMount;
using testing_support::write_file;

class DryRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir((work_ / "in").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((work_ / "out").c_str(), 0755), 0);
  }
  std::string in(const std::string& name = "") const { return work_ / ("in/" + name); }
  std::string out(const std::string& name = "") const { return work_ / ("out/" + name); }

  TempDir work_;
};

struct Stamp {
  long long mtime_ns;
  long long ctime_ns;
  bool operator==(const Stamp&) const = default;
};

Stamp stamp(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return {info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec,
          info.st_ctim.tv_sec * 1000000000LL + info.st_ctim.tv_nsec};
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) result.push_back(line);
  return result;
}

TEST_F(DryRun, TellsWhatTheRealRunThenDoesAndChangesNothing) {
  // Sunday first; the total passes 10 bytes at the Tuesday bundle.
  write_file(in("00000001.tu0"), "tuesday");  // 7: total 15, kept
  write_file(in("00000002.mo0"), "mon");      // 3: total 8
  write_file(in("00000003.su0"), "sunday");   // 6: total 6, the first
  write_file(in("00000004.we0"), "x");        // 1: total 16, kept
  write_file(in("readme.txt"), "not a bundle");
  const Stamp work_before = stamp(work_.path()), in_before = stamp(in()), out_before = stamp(out());

  // No lock is taken: a run that holds the inbound does not hold it up.
  DirectoryLock other(in());
  ASSERT_TRUE(other.held());
  const ProgramResult dry = run_quotamov({"--dry-run", "in", "out", "10"}, work_.path());
  other.release();
  EXPECT_EQ(dry.exit_code, 0) << dry.err;
  EXPECT_EQ(dry.err, "");
  EXPECT_EQ(lines(dry.out), (std::vector<std::string>{
                                "move 00000003.su0 6 out/00000003.su0",
                                "move 00000002.mo0 3 out/00000002.mo0",
                                "keep 00000001.tu0 7 quota",
                                "keep 00000004.we0 1 quota",
                                "limit 10",
                            }));
  // No probe file made and deleted, no log, nothing moved.
  EXPECT_EQ(stamp(work_.path()), work_before);
  EXPECT_EQ(stamp(in()), in_before);
  EXPECT_EQ(stamp(out()), out_before);
  EXPECT_EQ(list_dir(out()), std::vector<std::string>{});

  const ProgramResult real = run_quotamov({"-q", "in", "out", "10"}, work_.path());
  EXPECT_EQ(real.exit_code, 0) << real.err;
  EXPECT_EQ(list_dir(out()), (std::vector<std::string>{"00000002.mo0", "00000003.su0"}));
}

TEST_F(DryRun, NameTakenInTheDestination) {
  // The same bytes there: a move cut short, which the run completes.
  write_file(in("00000001.mo0"), "same");
  write_file(out("00000001.mo0"), "same");
  ProgramResult result = run_quotamov({"-n", "in", "out", "100"}, work_.path());
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "keep 00000001.mo0 4 resume\nlimit 100\n");

  // The same bytes under a stepped name, the own name another file's (and
  // another file that takes the next name only regardless of case).
  write_file(out("00000001.mo0"), "diff");
  write_file(out("00000001.mo1"), "same");
  write_file(out("00000001.MO2"), "else");
  result = run_quotamov({"-n", "in", "out", "100"}, work_.path());
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "keep 00000001.mo0 4 resume\nlimit 100\n");

  // Other bytes: the run delivers under the first free name, and so does the
  // dry run; with every name taken it skips the bundle.
  write_file(out("00000001.mo1"), "else");
  result = run_quotamov({"-n", "in", "out", "100"}, work_.path());
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "move 00000001.mo0 4 out/00000001.mo3\nlimit 100\n");
  for (const std::string& name : transfer::delivery_names("00000001.mo0"))
    if (!exists(out(name))) write_file(out(name), "else");
  result = run_quotamov({"-n", "in", "out", "100"}, work_.path());
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "skip 00000001.mo0 4 name-taken\nlimit 100\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(testing_support::read_file(out("00000001.mo0")), "diff");
  EXPECT_TRUE(exists(in("00000001.mo0")));
}

TEST_F(DryRun, LimitThatDoesNotFitIntoTheDestination) {
  TmpfsMount small("size=64k");
  if (!small.mounted()) GTEST_SKIP() << small.error();
  write_file(in("00000001.su0"), "first");
  write_file(in("00000002.mo0"), "second");
  const ProgramResult result = run_quotamov({"-n", "in", small.path(), "1000000"}, work_.path());
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(lines(result.out), (std::vector<std::string>{
                                   "move 00000001.su0 5 " + small.path() + "/00000001.su0",
                                   "keep 00000002.mo0 6 free-space",
                                   "limit 1000000",
                               }));
}

// Whether a file could be made is asked of the rights the program runs
// with, in the order of the real run's probes.
TEST_F(DryRun, RefusesWhatTheRealRunWouldRefuse) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  write_file(in("00000001.mo0"), "bundle");
  ASSERT_EQ(chmod(work_.path().c_str(), 0755), 0);
  const struct {
    const char* what;
    bool own_in, own_out, own_work;
    int exit_code;
    std::string err;
  } cases[] = {
      {"source not writable", false, true, true, 1,
       "Unable to get into source dir in/: Permission denied\n"},
      {"destination not writable", true, false, true, 1,
       "Unable to get into destination dir out/: Permission denied\n"},
      // It opens no log: a working directory it cannot write is no obstacle.
      {"working directory not writable", true, true, false, 0, ""},
      {"all writable", true, true, true, 0, ""},
  };
  for (const auto& c : cases) {
    const auto owner = [](bool own) { return own ? kNobody : 0u; };
    ASSERT_EQ(chown(in().c_str(), owner(c.own_in), owner(c.own_in)), 0);
    ASSERT_EQ(chown(out().c_str(), owner(c.own_out), owner(c.own_out)), 0);
    ASSERT_EQ(chown(work_.path().c_str(), owner(c.own_work), owner(c.own_work)), 0);
    const ProgramResult result = run_quotamov_as(kNobody, {"-n", "in", "out", "9"}, work_.path());
    EXPECT_EQ(result.exit_code, c.exit_code) << c.what;
    EXPECT_EQ(result.err, c.err) << c.what;
    EXPECT_EQ(list_dir(work_.path()), (std::vector<std::string>{"in", "out"})) << c.what;
  }
  ASSERT_EQ(chown(work_.path().c_str(), 0, 0), 0);
}

TEST_F(DryRun, LimitAsRead) {
  const struct {
    const char* argument;
    const char* read;
  } cases[] = {
      {"700", "700"},     {" +42 ", "42"},          {"007", "7"},         {"5M", "5242880"},
      {"5MB", "5000000"}, {"5,000,000", "5000000"}, {"6G", "6442450944"},  // past 32 bits, in full
  };
  for (const auto& c : cases) {
    const ProgramResult result = run_quotamov({"-n", "in", "out", c.argument}, work_.path());
    EXPECT_EQ(result.exit_code, 0) << c.argument;
    EXPECT_EQ(result.out, std::string("limit ") + c.read + "\n") << c.argument;
    EXPECT_EQ(result.err, "") << c.argument;
  }
  // What is not read whole is refused, by the dry run as by a real run.
  for (const char* argument : {"5e6", "0x1000", "1.5M", "10 M", "5,00", "99999999999999999999"}) {
    const ProgramResult result = run_quotamov({"-n", "in", "out", argument}, work_.path());
    EXPECT_EQ(result.exit_code, 1) << argument;
    EXPECT_EQ(result.out, "") << argument;
    EXPECT_EQ(result.err, std::string("Invalid size limit \"") + argument +
                              "\": give a number of bytes such as 5000000, 5,000,000 or 5M\n" +
                              "QUOTAMOV <Source Dir> <Destination Dir> <Max Size in bytes>\n")
        << argument;
  }
}

}  // namespace
