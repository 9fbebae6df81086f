#include "transfer/cli/run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "fault_plan.h"
#include "platform/fault_hook.h"
#include "platform/path.h"
#include "screen/console.h"
#include "screen/window_stack.h"
#include "test_support.h"
#include "transfer/engine/activity_log.h"

namespace {

using testing_support::exists;
using testing_support::list_dir;
using testing_support::ProgramResult;
using testing_support::read_file;
using testing_support::run_quotamov;
using testing_support::TempDir;
using testing_support::write_file;

using testing_support::host_lines;

const std::string kBanner =
    host_lines(std::string("\nParcel Quota Mover Version 0.30 - Released for Non-Commercial "
                           "Distribution\n") +
               transfer::notice_line + "\n\n");
const std::string kUsageLine =
    host_lines("QUOTAMOV <Source Dir> <Destination Dir> <Max Size in bytes>\n");
const std::string kUsage = host_lines(
                               "This program will move ARCMAIL Bundles one by one until\n"
                               "it has reached a certain size limit... ie: it could be used\n"
                               "to move bundles from a inbound file directory to an unpacking\n"
                               "directory when space is of concern.\n\n"
                               "The command line is as follows:\n\n") +
                           kUsageLine;
const std::string kProbe = "~TEST~~~.TMP";
// A terminal type that could be drawn on: output must still stay plain when
// standard output is not a terminal.
const std::vector<std::string> kTerm = {"TERM=xterm-256color"};

// A working directory with an inbound "in" and an unpacking directory "out".
class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::create_directory(work_ / "in"));
    ASSERT_TRUE(std::filesystem::create_directory(work_ / "out"));
  }

  std::string in(const std::string& name = "") const { return work_ / ("in/" + name); }
  std::string out(const std::string& name = "") const { return work_ / ("out/" + name); }

  ProgramResult run(const std::vector<std::string>& args) {
    return run_quotamov(args, work_.path(), kTerm);
  }

  TempDir work_;
};

std::string printable(const std::string& bytes) {
  std::string text;
  for (unsigned char c : bytes)
    if (std::isprint(c) || c == '\n')
      text.push_back(static_cast<char>(c));
    else
      text += '<' + std::to_string(c) + '>';
  return text;
}

TEST_F(RunTest, FewerThanThreeArgumentsShowTheUsageAndTouchNothing) {
  write_file(in("00ff0001.mo0"), "bundle");
  const std::vector<std::vector<std::string>> command_lines = {{}, {"in"}, {"in", "out"}};
  for (const auto& args : command_lines) {
    const ProgramResult result = run(args);
    EXPECT_EQ(result.exit_code, 0) << args.size();
    EXPECT_EQ(result.out, kBanner + kUsage) << args.size();
    EXPECT_EQ(result.err, "") << args.size();
    EXPECT_EQ(list_dir(work_.path()), (std::vector<std::string>{"in", "out"}));
    EXPECT_EQ(list_dir(in()), std::vector<std::string>{"00ff0001.mo0"});
    EXPECT_EQ(list_dir(out()), std::vector<std::string>{});
  }
}

