// Whole runs into an unpacking directory where an entry of any kind (a file,
// a directory, a symbolic link, a FIFO) stands under one of a bundle's names
// in another case, or comes under one while the run goes: an unpacker that
// ignores case would meet both under one name, so each counts as taken and
// the bundle goes under its next free name. On one filesystem (a rename) and
// across (a copy, the destination taken for a filesystem of its own).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/ascii.h"
#include "platform/fault_hook.h"
#include "test_support.h"
#include "transfer/engine/activity_log.h"
#include "transfer/engine/batch.h"

namespace {

using testing_support::list_dir;
using testing_support::log_messages;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;
using Names = std::vector<std::string>;

void pretend_apart(const std::string& out) {
  platform::set_pretence_hook([=](const std::string& path) {
    if (!path.starts_with(out)) return platform::Pretence{};
    return platform::Pretence{true, platform::FlushKind::as_the_system_says, std::nullopt};
  });
}

enum class Kind : std::uint8_t { file, directory, link, fifo };

void make_entry(Kind kind, const std::string& path) {
  switch (kind) {
    case Kind::file:
      write_file(path, "old");
      break;
    case Kind::directory:
      ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
      break;
    case Kind::link:
      ASSERT_EQ(symlink("elsewhere", path.c_str()), 0);
      break;
    case Kind::fifo:
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
      break;
  }
}

bool is_kind(Kind kind, const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return false;
  switch (kind) {
    case Kind::file:
      return S_ISREG(info.st_mode) && read_file(path) == "old";
    case Kind::directory:
      return S_ISDIR(info.st_mode);
    case Kind::link:
      return S_ISLNK(info.st_mode);
    case Kind::fifo:
      return S_ISFIFO(info.st_mode);
  }
  return false;
}

// The names of a directory that an unpacker ignoring case would take for one.
Names case_pairs(const std::string& dir) {
  std::map<std::string, std::string> folded;
  Names pairs;
  for (const std::string& name : list_dir(dir)) {
    std::string key = name;
    for (char& c : key) c = platform::ascii_lower(c);
    if (const auto [at, added] = folded.emplace(key, name); !added)
      pairs.push_back(at->second + " " + name);
  }
  return pairs;
}

struct Variant {
  const char* what;
  Names plain_files;      // regular files standing there before, besides the entry
  std::string entry;      // the name the entry of each kind stands under
  std::string delivered;  // where 0000abcd.mo0 then goes
};

TEST(CaseVariants, EntriesOfEveryKindTakeANameWhateverItsCase) {
  const std::vector<std::pair<Kind, const char*>> kinds = {{Kind::file, "file"},
                                                           {Kind::directory, "directory"},
                                                           {Kind::link, "link"},
                                                           {Kind::fifo, "fifo"}};
  const std::vector<Variant> variants = {
      {"own name, same case", {}, "0000abcd.mo0", "0000abcd.mo1"},
      {"own name, other case", {}, "0000ABCD.MO0", "0000abcd.mo1"},
      {"own name, mixed case", {}, "0000AbCd.mO0", "0000abcd.mo1"},
      {"stepped name, other case", {"0000abcd.mo0"}, "0000ABCD.MO1", "0000abcd.mo2"},
  };
  for (const auto& [kind, kind_name] : kinds) {
    for (const Variant& v : variants) {
      for (bool across : {false, true}) {
        SCOPED_TRACE(std::string(kind_name) + ", " + v.what + (across ? ", across" : ", one fs"));
        TempDir work, inbound, unpack;
        const std::string& out = unpack.path();
        write_file(inbound / "0000abcd.mo0", "new");
        for (const std::string& name : v.plain_files) write_file(unpack / name, "old");
        make_entry(kind, unpack / v.entry);

        const int code = testing_support::run_program_in_child({inbound.path(), out, "100000"},
                                                               work.path(), [&] {
                                                                 if (across) pretend_apart(out);
                                                               });

        EXPECT_EQ(code, 0);
        EXPECT_EQ(list_dir(inbound.path()), Names{});
        EXPECT_EQ(log_messages(work / transfer::kLogFileName),
                  Names{"Moved file " + out + "/" + v.delivered});
        EXPECT_EQ(read_file(unpack / v.delivered), "new");
        EXPECT_TRUE(is_kind(kind, unpack / v.entry));
        for (const std::string& name : v.plain_files) EXPECT_EQ(read_file(unpack / name), "old");
        EXPECT_EQ(list_dir(out).size(), v.plain_files.size() + 2);
      }
    }
  }
}

// Another program makes a name in another case after the run has listed the
// destination: while a batch of copies is flushed (before any of its names
// is given), or, on one filesystem, between the listing and a later group of
// renames (here the 500 Sunday bundles before the Monday one).
struct Arrival {
  const char* what;
  Names waiting;          // regular files there before the run
  std::string late;       // made while the run goes
  std::string delivered;  // where 00000001.mo0 then goes
};

// One arrival on one path: the bundle goes under its next free name, the
// late entry stays, and no two names differ only in case.
void expect_passed_over(const Arrival& a, bool across) {
  TempDir work, inbound, unpack;
  const std::string& out = unpack.path();
  const std::size_t before = across ? 0 : transfer::kBatchBundles;
  for (std::size_t i = 0; i < before; ++i)
    write_file(inbound / ("1" + std::to_string(1000000 + i) + ".su0"), "sunday");
  write_file(inbound / "00000001.mo0", "new");
  for (const std::string& name : a.waiting) write_file(unpack / name, "old");

  const std::string late = out + "/" + a.late;
  const int code =
      testing_support::run_program_in_child({inbound.path(), out, "100000"}, work.path(), [&] {
        if (across) pretend_apart(out);
        // At the batch's flush, or at the first rename.
        const platform::Op when = across ? platform::Op::flush : platform::Op::name;
        platform::set_fault_hook([=](platform::Op op, const std::string&) {
          if (op == when && !testing_support::exists(late)) write_file(late, "late");
          return 0;
        });
      });

  EXPECT_EQ(code, 0);
  EXPECT_EQ(list_dir(inbound.path()), Names{});
  EXPECT_EQ(read_file(late), "late");
  EXPECT_EQ(read_file(unpack / a.delivered), "new");
  const Names logged = log_messages(work / transfer::kLogFileName);
  ASSERT_EQ(logged.size(), before + 1);
  EXPECT_EQ(logged.back(), "Moved file " + out + "/" + a.delivered);
  EXPECT_EQ(case_pairs(out), Names{});
}

TEST(CaseVariants, ANameTakenInAnotherCaseWhileTheRunGoesIsPassedOver) {
  const std::vector<Arrival> arrivals = {
      {"own name", {}, "00000001.MO0", "00000001.mo1"},
      {"stepped name", {"00000001.mo0"}, "00000001.Mo1", "00000001.mo2"},
  };
  for (const Arrival& a : arrivals) {
    for (bool across : {false, true}) {
      SCOPED_TRACE(std::string(a.what) + (across ? ", across" : ", one filesystem"));
      expect_passed_over(a, across);
    }
  }
}

// Runs over an inbound of one base name in several cases, into a directory
// that holds some of their names in yet another case, as files,
// directories and links: every bundle arrives once, and no two names in the
// destination differ only in case.
TEST(CaseVariants, MixedCaseSourcesLeaveNoNamesThatDifferOnlyInCase) {
  const Names spellings = {"0000abcd.mo0", "0000ABCD.MO0", "0000Abcd.Mo0", "0000abcd.MO1",
                           "0000beef.tu",  "0000BEEF.TU",  "0000Beef.tU"};
  for (bool across : {false, true}) {
    SCOPED_TRACE(across ? "across" : "one filesystem");
    TempDir work, inbound, unpack;
    const std::string& out = unpack.path();
    make_entry(Kind::file, unpack / "0000aBCD.mo2");
    make_entry(Kind::directory, unpack / "0000ABcd.MO0");
    make_entry(Kind::link, unpack / "0000BEEf.Tu0");
    make_entry(Kind::directory, unpack / "0000beeF.TU1");
    std::multiset<std::string> sent;
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE("run " + std::to_string(run + 1));
      for (const std::string& name : spellings) {
        const std::string bytes = name + " of run " + std::to_string(run);
        write_file(inbound / name, bytes);
        sent.insert(bytes);
      }
      const int code =
          testing_support::run_program_in_child({inbound.path(), out, "100000"}, work.path(), [&] {
            if (across) pretend_apart(out);
          });
      EXPECT_EQ(code, 0);
      EXPECT_EQ(list_dir(inbound.path()), Names{});
      EXPECT_EQ(case_pairs(out), Names{});
      std::multiset<std::string> arrived;
      for (const std::string& name : list_dir(out)) {
        struct stat info;
        if (lstat((unpack / name).c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            name != "0000aBCD.mo2")
          arrived.insert(read_file(unpack / name));
      }
      EXPECT_EQ(arrived, sent);
    }
  }
}

}  // namespace
