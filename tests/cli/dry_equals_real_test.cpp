// The dry run tells what the real run then does: each scenario is set up
// twice from one fixture; the dry run's lines on one copy must be the lines
// of the real run's own events on the other (every move with its
// destination, every keep and skip with its reason, every leftover), and
// both must end alike.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../rules/archive_builders.h"
#include "test_support.h"
#include "transfer/cli/event_lines.h"
#include "transfer/cli/run.h"
#include "transfer/rules/bundle_names.h"

namespace {

using testing_support::append_file;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;
using Lines = std::vector<std::string>;

// Each entry holds one situation with the outcome both runs must give. The fixture is called
// twice, on two separate directories, so it has to build the same files each time and may not rely
// on state left by an earlier call. The args serve both runs, and the dry run gets "-n" put in
// front of them. The expected lines are compared sorted and without the dry run's "limit" line, so
// an entry may list them in whatever order reads best.
struct Scenario {
  // Names the test as well as describing it, so two entries must still differ once their
  // punctuation and spaces have become underscores.
  const char* what;
  // Fills in/ and out/ of a fresh directory.
  std::function<void(const TempDir& work)> fixture;
  std::vector<std::string> args;  // options, then the directories and the limit
  int exit_code = 0;
  Lines expected;  // what both runs say, as the dry run prints it
};

// GoogleTest finds this overload by argument-dependent lookup and shows the description for a
// failing parameter instead of a dump of its bytes.
void PrintTo(const Scenario& s, std::ostream* out) {
  *out << s.what;
}

// Splits the output into lines and drops the closing "limit 1000" line, which states the limit as
// read and is not part of what a scenario expects. Empty text gives an empty list.
Lines lines_of(const std::string& text) {
  Lines lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);)
    if (!line.starts_with("limit ")) lines.push_back(line);
  return lines;
}

