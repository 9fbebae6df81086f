// The options that shape a run, as whole runs of the program: which files
// count as bundles (.tic, --strict-names, --settle), their order
// (--oldest-first), what counts against the limit (--top-up), and what the
// run leaves for other programs (--flag, --metrics). The dry run shows the
// decisions; a few real runs show that they are the same.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fault_hook.h"
#include "platform/signals.h"
#include "test_support.h"
#include "transfer/cli/metrics.h"
#include "transfer/engine/activity_log.h"

namespace {

using testing_support::exists;
using testing_support::list_dir;
using testing_support::ProgramResult;
using testing_support::read_file;
using testing_support::run_quotamov;
using testing_support::TempDir;
using testing_support::write_file;

using Lines = std::vector<std::string>;

constexpr const char* kFaketime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

// The program's clock moved by `offset` ("+2h", "-1h"), the files' times not.
std::vector<std::string> clock_moved(const std::string& offset) {
  return {std::string("LD_PRELOAD=") + kFaketime, "FAKETIME=" + offset, "FAKETIME_NO_CACHE=1"};
}

Lines lines_of(const std::string& text) {
  Lines result;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) result.push_back(line);
  return result;
}

Lines sorted(Lines lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

void set_modified(const std::string& path, time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

class RunOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir((work_ / "in").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((work_ / "out").c_str(), 0755), 0);
  }
  std::string in(const std::string& name = "") const { return work_ / ("in/" + name); }
  std::string out(const std::string& name = "") const { return work_ / ("out/" + name); }
  ProgramResult run(const std::vector<std::string>& args,
                    const std::vector<std::string>& env = {}) {
    return run_quotamov(args, work_.path(), env);
  }

  TempDir work_;
};

struct Fixture {
  std::string path;  // under the scratch directory: "in/..." or "out/..."
  std::string bytes;
};

struct ChoiceCase {
  const char* what;
  std::vector<Fixture> files;
  std::vector<std::string> args;  // before "in out <limit>"
  const char* limit;
  Lines decided;  // the dry run's lines but the limit's, in any order
  std::vector<std::string> env = {};
};