TEST_F(RunTest, ArgumentsAfterTheThirdAreIgnored) {
  write_file(in("00ff0001.mo0"), "first");
  write_file(in("00ff0002.tu0"), "second");
  const ProgramResult result = run({"in", "out", "5", "extra", "more"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, kBanner);
  EXPECT_EQ(result.err, "");
  // The limit is the third argument: the first bundle goes, the second would pass it.
  EXPECT_EQ(list_dir(out()), std::vector<std::string>{"00ff0001.mo0"});
  EXPECT_EQ(list_dir(in()), std::vector<std::string>{"00ff0002.tu0"});
}

TEST_F(RunTest, BadLimitIsRefusedBeforeAnythingIsTouched) {
  write_file(in("00ff0001.mo0"), "bundle");
  // ("-1" is an option, refused as one: see the command-line tests.)
  // Read whole or not at all: "5e6" is not 5 bytes, nor "5M" with a blank.
  for (const std::string limit : {"abc", " -5", "", "K700", "+", "5e6", "0x1000", "1.5M", "5 M"}) {
    const ProgramResult result = run({"in", "out", limit});
    EXPECT_EQ(result.exit_code, 1) << '"' << limit << '"';
    EXPECT_EQ(result.out, kBanner) << '"' << limit << '"';
    // A message naming the argument, then the usage line.
    EXPECT_NE(result.err.find("\"" + limit + "\""), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find(host_lines("\n")) + host_lines("\n").size() + kUsageLine.size(),
              result.err.size())
        << result.err;
    EXPECT_TRUE(result.err.ends_with(host_lines("\n") + kUsageLine)) << result.err;
    EXPECT_EQ(list_dir(work_.path()), (std::vector<std::string>{"in", "out"}));
    EXPECT_EQ(list_dir(in()), std::vector<std::string>{"00ff0001.mo0"});
    EXPECT_EQ(list_dir(out()), std::vector<std::string>{});
  }
}

#ifndef _WIN32  // symbolic links, FIFOs, hard links and remounts
struct ProbeCase {
  const char* what;
  std::vector<std::string> args;
  std::string err;
};

void PrintTo(const ProbeCase& c, std::ostream* os) {
  *os << c.what;
}

class ProbeFailure : public RunTest, public ::testing::WithParamInterface<ProbeCase> {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    write_file(work_ / "a-file", "not a directory");
    write_file(work_ / "target", "keep");
    write_file(in("00ff0001.mo0"), "bundle");
    ASSERT_EQ(symlink((work_ / "target").c_str(), (work_ / "linked-in").c_str()), 0);
    // Directories whose probe name is taken by something that is not a file.
    for (const char* dir : {"link-src", "dangling-dst", "fifo-src", "dir-dst"})
      ASSERT_EQ(mkdir((work_ / dir).c_str(), 0755), 0);
    ASSERT_EQ(symlink((work_ / "target").c_str(), (work_ / ("link-src/" + kProbe)).c_str()), 0);
    ASSERT_EQ(symlink((work_ / "created").c_str(), (work_ / ("dangling-dst/" + kProbe)).c_str()),
              0);
    ASSERT_EQ(mkfifo((work_ / ("fifo-src/" + kProbe)).c_str(), 0644), 0);
    ASSERT_EQ(mkdir((work_ / ("dir-dst/" + kProbe)).c_str(), 0755), 0);
  }
};