// Takes a copy, so the caller's list keeps its order for other uses. Repeated lines survive the
// sort, so a line told twice still counts as a difference.
Lines sorted(Lines lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The size also seeds the pattern, so two files of equal size hold equal bytes. Scenarios rely on
// this: 100 bytes in in/ and 100 in out/ make an identical copy, while 10 against 11 make a
// different file under a taken name.
void bundle(const TempDir& work, const std::string& path, std::size_t size) {
  write_file(work / path, testing_support::pattern_bytes(size, static_cast<unsigned>(size)));
}

// A bundle that unpacks to `unpacked` bytes: a ZIP of one stored packet.
void zip_bundle(const TempDir& work, const std::string& path, std::size_t unpacked) {
  // The member's name is 12 characters long and stands in both the local header and the central
  // directory, which is where the two 12s in kZipOverhead come from. A name of another length
  // would shift every expected file size.
  const archive_test::Bytes bytes =
      archive_test::stored_zip({{"0000FFFE.PKT", std::string(unpacked, 'p')}});
  write_file(work / path, std::string(bytes.begin(), bytes.end()));
}

// A stored ZIP's own bytes: its headers around the member.
constexpr std::size_t kZipOverhead = 30 + 12 + 46 + 12 + 22;

// The `n`th name a packet gives way to (its own is the 0th).
std::string fresh_packet_name(const std::string& name, std::size_t n) {
  return transfer::delivery_names(name)[n];
}

// The list is built when the tests are registered, but the fixtures in it run only inside each
// test, after in/ and out/ exist.
std::vector<Scenario> scenarios() {
  return {
      {"plain moves",
       [](const TempDir& w) {
         bundle(w, "in/00000001.mo0", 10);
         bundle(w, "in/00000002.su0", 20);
       },
       {"in", "out", "1000"},
       0,
       {"move 00000002.su0 20 out/00000002.su0", "move 00000001.mo0 10 out/00000001.mo0"}},
      {"quota cut",
       [](const TempDir& w) {
         // The running total is 300, then 600, and the third bundle would bring it to 900, over
         // 700, so it stays.
         bundle(w, "in/00000001.su0", 300);
         bundle(w, "in/00000002.mo0", 300);
         bundle(w, "in/00000003.tu0", 300);
       },
       {"in", "out", "700"},
       0,
       {"move 00000001.su0 300 out/00000001.su0", "move 00000002.mo0 300 out/00000002.mo0",
        "keep 00000003.tu0 300 quota"}},
      {"first bundle over the limit",
       [](const TempDir& w) {
         // The first bundle goes although 5000 is over 1000, so that a single large bundle cannot
         // block the directory for good. Nothing may follow it.
         bundle(w, "in/00000001.su0", 5000);
         bundle(w, "in/00000002.mo0", 10);
       },
       {"in", "out", "1000"},
       0,
       {"move 00000001.su0 5000 out/00000001.su0", "keep 00000002.mo0 10 quota"}},
      {"top-up",
       [](const TempDir& w) {
         // With --top-up the 600 bytes already waiting count: 600 + 200 = 800 is over 700, so here
         // even the first bundle stays.
         bundle(w, "out/0000000a.we0", 600);
         bundle(w, "in/00000001.su0", 200);
       },
       {"--top-up", "in", "out", "700"},
       0,
       {"keep 00000001.su0 200 top-up"}},
      {"settle",
       [](const TempDir& w) { bundle(w, "in/00000001.su0", 10); },
       {"--settle", "3600", "in", "out", "1000"},
       0,
       {"keep 00000001.su0 10 settle"}},
      {"tic and strict names",
       [](const TempDir& w) {
         // CLIP.MOV looks like a Monday bundle by its extension, but the tic file names it, and
         // that is the reason expected rather than "strict".
         write_file(w / "in/clip.tic", "Area FILES\r\nFile CLIP.MOV\r\n");
         bundle(w, "in/CLIP.MOV", 30);
         bundle(w, "in/abc.mo", 40);
         bundle(w, "in/0000ABCD.MO0", 50);
       },
       {"--strict-names", "in", "out", "1000"},
       0,
       {"keep CLIP.MOV 30 tic", "keep abc.mo 40 strict", "move 0000ABCD.MO0 50 out/0000ABCD.MO0"}},
      {"taken names step on",
       [](const TempDir& w) {
         bundle(w, "in/00000001.mo0", 10);
         // 11 bytes against 10, so this is another file and not a copy to resume. The next one
         // takes the mo1 name in upper case, which leaves mo2.
         bundle(w, "out/00000001.mo0", 11);
         bundle(w, "out/00000001.MO1", 12);
       },
       {"in", "out", "1000"},
       0,
       {"move 00000001.mo0 10 out/00000001.mo2"}},
      {"a directory and a link take names in another case",
       [](const TempDir& w) {
         bundle(w, "in/00000001.mo0", 10);
         // Neither a directory nor a link whose target is absent can be compared as a copy, yet
         // each still occupies its name. The third entry is a link that leads to this directory.
         ASSERT_EQ(mkdir((w / "out/00000001.MO0").c_str(), 0755), 0);
         ASSERT_EQ(symlink("elsewhere", (w / "out/00000001.Mo1").c_str()), 0);
         bundle(w, "in/00000002.tu0", 20);
         ASSERT_EQ(symlink("00000001.MO0", (w / "out/00000002.TU0").c_str()), 0);
       },
       {"in", "out", "1000"},
       0,
       {"move 00000001.mo0 10 out/00000001.mo2", "move 00000002.tu0 20 out/00000002.tu1"}},
      {"every name taken",
       [](const TempDir& w) {
         bundle(w, "in/0000000a.mo", 10);
         write_file(w / "out/0000000a.mo", "other");
         // Together with the bare name this fills 37 names, each with 5 bytes that differ from the
         // bundle's 10. The skip must not stop the bundle after it.
         for (char c : std::string("0123456789abcdefghijklmnopqrstuvwxyz"))
           write_file(w / (std::string("out/0000000a.mo") + c), "other");
         bundle(w, "in/0000000b.tu0", 20);
       },
       {"in", "out", "1000"},
       0,
       {"skip 0000000a.mo 10 name-taken", "move 0000000b.tu0 20 out/0000000b.tu0"}},
      {"loose packets, a taken name given way",
       [](const TempDir& w) {
         bundle(w, "in/0000abcd.pkt", 10);
         bundle(w, "in/00000001.sa0", 20);
         bundle(w, "in/NETMAIL.PKT", 30);
         // Differs from the inbound packet's name only in case, which is enough to take it, so the
         // packet moves on to its first alternative name.
         write_file(w / "out/0000ABCD.PKT", "the tosser's");
         bundle(w, "in/00000002.mo0", 40);
       },
       {"--packets", "in", "out", "1000"},
       0,
       {"move 00000002.mo0 40 out/00000002.mo0", "move 00000001.sa0 20 out/00000001.sa0",
        "move 0000abcd.pkt 10 out/" + fresh_packet_name("0000abcd.pkt", 1),
        "move NETMAIL.PKT 30 out/NETMAIL.PKT"}},
      {"packets waiting count into the top-up; without --packets none is seen",
       [](const TempDir& w) {
         // 600 waiting plus the bundle's 50 is 650 and fits into 700; the packet would make it 850
         // and stays.
         bundle(w, "out/0000000a.pkt", 600);
         bundle(w, "in/00000001.pkt", 200);
         bundle(w, "in/00000002.su0", 50);
       },
       {"--top-up", "--packets", "in", "out", "700"},
       0,
       {"move 00000002.su0 50 out/00000002.su0", "keep 00000001.pkt 200 top-up"}},
      {"packets stay without --packets",
       [](const TempDir& w) { bundle(w, "in/00000001.pkt", 200); },
       {"in", "out", "700"},
       0,
       {}},
      {"cut short: a packet's copy waits under a fresh name",
       [](const TempDir& w) {
         bundle(w, "in/0000abcd.pkt", 100);
         write_file(w / "out/0000abcd.pkt", "the tosser's");
         // Same size and so same bytes as the inbound packet, found under the alternative name
         // while its own name belongs to another file.
         bundle(w, "out/" + fresh_packet_name("0000abcd.pkt", 1), 100);
       },
       {"--packets", "in", "out", "0"},
       0,
       {"keep 0000abcd.pkt 100 resume"}},
      {"cut short: an identical copy waits",
       [](const TempDir& w) {
         bundle(w, "in/00000001.mo0", 100);
         bundle(w, "out/00000001.mo0", 100);
         // With a limit of 0 the first bundle to go would still pass, but the resumed one has
         // taken that place, so this one stays for quota.
         bundle(w, "in/00000002.su0", 100);
       },
       {"in", "out", "0"},
       0,
       {"keep 00000001.mo0 100 resume", "keep 00000002.su0 100 quota"}},
      {"cut short: a second hard link",
       [](const TempDir& w) {
         write_file(w / "in/00000001.mo0", "bundle-bytes");
         // Both names lead to one file of 12 bytes, the state between linking the new name and
         // removing the old one.
         ASSERT_EQ(link((w / "in/00000001.mo0").c_str(), (w / "out/00000001.mo0").c_str()), 0);
       },
       {"in", "out", "100"},
       0,
       {"keep 00000001.mo0 12 resume"}},
      {"leftovers",
       [](const TempDir& w) {
         write_file(w / "out/.quotamov-123-4.tmp", "half");
         bundle(w, "in/00000001.fr0", 10);
       },
       {"in", "out", "1000"},
       0,
       {"leftover out/.quotamov-123-4.tmp 4", "move 00000001.fr0 10 out/00000001.fr0"}},
      {"unpacked sizes against the limit",
       [](const TempDir& w) {
         // Unpacked, the bundles count 400 + 400 = 800, within 850, and the plain file's 100 makes
         // 900. By file size they would be 522 each and the second would already be over.
         zip_bundle(w, "in/00000001.su0", 400);
         zip_bundle(w, "in/00000002.mo0", 400);
         bundle(w, "in/00000003.tu0", 100);  // no archive: counted at its size
       },
       {"--unpacked", "in", "out", "850"},
       0,
       {"move 00000001.su0 " + std::to_string(400 + kZipOverhead) + " 400 out/00000001.su0",
        "move 00000002.mo0 " + std::to_string(400 + kZipOverhead) + " 400 out/00000002.mo0",
        "note 00000003.tu0 counted at its file size: matches no archive signature",
        "keep 00000003.tu0 100 quota"}},
      {"damaged bundles stay, the next go on",
       [](const TempDir& w) {
         // An empty file and a 14-byte stump with a ZIP signature. Neither uses up the first
         // bundle's pass over the limit, so the sound one still moves at a limit of 0.
         write_file(w / "in/00000001.su0", "");
         write_file(w / "in/00000002.su0", "PK\x03\x04 cut short");
         zip_bundle(w, "in/00000003.mo0", 10);
       },
       {"--verify", "in", "out", "0"},
       0,
       {"skip 00000001.su0 0 damaged", "skip 00000002.su0 14 damaged",
        "move 00000003.mo0 " + std::to_string(10 + kZipOverhead) + " out/00000003.mo0"}},
      {"one directory twice",
       [](const TempDir& w) { bundle(w, "in/00000001.su0", 10); },
       {"in", "in/", "1000"},
       1,
       {}},
      {"one directory through a link, the inbound empty",
       [](const TempDir& w) { ASSERT_EQ(symlink("in", (w / "alias").c_str()), 0); },
       {"in", "alias", "1000"},
       1,
       {}},
  };
}

class DryEqualsReal : public ::testing::TestWithParam<Scenario> {
 protected:
  // A fresh copy of the scenario's fixture.
  void set_up(const TempDir& work) {
    // Both directories must stand before the fixture runs, as fixtures write straight into them.
    ASSERT_EQ(mkdir((work / "in").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((work / "out").c_str(), 0755), 0);
    GetParam().fixture(work);
  }
};

TEST_P(DryEqualsReal, TheDryRunSaysWhatTheRealRunDoes) {
  const Scenario& s = GetParam();
  TempDir dry_work, real_work;
  set_up(dry_work);
  set_up(real_work);

  std::vector<std::string> dry_args = {"-n"};
  dry_args.insert(dry_args.end(), s.args.begin(), s.args.end());
  const testing_support::ProgramResult dry =
      testing_support::run_quotamov(dry_args, dry_work.path());

  // Lies beside in/ and out/, not inside them, so the run never meets it as a file to handle. The
  // real run happens in a child process, and a file carries its lines back to the test.
  const std::string told = real_work / "told";
  const int real_code = testing_support::run_program_in_child(s.args, real_work.path(), [told] {
    // Static because observe_runs is handed a pointer and the run starts after this lambda has
    // returned. The planned tense words real events as the dry run words its own, which makes the
    // two comparable line by line.
    static transfer::EventLines lines(
        [told](const std::string& line) { append_file(told, line + "\n"); },
        transfer::Tense::planned);
    transfer::observe_runs(&lines);
  });
  // The file is created by the first line appended, so a run that tells nothing, such as a refused
  // one, leaves none, and that counts as an empty list.
  const Lines real = testing_support::exists(told) ? lines_of(read_file(told)) : Lines{};

  EXPECT_EQ(dry.exit_code, s.exit_code) << dry.err;
  EXPECT_EQ(real_code, s.exit_code);
  // Within a weekday each directory gives its own order.
  EXPECT_EQ(sorted(lines_of(dry.out)), sorted(s.expected));
  EXPECT_EQ(sorted(real), sorted(lines_of(dry.out)));
  // The message quotes the directories as they were typed, "in/" with its slash. Reading them from
  // args[0] and args[1] holds only while refused scenarios carry no options in front.
  if (s.exit_code != 0) {
    EXPECT_EQ(dry.err,
              "quotamov: " + s.args[0] + " and " + s.args[1] + " are the same directory\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, DryEqualsReal, ::testing::ValuesIn(scenarios()),
                         [](const auto& scenario) {
                           // GoogleTest accepts only letters, digits and underscores here: "quota
                           // cut" becomes "quota_cut".
                           std::string name = scenario.param.what;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