// Which files are bundles and which bound keeps them: one inbound each.
TEST_F(RunOptions, WhatIsTakenAndWhy) {
  const std::string tic = "Area FILES\r\nfile clip.MOV\nFILE  Game.mod\rDesc a game\r\nFile\n";
  const ChoiceCase cases[] = {
      {"files a .tic names stay, always",
       {{"in/CLIP.MOV", "clip"},
        {"in/game.mod", "g"},
        {"in/0000abcd.mo0", "b"},
        {"in/ANNOUNCE.TIC", tic}},
       {},
       "100",
       {"keep CLIP.MOV 4 tic", "keep game.mod 1 tic", "move 0000abcd.mo0 1 out/0000abcd.mo0"}},
      {"a .tic names nothing in another directory's files",
       {{"in/0000abcd.mo0", "clip"}, {"out/x.tic", "File 0000abcd.mo0\n"}},
       {},
       "100",
       {"move 0000abcd.mo0 4 out/0000abcd.mo0"}},
      {"strict names",
       {{"in/abc.mo", "1"},
        {"in/0000abcd.mo_", "2"},
        {"in/CLIP.MOV", "3"},
        {"in/0000ABCD.TU1", "4"},
        {"in/00ff0001.su", "5"}},
       {"--strict-names"},
       "100",
       {"keep abc.mo 1 strict", "keep 0000abcd.mo_ 1 strict", "keep CLIP.MOV 1 strict",
        "keep 00ff0001.su 1 strict", "move 0000ABCD.TU1 1 out/0000ABCD.TU1"}},
      {"without strict names the masks alone decide",
       {{"in/abc.mo", "1"}, {"in/0000abcd.mo_", "2"}},
       {},
       "100",
       {"move abc.mo 1 out/abc.mo", "move 0000abcd.mo_ 1 out/0000abcd.mo_"}},
      // Out holds 4 bytes of bundles and a file that is none.
      {"top-up: what waits counts first",
       {{"out/0000beef.tu0", "wait"},
        {"out/readme.txt", std::string(100, 'r')},
        {"in/00000001.mo0", "abc"},
        {"in/00000002.tu0", "def"},
        {"in/00000003.we0", "ghijk"}},
       {"--top-up"},
       "8",
       {"move 00000001.mo0 3 out/00000001.mo0", "keep 00000002.tu0 3 top-up",
        "keep 00000003.we0 5 quota"}},
      // Completed at the start, the move cut short waits in the destination
      // and counts once: 4 waiting and 3 taken fill 8.
      {"top-up: a move cut short counts once",
       {{"out/00000001.mo0", "abcd"}, {"in/00000001.mo0", "abcd"}, {"in/00000002.tu0", "efg"}},
       {"--top-up"},
       "8",
       {"keep 00000001.mo0 4 resume", "move 00000002.tu0 3 out/00000002.tu0"}},
      {"top-up: no first bundle while one waits",
       {{"out/0000beef.tu0", "wait"}, {"in/00000001.mo0", "abcdef"}},
       {"--top-up"},
       "5",
       {"keep 00000001.mo0 6 top-up"}},
      {"top-up: the first bundle into an empty destination",
       {{"out/readme.txt", "not a bundle"},
        {"in/00000001.mo0", "abcdef"},
        {"in/00000002.tu0", "x"}},
       {"--top-up"},
       "5",
       {"move 00000001.mo0 6 out/00000001.mo0", "keep 00000002.tu0 1 quota"}},
      {"top-up with strict names counts only strict names waiting",
       {{"out/abc.mo", "wait"}, {"in/00000001.mo0", "abcdef"}},
       {"--top-up", "--strict-names"},
       "5",
       {"move 00000001.mo0 6 out/00000001.mo0"}},
      {"settle: just written",
       {{"in/00000001.mo0", "abc"}},
       {"--settle", "3600"},
       "100",
       {"keep 00000001.mo0 3 settle"}},
      {"settle 0 takes everything",
       {{"in/00000001.mo0", "abc"}},
       {"--settle=0"},
       "100",
       {"move 00000001.mo0 3 out/00000001.mo0"}},
      {"settle: still long enough",
       {{"in/00000001.mo0", "abc"}},
       {"--settle", "60"},
       "100",
       {"move 00000001.mo0 3 out/00000001.mo0"},
       clock_moved("+2m")},
      {"settle: a change time in the future is a change just now",
       {{"in/00000001.mo0", "abc"}},
       {"--settle", "1"},
       "100",
       {"keep 00000001.mo0 3 settle"},
       clock_moved("-1h")},
  };
  const bool have_faketime = access(kFaketime, R_OK) == 0;
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.env.empty() && !have_faketime) continue;
    TempDir work;
    ASSERT_EQ(mkdir((work / "in").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((work / "out").c_str(), 0755), 0);
    for (const Fixture& file : c.files) write_file(work / file.path, file.bytes);
    std::vector<std::string> args = c.args;
    for (const char* arg : {"-n", "in", "out"}) args.push_back(arg);
    args.push_back(c.limit);

    const ProgramResult dry = run_quotamov(args, work.path(), c.env);
    EXPECT_EQ(dry.exit_code, 0) << dry.err;
    Lines decided = lines_of(dry.out);
    ASSERT_FALSE(decided.empty());
    EXPECT_EQ(decided.back(), std::string("limit ") + c.limit);
    decided.pop_back();
    EXPECT_EQ(sorted(decided), sorted(c.decided));

    // The real run moves exactly what the dry run said it would.
    args.erase(std::find(args.begin(), args.end(), "-n"));
    args.insert(args.begin(), "-q");
    const std::vector<std::string> before = list_dir(work / "out");
    const ProgramResult real = run_quotamov(args, work.path(), c.env);
    EXPECT_EQ(real.exit_code, 0) << real.err;
    EXPECT_EQ(real.err, "");
    std::vector<std::string> expected = before;
    for (const std::string& line : c.decided)
      if (line.starts_with("move ")) expected.push_back(line.substr(5, line.find(' ', 5) - 5));
    EXPECT_EQ(list_dir(work / "out"), sorted(expected));
  }
}