TEST_P(ProbeFailure, ReportsOnStandardErrorAndExitsOne) {
  const ProbeCase& c = GetParam();
  // A file already in the destination shows whether it was probed.
  write_file(out(kProbe), "untouched unless probed");

  const ProgramResult result = run(c.args);

  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, c.err);
  EXPECT_EQ(result.out, kBanner);
  EXPECT_FALSE(exists(work_ / transfer::kLogFileName));
  EXPECT_FALSE(exists(work_ / "created"));  // a dangling link is not followed either
  EXPECT_EQ(read_file(work_ / "target"), "keep");
  EXPECT_EQ(list_dir(in()), std::vector<std::string>{"00ff0001.mo0"});
  if (c.args[1] != "out") {
    EXPECT_EQ(read_file(out(kProbe)), "untouched unless probed");  // not reached
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProbeFailure,
    ::testing::Values(
        ProbeCase{"missing source",
                  {"nosuch", "out", "100"},
                  "Unable to get into source dir nosuch/: No such file or directory\n"},
        ProbeCase{"missing source, missing destination",
                  {"nosuch", "nosuch2", "100"},
                  "Unable to get into source dir nosuch/: No such file or directory\n"},
        ProbeCase{"source is a file",
                  {"a-file", "out", "100"},
                  "Unable to get into source dir a-file/: Not a directory\n"},
        ProbeCase{"missing destination",
                  {"in", "nosuch", "100"},
                  "Unable to get into destination dir nosuch/: No such file or directory\n"},
        ProbeCase{"destination under a file",
                  {"in", "a-file/sub", "100"},
                  "Unable to get into destination dir a-file/sub/: Not a directory\n"},
        ProbeCase{
            "probe name is a link in the source",
            {"link-src", "out", "100"},
            "Unable to get into source dir link-src/: link-src/~TEST~~~.TMP is a symbolic link: "
            "Too many levels of symbolic links\n"},
        ProbeCase{
            "probe name is a dangling link in the destination",
            {"in", "dangling-dst", "100"},
            "Unable to get into destination dir dangling-dst/: dangling-dst/~TEST~~~.TMP is a "
            "symbolic link: Too many levels of symbolic links\n"},
        ProbeCase{
            "probe name is a FIFO",
            {"fifo-src", "out", "100"},
            "Unable to get into source dir fifo-src/: fifo-src/~TEST~~~.TMP is not a plain file: "
            "No such device or address\n"},
        ProbeCase{
            "probe name is a directory",
            {"in", "dir-dst", "100"},
            "Unable to get into destination dir dir-dst/: dir-dst/~TEST~~~.TMP is a directory: "
            "Is a directory\n"},
        ProbeCase{
            "name too long",
            {std::string(300, 'n'), "out", "100"},
            "Unable to get into source dir " + std::string(300, 'n') + "/: File name too long\n"}),
    [](const auto& info) {
      std::string name = info.param.what;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST_F(RunTest, ReadOnlyDestinationFailsTheProbe) {
  testing_support::TmpfsMount read_only("size=1m");
  if (!read_only.mounted()) GTEST_SKIP() << read_only.error();
  ASSERT_TRUE(read_only.remount("ro"));
  write_file(in("00ff0001.mo0"), "bundle");
  const ProgramResult result = run({"in", read_only.path(), "100"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "Unable to get into destination dir " + read_only.path() +
                            "/: Read-only file system\n");
  EXPECT_EQ(list_dir(in()), std::vector<std::string>{"00ff0001.mo0"});
}

TEST_F(RunTest, ProbeFileAlreadyThereIsEmptiedAndDeleted) {
  // Hard links show that the probe truncates the very file before deleting it.
  write_file(work_ / "source-probe", "old source data");
  write_file(work_ / "dest-probe", "old destination data");
  ASSERT_EQ(link((work_ / "source-probe").c_str(), in(kProbe).c_str()), 0);
  ASSERT_EQ(link((work_ / "dest-probe").c_str(), out(kProbe).c_str()), 0);

  const ProgramResult result = run({"in", "out", "100"});

  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(list_dir(in()), std::vector<std::string>{});
  EXPECT_EQ(list_dir(out()), std::vector<std::string>{});
  EXPECT_EQ(read_file(work_ / "source-probe"), "");
  EXPECT_EQ(read_file(work_ / "dest-probe"), "");
}

#endif

TEST_F(RunTest, SuccessfulRunLeavesNoProbeBehindAndPrintsOnlyTheBanner) {
  write_file(in("00ff0001.mo0"), "monday");
  write_file(in("00ff0002.su1"), "sunday");
  write_file(in("readme.txt"), "not a bundle");

  const ProgramResult result = run({"in", "out", "1000000"});

  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
  // Not a terminal: no window is drawn and no escape code written.
  EXPECT_EQ(result.out, kBanner) << printable(result.out);
  EXPECT_EQ(result.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(list_dir(in()), std::vector<std::string>{"readme.txt"});
  EXPECT_EQ(list_dir(out()), (std::vector<std::string>{"00ff0001.mo0", "00ff0002.su1"}));
  EXPECT_TRUE(exists(work_ / transfer::kLogFileName));
}

TEST(RunDirectories, WithAndWithoutTrailingSlashGiveTheSameRun) {
  // The log line names the destination path, so both runs happen in
  // directories of the same name, one after the other.
  std::vector<ProgramResult> results;
  std::vector<std::string> logs;
  for (const auto& args :
       {std::vector<std::string>{"in", "out", "10"},
        std::vector<std::string>{platform::join("in", ""), platform::join("out", ""), "10"}}) {
    TempDir work;
    ASSERT_TRUE(std::filesystem::create_directory(work / "in"));
    ASSERT_TRUE(std::filesystem::create_directory(work / "out"));
    write_file(work / "in/00ff0001.we0", "wednesday");
    write_file(work / "in/00ff0002.th0", "thursday");
    results.push_back(run_quotamov(args, work.path(), kTerm));
    std::string log = read_file(work / transfer::kLogFileName);
    // Time stamps aside.
    std::string messages;
    for (std::size_t start = 0; start < log.size();) {
      const std::size_t end = log.find('\n', start);
      messages += log.substr(start + 15, end - start - 15 + 1);
      start = end + 1;
    }
    logs.push_back(messages);
    EXPECT_EQ(list_dir(work / "out"), std::vector<std::string>{"00ff0001.we0"});
  }
  EXPECT_EQ(results[0].exit_code, 0);
  EXPECT_EQ(results[1].exit_code, 0);
  EXPECT_EQ(results[0].out, results[1].out);
  EXPECT_EQ(results[0].err, results[1].err);
  EXPECT_EQ(logs[0], "Moved file " + platform::join("out", "00ff0001.we0") + "\r\n");
  EXPECT_EQ(logs[0], logs[1]);
}

TEST_F(RunTest, EmptySourceDirectoryEndsWithoutALog) {
  const ProgramResult result = run({"in", "out", "1000"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, kBanner);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(list_dir(work_.path()), (std::vector<std::string>{"in", "out"}));
  EXPECT_EQ(list_dir(out()), std::vector<std::string>{});
}

TEST_F(RunTest, EmptyArgumentIsTheCurrentDirectory) {
  write_file(work_ / "00ff0001.fr0", "friday");
  const ProgramResult result = run({"", "out", "1000"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(list_dir(out()), std::vector<std::string>{"00ff0001.fr0"});
}

// Standard output and standard error of this process go to files while the
// run is called in-process.
class CapturedOutput {
 public:
  CapturedOutput() {
    std::fflush(stdout);
    saved_out_ = dup(STDOUT_FILENO);
    saved_err_ = dup(STDERR_FILENO);
    const int out = open((dir_ / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open((dir_ / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    close(out);
    close(err);
  }
  ~CapturedOutput() { restore(); }
  void restore() {
    if (saved_out_ < 0) return;
    std::fflush(stdout);
    dup2(saved_out_, STDOUT_FILENO);
    dup2(saved_err_, STDERR_FILENO);
    close(saved_out_);
    close(saved_err_);
    saved_out_ = saved_err_ = -1;
  }
  std::string out() const { return read_file(dir_ / "out"); }
  std::string err() const { return read_file(dir_ / "err"); }
  // Bytes on standard error so far.
  long err_size() const {
    struct stat info;
    return stat((dir_ / "err").c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
  }

 private:
  TempDir dir_;
  int saved_out_ = -1;
  int saved_err_ = -1;
};

// What a display attached to the console would have been asked to show.
struct DisplayLog {
  int changes = 0;
  int releases = 0;
  // The screen as it was when the display was last told to show everything.
  std::vector<std::string> updated;
  bool banner_shown = false;
  long err_size_at_release = -1;
  // Every screen shown, as its 25 rows of characters.
  std::vector<std::vector<std::string>> screens;

  // True when one of the screens showed all of `rows` (row number, first
  // column, text) at once.
  bool showed(const std::vector<std::tuple<int, int, std::string>>& rows) const {
    for (const auto& screen : screens) {
      bool all = true;
      for (const auto& [row, column, text] : rows)
        all = all && screen[row - 1].compare(column - 1, text.size(), text) == 0;
      if (all) return true;
    }
    return false;
  }
};

class InProcessRun : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    testing_support::reset_screen_state();
  }
  void TearDown() override { testing_support::reset_screen_state(); }

  int run_in_process(const std::vector<std::string>& args, CapturedOutput& output) {
    platform::set_display(
        platform::DisplayHooks{[&] {
                                 ++display_.changes;
                                 std::vector<std::string> rows;
                                 for (int row = 1; row <= 25; ++row)
                                   rows.push_back(testing_support::screen_text(row));
                                 display_.screens.push_back(std::move(rows));
                                 if (testing_support::screen_text(2, 2, 19) == "Parcel Quota Mover")
                                   display_.banner_shown = true;
                               },
                               nullptr,
                               [&] {
                                 ++display_.releases;
                                 display_.err_size_at_release = output.err_size();
                               },
                               [&] {
                                 display_.updated.clear();
                                 for (int row = 1; row <= 25; ++row)
                                   display_.updated.push_back(testing_support::screen_text(row));
                               }});
    std::vector<const char*> argv = {"quotamov"};
    for (const auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    testing_support::ScopedCurrentDir in_work(work_.path());
    const int code =
        transfer::run(transfer::parse_command_line(static_cast<int>(args.size() + 1), argv.data()));
    output.restore();
    platform::set_display(platform::DisplayHooks{});
    return code;
  }

  void expect_start_screen() {
    for (int row = 1; row <= 25; ++row)
      for (int column = 1; column <= 80; ++column)
        ASSERT_EQ(platform::screen_cell(column, row), (platform::Cell{' ', 0x07}))
            << column << "," << row;
    EXPECT_EQ(windows::open_window_count(), 0);
  }

  DisplayLog display_;
};

TEST_F(InProcessRun, UsageAndBadLimitDrawNothing) {
  for (const auto& args :
       {std::vector<std::string>{"in"}, std::vector<std::string>{"in", "out", "K700"}}) {
    display_ = DisplayLog{};
    CapturedOutput output;
    run_in_process(args, output);
    EXPECT_EQ(display_.changes, 0) << args.size();
    EXPECT_EQ(display_.releases, 0) << args.size();
    expect_start_screen();
  }
}

TEST_F(InProcessRun, ProbeFailureShowsTheBannerAndGivesTheScreenBackBeforeTheMessage) {
  CapturedOutput output;
  const int code = run_in_process({"in", "nosuch", "100"}, output);
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(display_.banner_shown);
  EXPECT_EQ(display_.releases, 1);
  EXPECT_EQ(display_.err_size_at_release, 0);
  EXPECT_EQ(output.err(),
            host_lines("Unable to get into destination dir " + platform::join("nosuch", "") +
                       ": No such file or directory\n"));
  EXPECT_EQ(output.out(), kBanner);
  expect_start_screen();
}

TEST_F(InProcessRun, FullRunRestoresTheScreen) {
  write_file(in("00ff0001.sa0"), "saturday");
  CapturedOutput output;
  const int code = run_in_process({"in", "out", "100"}, output);
  EXPECT_EQ(code, 0) << output.err();
  EXPECT_TRUE(display_.banner_shown);
  EXPECT_EQ(display_.releases, 1);
  expect_start_screen();
  EXPECT_EQ(list_dir(out()), std::vector<std::string>{"00ff0001.sa0"});
}

// The survey's lines stand in the outer window under the banner, and each
// bundle's line in the inner window below them, while the run is on.
TEST_F(InProcessRun, SurveyAndMovingLinesStandInTheirWindows) {
  write_file(in("00ff0001.sa0"), "saturday");
  CapturedOutput output;
  ASSERT_EQ(run_in_process({"in", "out", "100"}, output), 0) << output.err();
  const std::string frame_top = "\xC9" + std::string(78, '\xCD') + "\xBB";
  EXPECT_TRUE(display_.showed({
      {1, 1, frame_top},
      {2, 2, "Parcel Quota Mover Version 0.30"},
      {5, 2, "Source and Destination Drives are same:  Taking into account for moving"},
      {6, 2, "Work drive has "},
      {7, 2, std::string(78, ' ')},
      {8, 3, "'Moving' 00ff0001.sa0" + std::string(76 - 21, ' ')},
  }));
}

#ifndef _WIN32  // names that Windows refuses
// A name holding control characters is no bundle: it never reaches the
// screen, where a CR or an escape would act, while a plain bundle's line does.
TEST_F(InProcessRun, NamesWithControlCharactersAreNeverShown) {
  for (const char* name : {"00ff\n001.mo0", "00ff\r001.mo0", "\x1b[2J0001.mo0", "00ff\a001.mo0",
                           "00ff\x7f"
                           "001.mo0"})
    write_file(in(name), "hostile");
  write_file(in("00ff0002.tu0"), "plain");
  CapturedOutput output;
  ASSERT_EQ(run_in_process({"in", "out", "1000"}, output), 0) << output.err();
  EXPECT_TRUE(display_.showed({{8, 3, "'Moving' 00ff0002.tu0"}}));
  for (const auto& screen : display_.screens)
    for (const std::string& row : screen) EXPECT_EQ(row.find("001.mo0"), std::string::npos) << row;
  EXPECT_EQ(list_dir(out()), std::vector<std::string>{"00ff0002.tu0"});
}

#endif

// A bundle that cannot be opened is skipped: its line is on the screen as
// it is met, the run goes on with the next bundle and ends well, and the
// message comes only once the screen is given back.
TEST_F(InProcessRun, BundleThatCannotBeOpenedIsSkippedShownThenReported) {
  write_file(in("00ff0001.mo0"), "monday");
  write_file(in("00ff0002.tu0"), "tuesday");
  // The bundle is opened (and leased) before its rename; it may not be read.
  // (A sharing violation is a writer holding it: kept, not skipped.)
  CapturedOutput output;
  {
    testing_support::FaultPlan plan(
        {{platform::Op::open, platform::join("in", "00ff0001.mo0"), EACCES}});
    EXPECT_EQ(run_in_process({"in", "out", "100"}, output), 0);
  }
  EXPECT_TRUE(display_.showed({
      {8, 3, "'Moving' 00ff0001.mo0"},
      {9, 3, "'Skipped' 00ff0001.mo0: cannot be read (Permission denied)"},
      {10, 3, "'Moving' 00ff0002.tu0"},
  }));
  EXPECT_EQ(display_.releases, 1);
  EXPECT_EQ(display_.err_size_at_release, 0);
  EXPECT_EQ(output.err(),
            host_lines("Unable to Open Source File " + platform::join("in", "00ff0001.mo0") +
                       ": Permission denied\n"));
  EXPECT_EQ(list_dir(in()), std::vector<std::string>{"00ff0001.mo0"});
  EXPECT_EQ(list_dir(out()), std::vector<std::string>{"00ff0002.tu0"});
  EXPECT_EQ(testing_support::log_messages(work_ / "QUOTAMOV.LOG"),
            (std::vector<std::string>{"ERROR Copying " + platform::join("in", "00ff0001.mo0") +
                                          " to " + platform::join("out", "00ff0001.mo0"),
                                      "Moved file " + platform::join("out", "00ff0002.tu0")}));
  expect_start_screen();
}

// A failure that ends the run after a skip: both messages, in the order met,
// once the screen is given back; the exit code is the failure's.
TEST_F(InProcessRun, SkipsBeforeAFailureAreReportedFirst) {
  write_file(in("00ff0001.mo0"), "monday");
  write_file(in("00ff0002.tu0"), "tuesday");
  CapturedOutput output;
  {
    testing_support::FaultPlan plan(
        {{platform::Op::open, platform::join("in", "00ff0001.mo0"), EACCES},
         {platform::Op::write, transfer::kLogFileName, ENOSPC, 2}});
    EXPECT_EQ(run_in_process({"in", "out", "100"}, output), 1);
  }
  EXPECT_EQ(display_.err_size_at_release, 0);
  EXPECT_EQ(output.err(),
            host_lines("Unable to Open Source File " + platform::join("in", "00ff0001.mo0") +
                       ": Permission denied\n"
                       "Unable to add to logfile " +
                       platform::join(work_.path(), transfer::kLogFileName) +
                       ": No space left on device\n"));
  EXPECT_EQ(list_dir(in()), (std::vector<std::string>{"00ff0001.mo0", "00ff0002.tu0"}));
  EXPECT_TRUE(list_dir(out()).empty());
}

// A display may hold changes back while lines stream; before each step that
// can take a while it is told to show everything, so the screen at that
// pause is the whole model: the search of the inbound, the copy of a large
// bundle, the flush of a batch of copies, the final flushes.
TEST_F(InProcessRun, DisplayIsBroughtUpToDateBeforeEachLongStep) {
  testing_support::TmpfsMount other("size=16m");
  if (!other.mounted()) GTEST_SKIP() << other.error();
  write_file(in("00ff0001.mo0"), "small");
  write_file(in("00ff0002.mo0"), testing_support::pattern_bytes(1 << 20, 3));
  write_file(in("00ff0003.tu0"), "small");
  const auto shows = [this](const std::string& text) {
    for (const std::string& row : display_.updated)
      if (row.find(text) != std::string::npos) return true;
    return false;
  };
  // What the display showed as each step began.
  std::vector<std::string> seen;
  platform::set_fault_hook([&](platform::Op op, const std::string& path) {
    if (op == platform::Op::list && path.ends_with(platform::join("in", "")))
      seen.push_back(std::string("list, frame ") +
                     (shows("Destination drive has ") ? "shown" : "missing"));
    if (op == platform::Op::read && path.ends_with(platform::join("in", "00ff0002.mo0")) &&
        (seen.empty() || !seen.back().starts_with("copy")))
      seen.push_back(std::string("copy, line ") +
                     (shows("'Moving' 00ff0002.mo0") ? "shown" : "missing"));
    if (op == platform::Op::flush && (seen.empty() || seen.back() != "flush"))
      seen.push_back(shows("'Moving' 00ff0003.tu0") ? "flush" : "flush, last line missing");
    return 0;
  });
  CapturedOutput output;
  const int code = run_in_process({"in", other.path(), "4000000"}, output);
  platform::set_fault_hook({});
  EXPECT_EQ(code, 0) << output.err();
  EXPECT_EQ(seen, (std::vector<std::string>{"list, frame shown", "copy, line shown", "flush"}));
}

}  // namespace
