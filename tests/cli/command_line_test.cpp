// The command line as whole runs of the program: options anywhere, "--",
// refusals before the banner, help and version.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "transfer/cli/options.h"
#include "transfer/cli/run.h"

namespace {

using testing_support::list_dir;
using testing_support::ProgramResult;
using testing_support::run_quotamov;
using testing_support::TempDir;
using testing_support::write_file;

const std::string kUsageLine = "QUOTAMOV <Source Dir> <Destination Dir> <Max Size in bytes>\n";
const std::string kBannerStart = "\nParcel Quota Mover Version 0.30";

std::string refused(const std::string& mistake) {
  return "quotamov: " + mistake + "\n" + kUsageLine;
}

// Options that cannot be understood point to the help.
std::string refused_option(const std::string& mistake) {
  return "quotamov: " + mistake + "\nTry 'quotamov --help' for more information.\n";
}

enum class Out { empty, banner, help, version, dry_run, verbose };

struct CommandCase {
  std::vector<std::string> args;
  int exit_code;
  Out out;
  std::string err;  // exactly
  bool moved;       // the bundle of "in" is in "out" afterwards
};

TEST(CommandLine, WholeRuns) {
  const CommandCase cases[] = {
      // Help and version, wherever they stand, and nothing runs.
      {{"-V"}, 0, Out::version, "", false},
      {{"in", "out", "100", "--version"}, 0, Out::version, "", false},
      {{"-h"}, 0, Out::help, "", false},
      {{"in", "--help", "out", "100"}, 0, Out::help, "", false},
      // Options anywhere, clustered, and after the arguments.
      {{"-q", "in", "out", "100"}, 0, Out::empty, "", true},
      {{"in", "out", "--quiet", "100"}, 0, Out::empty, "", true},
      {{"in", "out", "100", "--dry-run"}, 0, Out::dry_run, "", false},
      {{"in", "out", "100", "-n"}, 0, Out::dry_run, "", false},
      {{"-qn", "in", "out", "100"}, 0, Out::dry_run, "", false},
      {{"in", "out", "100", "extra"}, 0, Out::banner, "", true},
      // -v and -q undo each other: the last one wins.
      {{"-v", "in", "out", "100"}, 0, Out::verbose, "", true},
      {{"-q", "in", "out", "100", "--verbose"}, 0, Out::verbose, "", true},
      {{"-vq", "in", "out", "100"}, 0, Out::empty, "", true},
      // "--" ends the options: what follows is an argument, even "-n".
      {{"--", "-n", "out", "100"}, 0, Out::banner, "", false},
      {{"-q", "--", "in", "out", "100", "-n"}, 0, Out::empty, "", true},
      // Refused before the banner, touching nothing.
      {{"--x", "in", "out", "100"}, 1, Out::empty, refused_option("unknown option \"--x\""), false},
      {{"--x=1", "in", "out", "100"},
       1,
       Out::empty,
       refused_option("unknown option \"--x\""),
       false},
      {{"in", "out", "100", "-x"}, 1, Out::empty, refused_option("unknown option \"-x\""), false},
      {{"-qx", "in", "out", "100"}, 1, Out::empty, refused_option("unknown option \"-x\""), false},
      {{"in", "out", "-1"}, 1, Out::empty, refused_option("unknown option \"-1\""), false},
      {{"--quiet=yes", "in", "out", "100"},
       1,
       Out::empty,
       refused_option("option --quiet takes no value"),
       false},
      {{"--Quiet", "in", "out", "100"},
       1,
       Out::empty,
       refused_option("unknown option \"--Quiet\""),
       false},
      // The options that shape the run, with their values in either form.
      {{"in", "out", "100", "--top-up", "--oldest-first", "--strict-names", "--settle", "0"},
       0,
       Out::banner,
       "",
       true},
      {{"--settle=0", "-q", "in", "out", "100"}, 0, Out::empty, "", true},
      {{"--settle", "x", "in", "out", "100"},
       1,
       Out::empty,
       refused_option("invalid value \"x\" for --settle"),
       false},
      {{"--settle", "-1", "in", "out", "100"},
       1,
       Out::empty,
       refused_option("invalid value \"-1\" for --settle"),
       false},
      {{"--settle=", "in", "out", "100"},
       1,
       Out::empty,
       refused_option("invalid value \"\" for --settle"),
       false},
      {{"--settle=1.5", "in", "out", "100"},
       1,
       Out::empty,
       refused_option("invalid value \"1.5\" for --settle"),
       false},
      {{"--settle=18446744073709551616", "in", "out", "100"},
       1,
       Out::empty,
       refused_option("invalid value \"18446744073709551616\" for --settle"),
       false},
      {{"--flag=", "in", "out", "100"},
       1,
       Out::empty,
       refused_option("invalid value \"\" for --flag"),
       false},
      {{"in", "out", "100", "--metrics"},
       1,
       Out::empty,
       refused_option("option --metrics needs a value"),
       false},
      {{"--top-up=yes", "in", "out", "100"},
       1,
       Out::empty,
       refused_option("option --top-up takes no value"),
       false},
      // With an option, missing arguments are a mistake, not a question.
      {{"--dry-run", "in", "out"}, 1, Out::empty, refused("three arguments are needed"), false},
      {{"-q"}, 1, Out::empty, refused("three arguments are needed"), false},
      {{"--"}, 0, Out::banner, "", false},  // no option given: the usage, as without arguments
  };
  for (const CommandCase& c : cases) {
    TempDir work;
    ASSERT_EQ(mkdir((work / "in").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((work / "out").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((work / "-n").c_str(), 0755), 0);
    write_file(work / "in/00ff0001.mo0", "bundle");
    std::string shown;
    for (const std::string& arg : c.args) shown += " " + arg;

    const ProgramResult result = run_quotamov(c.args, work.path());
    EXPECT_EQ(result.exit_code, c.exit_code) << shown;
    EXPECT_EQ(result.err, c.err) << shown;
    switch (c.out) {
      case Out::empty:
        EXPECT_EQ(result.out, "") << shown;
        break;
      case Out::banner:
        EXPECT_TRUE(result.out.starts_with(kBannerStart)) << shown << "\n" << result.out;
        break;
      case Out::help:
        EXPECT_TRUE(result.out.starts_with("Usage: quotamov [OPTION]...")) << shown;
        for (const char* option : {"--help", "--version", "--quiet", "--dry-run", "--top-up",
                                   "--oldest-first", "--strict-names", "--settle SECONDS",
                                   "--flag FILE", "--metrics FILE", "-v, --verbose", "--log FILE"})
          EXPECT_NE(result.out.find(option), std::string::npos) << option;
        break;
      case Out::version:
        EXPECT_EQ(result.out, "quotamov 0.30\n") << shown;
        break;
      case Out::verbose:
        // Not a terminal, yet each bundle and the summary are told.
        EXPECT_TRUE(result.out.starts_with(kBannerStart)) << shown << "\n" << result.out;
        EXPECT_TRUE(
            result.out.ends_with("\nmoved 00ff0001.mo0 6 out/00ff0001.mo0\n"
                                 "quotamov: moved 1 bundle (6 bytes); 0 left\n"))
            << shown << "\n"
            << result.out;
        break;
      case Out::dry_run:
        EXPECT_EQ(result.out, "move 00ff0001.mo0 6 out/00ff0001.mo0\nlimit 100\n") << shown;
        break;
    }
    EXPECT_EQ(list_dir(work / "out"),
              c.moved ? std::vector<std::string>{"00ff0001.mo0"} : std::vector<std::string>{})
        << shown;
    // A log only where a bundle moved: no probe or log left by any other.
    const std::vector<std::string> with_log = {"-n", "QUOTAMOV.LOG", "in", "out"};
    const std::vector<std::string> without = {"-n", "in", "out"};
    EXPECT_EQ(list_dir(work.path()), c.moved ? with_log : without) << shown;
  }
}

// --log places the log; one that cannot be written stops the run before
// anything moves, naming the file.
TEST(CommandLine, LogWhereTheSysopSaysSo) {
  TempDir work;
  for (const char* dir : {"in", "out", "logs"}) ASSERT_EQ(mkdir((work / dir).c_str(), 0755), 0);
  write_file(work / "in/00ff0001.mo0", "bundle");
  ProgramResult result =
      run_quotamov({"-q", "--log", "no/such.log", "in", "out", "100"}, work.path());
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err,
            "Unable to Open Logfile " + (work / "no/such.log") + ": No such file or directory\n");
  EXPECT_EQ(list_dir(work / "out"), std::vector<std::string>{});

  result = run_quotamov({"-q", "--log=logs/quotamov.log", "in", "out", "100"}, work.path());
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(list_dir(work / "out"), std::vector<std::string>{"00ff0001.mo0"});
  EXPECT_EQ(list_dir(work / "logs"), std::vector<std::string>{"quotamov.log"});
  EXPECT_NE(testing_support::read_file(work / "logs/quotamov.log").find("00ff0001.mo0"),
            std::string::npos);
  EXPECT_EQ(list_dir(work.path()), (std::vector<std::string>{"in", "logs", "out"}));
}

TEST(CommandLine, VersionIsTheBuildsOwn) {
  EXPECT_EQ(std::string(transfer::kVersion), "0.30");
  EXPECT_TRUE(std::string(transfer::version_text).starts_with("0.30 - "));
}

// The parser alone, for what a whole run cannot tell apart: the arguments
// kept, in order, a lone "-" among them.
TEST(CommandLine, ArgumentsKeepTheirOrder) {
  const char* argv[] = {"quotamov", "-", "-q", "b", "--", "--quiet", "-"};
  const transfer::CommandLine line = transfer::parse_command_line(7, argv);
  EXPECT_EQ(line.error, "");
  EXPECT_TRUE(line.options.quiet);
  EXPECT_EQ(line.options.arguments, (std::vector<std::string>{"-", "b", "--quiet", "-"}));
}

}  // namespace