TEST_F(RunOptions, OldestFirstWhateverTheWeekday) {
  const struct {
    const char* name;
    time_t modified;
  } bundles[] = {{"00000001.su0", 3000},
                 {"00000002.mo0", 1000},
                 {"00000003.tu0", 2000},
                 {"00000004.we0", 1000}};
  for (const auto& bundle : bundles) {
    write_file(in(bundle.name), "12345");
    set_modified(in(bundle.name), bundle.modified);
  }
  // By time, then name; the quota the same: 15 bytes take three.
  ProgramResult dry = run({"--oldest-first", "-n", "in", "out", "15"});
  EXPECT_EQ(dry.exit_code, 0) << dry.err;
  EXPECT_EQ(
      lines_of(dry.out),
      (Lines{"move 00000002.mo0 5 out/00000002.mo0", "move 00000004.we0 5 out/00000004.we0",
             "move 00000003.tu0 5 out/00000003.tu0", "keep 00000001.su0 5 quota", "limit 15"}));
  // Without the option, Sunday first.
  dry = run({"-n", "in", "out", "15"});
  EXPECT_EQ(
      lines_of(dry.out),
      (Lines{"move 00000001.su0 5 out/00000001.su0", "move 00000002.mo0 5 out/00000002.mo0",
             "move 00000003.tu0 5 out/00000003.tu0", "keep 00000004.we0 5 quota", "limit 15"}));
  const ProgramResult real = run({"-q", "in", "out", "15", "--oldest-first"});
  EXPECT_EQ(real.exit_code, 0) << real.err;
  EXPECT_EQ(list_dir(out()), (Lines{"00000002.mo0", "00000003.tu0", "00000004.we0"}));
}

// Loose packets come after Saturday's bundles, or by their time among the
// bundles when oldest first.
TEST_F(RunOptions, PacketsAfterTheWeekdaysOrByTime) {
  const struct {
    const char* name;
    time_t modified;
  } files[] = {{"00000001.sa0", 3000}, {"0000000a.pkt", 1000}, {"00000002.mo0", 2000}};
  for (const auto& file : files) {
    write_file(in(file.name), "12345");
    set_modified(in(file.name), file.modified);
  }
  EXPECT_EQ(lines_of(run({"--packets", "-n", "in", "out", "10"}).out),
            (Lines{"move 00000002.mo0 5 out/00000002.mo0", "move 00000001.sa0 5 out/00000001.sa0",
                   "keep 0000000a.pkt 5 quota", "limit 10"}));
  EXPECT_EQ(lines_of(run({"--packets", "--oldest-first", "-n", "in", "out", "10"}).out),
            (Lines{"move 0000000a.pkt 5 out/0000000a.pkt", "move 00000002.mo0 5 out/00000002.mo0",
                   "keep 00000001.sa0 5 quota", "limit 10"}));
}

// A queue that a bundle the unpacker never takes holds up says so, once the
// oldest waiting has been still for over an hour.
TEST_F(RunOptions, TopUpSaysWhenTheQueueIsStuck) {
  if (access(kFaketime, R_OK) != 0) GTEST_SKIP() << "faketime is not installed";
  write_file(out("0000beef.tu0"), "waiting!");
  write_file(in("00000001.mo0"), "new");
  const std::string stuck = "quotamov: " + out() + " holds 8 bytes of bundles, " +
                            "the oldest unchanged for 2 hours; nothing moved\n";
  const struct {
    std::vector<std::string> args;
    std::string offset;
    std::string err;
  } cases[] = {
      {{"--top-up"}, "+2h", stuck},
      {{"--top-up"}, "+50m", ""},          // not an hour yet
      {{}, "+2h", ""},                     // without --top-up the bundle moves
      {{"--top-up", "-q"}, "+2h", stuck},  // a warning, not output
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    std::vector<std::string> args = c.args;
    for (const std::string& arg : {work_ / "in", work_ / "out", std::string("5")})
      args.push_back(arg);
    const ProgramResult result = run(args, clock_moved(c.offset));
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, c.err);
    if (!c.args.empty()) {
      EXPECT_TRUE(exists(in("00000001.mo0")));
    } else {
      ASSERT_TRUE(exists(out("00000001.mo0")));
      ASSERT_EQ(rename(out("00000001.mo0").c_str(), in("00000001.mo0").c_str()), 0);
    }
  }
  // An empty inbound is no stuck queue.
  ASSERT_EQ(unlink(in("00000001.mo0").c_str()), 0);
  EXPECT_EQ(run({"--top-up", "in", "out", "5"}, clock_moved("+2h")).err, "");
}

