// What a run tells when no terminal watches it: -v's line per bundle, the
// summary a service leaves in its journal, names quoted as a shell reads
// them back, and a limit past 32 bits honoured in full.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using testing_support::list_dir;
using testing_support::ProgramResult;
using testing_support::run_quotamov;
using testing_support::TempDir;
using testing_support::write_file;

class RunReport : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir((work_ / "in").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((work_ / "out").c_str(), 0755), 0);
  }
  std::string in(const std::string& name = "") const { return work_ / ("in/" + name); }
  std::string out(const std::string& name = "") const { return work_ / ("out/" + name); }

  TempDir work_;
};

std::string after_banner(const std::string& out) {
  const std::size_t end = out.find("\n\n", 1);
  return end == std::string::npos ? out : out.substr(end + 2);
}

// The dry run says what it would do and -v what was done, line for line, a
// name with a blank or a line break quoted so that it stays one field.
TEST_F(RunReport, VerboseTellsEachBundleAsTheDryRunDoes) {
  write_file(in("x 1 2.su0"), "1234");
  write_file(in("a\xff.mo0"), "12");  // a byte of no character
  write_file(in("it's.tu0"), "12345");
  const ProgramResult dry = run_quotamov({"-n", "in", "out", "8"}, work_.path());
  EXPECT_EQ(dry.exit_code, 0) << dry.err;
  EXPECT_EQ(dry.out,
            "move 'x 1 2.su0' 4 'out/x 1 2.su0'\n"
            "move 'a'$'\\377''.mo0' 2 'out/a'$'\\377''.mo0'\n"
            "keep \"it's.tu0\" 5 quota\n"
            "limit 8\n");

  const ProgramResult real = run_quotamov({"-v", "in", "out", "8"}, work_.path());
  EXPECT_EQ(real.exit_code, 0) << real.err;
  EXPECT_EQ(real.err, "");
  EXPECT_EQ(after_banner(real.out),
            "moved 'x 1 2.su0' 4 'out/x 1 2.su0'\n"
            "moved 'a'$'\\377''.mo0' 2 'out/a'$'\\377''.mo0'\n"
            "kept \"it's.tu0\" 5 quota\n"
            "quotamov: moved 2 bundles (6 bytes); 1 left (quota)\n");
  EXPECT_EQ(list_dir(in()), std::vector<std::string>{"it's.tu0"});
}

// Under a service manager that sends a stream to the journal, every run
// leaves its summary there, one that moved nothing too; elsewhere, without
// -v, a run off the terminal stays silent, and -q silences it anywhere.
TEST_F(RunReport, SummaryInTheJournal) {
  const struct {
    const char* what;
    int journal_fd;  // whose identity JOURNAL_STREAM gives; -1 for another file's
    std::vector<std::string> options;
    bool summary_out;
    bool summary_err;
  } cases[] = {
      {"standard output is the journal", 1, {}, true, false},
      {"standard error is the journal", 2, {}, false, true},
      {"the journal is some other stream", -1, {}, false, false},
      {"-q in the journal", 1, {"-q"}, false, false},
  };
  const std::string other = work_ / "other";
  write_file(other, "");
  for (const auto& c : cases) {
    std::vector<std::string> args = c.options;
    for (const char* arg : {"in", "out", "100"}) args.emplace_back(arg);
    const int fd = c.journal_fd;
    const ProgramResult result = run_quotamov(args, work_.path(), {}, [fd, other] {
      struct stat status {};
      if (fd >= 0 ? fstat(fd, &status) != 0 : stat(other.c_str(), &status) != 0) _exit(99);
      const std::string stream =
          std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
      setenv("JOURNAL_STREAM", stream.c_str(), 1);
    });
    const std::string summary = "quotamov: moved 0 bundles (0 bytes); 0 left\n";
    EXPECT_EQ(result.exit_code, 0) << c.what;
    EXPECT_EQ(result.out.ends_with(summary), c.summary_out) << c.what << "\n" << result.out;
    EXPECT_EQ(result.err, c.summary_err ? summary : "") << c.what;
  }
}

// A limit past 4 GiB is counted in 64 bits: with a 32-bit wrap 4608M would
// be 512M and only the first bundle would go. Sparse files on one
// filesystem, so that nothing is copied.
TEST_F(RunReport, LimitPast32BitsInFull) {
  const struct {
    const char* name;
    std::uint64_t size;
  } bundles[] = {
      {"00ff0001.mo0", std::uint64_t{3} << 30},
      {"00ff0002.tu0", std::uint64_t{3} << 29},
      {"00ff0003.we0", 1},
  };
  for (const auto& b : bundles) {
    const int fd = open(in(b.name).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(b.size)), 0);
    close(fd);
  }
  const ProgramResult result = run_quotamov({"-v", "in", "out", "4608M"}, work_.path());
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(after_banner(result.out),
            "moved 00ff0001.mo0 3221225472 out/00ff0001.mo0\n"
            "moved 00ff0002.tu0 1610612736 out/00ff0002.tu0\n"
            "kept 00ff0003.we0 1 quota\n"
            "quotamov: moved 2 bundles (4,831,838,208 bytes); 1 left (quota)\n");
  EXPECT_EQ(list_dir(in()), std::vector<std::string>{"00ff0003.we0"});
}

}  // namespace