TEST_F(RunOptions, FlagOnlyAfterMailMoved) {
  write_file(in("00000001.mo0"), "bundle");
  // Nothing moves: the bundle is too new to settle. No flag.
  ProgramResult result = run({"--flag", "toss!.now", "--settle", "3600", "in", "out", "100"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_FALSE(exists(work_ / "toss!.now"));
  // A flag already there, another program's, keeps its contents.
  write_file(work_ / "toss!.now", "theirs");
  set_modified(work_ / "toss!.now", 1000);
  result = run({"--flag=toss!.now", "in", "out", "100"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  struct stat flag {};
  ASSERT_EQ(stat((work_ / "toss!.now").c_str(), &flag), 0);
  EXPECT_GT(flag.st_mtime, 1000);
  EXPECT_EQ(read_file(work_ / "toss!.now"), "theirs");
  // Made where none is; one that cannot be made is said, the exit code kept.
  write_file(in("00000002.mo0"), "bundle");
  result = run({"--flag", "new.flag", "in", "out", "100"});
  EXPECT_TRUE(exists(work_ / "new.flag"));
  write_file(in("00000003.mo0"), "bundle");
  result = run({"--flag", "no/such/dir/f", "in", "out", "100"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "quotamov: flag file no/such/dir/f: No such file or directory\n");
  EXPECT_TRUE(exists(out("00000003.mo0")));
}

// A flag or metrics file that names a directory, a link or a special file
// is refused before anything moves (a directory would only have its times
// set, and a link would have the run write where it points).
TEST_F(RunOptions, RunFilesThatAreNoPlainFilesAreRefused) {
  write_file(in("00000001.mo0"), "bundle");
  ASSERT_EQ(mkdir((work_ / "a_dir").c_str(), 0755), 0);
  ASSERT_EQ(symlink("elsewhere", (work_ / "a_link").c_str()), 0);
  ASSERT_EQ(mkfifo((work_ / "a_fifo").c_str(), 0644), 0);
  struct Case {
    const char* option;
    const char* file;
    const char* what;
  };
  for (const Case& c : {Case{"--flag", "a_dir", "is a directory"},
                        Case{"--metrics", "a_link", "is a symbolic link"},
                        Case{"--flag", "a_fifo", "is not a plain file"},
                        Case{"--metrics", "a_dir", "is a directory"}}) {
    SCOPED_TRACE(std::string(c.option) + " " + c.file);
    const ProgramResult result = run({c.option, c.file, "in", "out", "100"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err.substr(0, result.err.find('\n')),
              std::string("quotamov: ") + c.option + " " + c.file + " " + c.what);
    EXPECT_TRUE(exists(in("00000001.mo0")));
  }
  EXPECT_FALSE(exists(work_ / "elsewhere"));
}

// The samples of a metrics file, by gauge name.
std::map<std::string, std::string> samples(const std::string& text) {
  std::map<std::string, std::string> values;
  for (const std::string& line : lines_of(text)) {
    if (line.starts_with("#")) continue;
    const std::size_t brace = line.find('{'), space = line.rfind(' ');
    values[line.substr(0, brace)] = line.substr(space + 1);
  }
  return values;
}

TEST_F(RunOptions, MetricsAtTheEndOfEveryRun) {
  write_file(in("00000001.su0"), "12345");
  write_file(in("00000002.mo0"), "123");
  write_file(in("CLIP.MOV"), "not mail");
  write_file(in("clip.tic"), "File CLIP.MOV\n");
  write_file(out("0000beef.tu0"), "12");
  const time_t start = time(nullptr);
  ProgramResult result = run({"--metrics", "m.prom", "in", "out", "5"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  std::map<std::string, std::string> m = samples(read_file(work_ / "m.prom"));
  EXPECT_EQ(m["quotamov_delivered_bundles"], "1");
  EXPECT_EQ(m["quotamov_delivered_bytes"], "5");
  EXPECT_EQ(m["quotamov_skipped_bundles"], "0");
  EXPECT_EQ(m["quotamov_inbound_bundles"], "1");  // the .tic's file is none
  EXPECT_EQ(m["quotamov_inbound_bytes"], "3");
  EXPECT_EQ(m["quotamov_destination_bundles"], "2");
  EXPECT_EQ(m["quotamov_destination_bytes"], "7");
  EXPECT_EQ(m["quotamov_last_exit_code"], "0");
  EXPECT_GE(std::stoll(m["quotamov_last_run_end_timestamp_seconds"]), start);
  EXPECT_LE(std::stoll(m["quotamov_inbound_oldest_age_seconds"]), 5);
  EXPECT_NE(read_file(work_ / "m.prom").find("{source=\"in/\"}"), std::string::npos);
  // Nothing but the file itself is left beside it.
  EXPECT_EQ(list_dir(work_.path()), (Lines{"QUOTAMOV.LOG", "in", "m.prom", "out"}));

  // A failed run writes them as far as it got.
  result = run({"--metrics", "m.prom", "in", "missing", "5"});
  EXPECT_EQ(result.exit_code, 1);
  m = samples(read_file(work_ / "m.prom"));
  EXPECT_EQ(m["quotamov_last_exit_code"], "1");
  EXPECT_EQ(m["quotamov_delivered_bundles"], "0");
  EXPECT_EQ(m["quotamov_inbound_bundles"], "1");
  EXPECT_EQ(m["quotamov_destination_bundles"], "0");

  // One that cannot be written is said; the exit code stays the run's.
  result = run({"--metrics", "no/dir/m.prom", "-q", "in", "out", "5"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "quotamov: metrics file no/dir/m.prom: No such file or directory\n");
  EXPECT_EQ(list_dir(out()), (Lines{"00000001.su0", "00000002.mo0", "0000beef.tu0"}));
}

TEST_F(RunOptions, MetricsAfterAStopBySignal) {
  write_file(in("00000001.su0"), "12345");
  write_file(in("00000002.mo0"), "123");
  // Stopped as the first bundle is renamed: the second is not taken.
  const std::string first = "out/00000001.su0";  // as the run joins it
  const int code = testing_support::run_program_in_child(
      {"--metrics", "m.prom", "in", "out", "100"}, work_.path(), [first] {
        platform::catch_stop_signals();
        platform::set_fault_hook([first](platform::Op op, const std::string& path) {
          if (op == platform::Op::name && path == first) std::raise(SIGTERM);
          return 0;
        });
      });
  EXPECT_EQ(code, 128 + SIGTERM);
  const std::map<std::string, std::string> m = samples(read_file(work_ / "m.prom"));
  EXPECT_EQ(m.at("quotamov_last_exit_code"), std::to_string(128 + SIGTERM));
  EXPECT_EQ(m.at("quotamov_inbound_bundles"), "1");
}

// The dry run tells of the temporaries a dead run left, and leaves them; one
// that a run still writes is none.
TEST_F(RunOptions, DryRunReportsLeftovers) {
  write_file(out(".quotamov-123-4.tmp"), "half");
  write_file(out(".quotamov-77-1.tmp"), "busy!");
  write_file(out(".quotamov-x-1.tmp"), "not ours");
  const int held = open(out(".quotamov-77-1.tmp").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const ProgramResult dry = run({"-n", "in", "out", "100"});
  close(held);
  EXPECT_EQ(dry.exit_code, 0) << dry.err;
  EXPECT_EQ(lines_of(dry.out), (Lines{"leftover out/.quotamov-123-4.tmp 4", "limit 100"}));
  EXPECT_TRUE(exists(out(".quotamov-123-4.tmp")));
}

// Another run writing the metrics file at `path` (from `cwd`), stopped as it
// is about to rename its temporary over the file until told to go on.
class MetricsWriterAtRename {
 public:
  MetricsWriterAtRename(const std::string& cwd, const std::string& path) {
    if (pipe2(ready_, O_CLOEXEC) != 0 || pipe2(go_, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ != 0) return;
    if (chdir(cwd.c_str()) != 0) _exit(126);
    platform::set_fault_hook([this, path](platform::Op op, const std::string& at) {
      if (op == platform::Op::name && at == path) {
        char c = 1;
        if (write(ready_[1], &c, 1) != 1 || read(go_[0], &c, 1) < 0) _exit(125);
      }
      return 0;
    });
    _exit(transfer::write_metrics(path, {}, "in/") == 0 ? 0 : 1);
  }
  ~MetricsWriterAtRename() {
    for (int fd : {ready_[0], ready_[1], go_[0], go_[1]})
      if (fd >= 0) close(fd);
    if (pid_ > 0) (void)finish();
  }
  MetricsWriterAtRename(const MetricsWriterAtRename&) = delete;
  MetricsWriterAtRename& operator=(const MetricsWriterAtRename&) = delete;
  // Waits until it holds its temporary, at the rename.
  bool at_rename() {
    char c = 0;
    return pid_ > 0 && read(ready_[0], &c, 1) == 1;
  }
  // Lets it go on; its exit code.
  int finish() {
    char c = 1;
    (void)!write(go_[1], &c, 1);
    int status = 0;
    const pid_t ended = waitpid(pid_, &status, 0);
    pid_ = -1;
    return ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  int ready_[2] = {-1, -1};
  int go_[2] = {-1, -1};
  pid_t pid_ = -1;
};

// A run killed as it renames the metrics file's temporary leaves that
// temporary; the next run that writes the file removes it (told by the dry
// run before, logged as a copy's is), and leaves the one a live run holds.
TEST_F(RunOptions, AKilledRunsMetricsTemporaryGoesWithTheNextAndALiveOnesStays) {
  const int killed = testing_support::run_program_in_child(
      {"--metrics", "m.prom", "in", "out", "100"}, work_.path(), [] {
        platform::set_fault_hook([](platform::Op op, const std::string& path) {
          if (op == platform::Op::name && path == "m.prom") _exit(9);
          return 0;
        });
      });
  ASSERT_EQ(killed, 9);
  const auto temporaries = [&] {
    Lines found;
    for (const std::string& name : list_dir(work_.path()))
      if (name.starts_with(".m.prom.quotamov-")) found.push_back(name);
    return found;
  };
  const Lines dead = temporaries();
  ASSERT_EQ(dead.size(), 1u);
  const std::string dead_size = std::to_string(read_file(work_ / dead[0]).size());
  MetricsWriterAtRename live(work_.path(), "m.prom");
  ASSERT_TRUE(live.at_rename());
  const Lines both = temporaries();
  ASSERT_EQ(both.size(), 2u);
  write_file(in("00000001.su0"), "12345");

  const ProgramResult dry = run({"-n", "--metrics", "m.prom", "in", "out", "100"});
  EXPECT_EQ(dry.exit_code, 0) << dry.err;
  EXPECT_EQ(lines_of(dry.out), (Lines{"leftover " + dead[0] + " " + dead_size,
                                      "move 00000001.su0 5 out/00000001.su0", "limit 100"}));
  EXPECT_EQ(temporaries(), both);

  const ProgramResult real = run({"--metrics", "m.prom", "in", "out", "100"});
  EXPECT_EQ(real.exit_code, 0) << real.err;
  EXPECT_EQ(testing_support::log_messages(work_ / transfer::kLogFileName),
            (Lines{"Removed leftover " + dead[0] + " (" + dead_size + " bytes)",
                   "Moved file out/00000001.su0"}));
  Lines alive = both;
  std::erase(alive, dead[0]);
  EXPECT_EQ(temporaries(), alive);
  EXPECT_EQ(samples(read_file(work_ / "m.prom"))["quotamov_delivered_bundles"], "1");

  EXPECT_EQ(live.finish(), 0);
  EXPECT_EQ(temporaries(), Lines{});
}

}  // namespace
