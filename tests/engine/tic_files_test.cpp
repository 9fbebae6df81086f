#include "transfer/engine/tic_files.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/file_io.h"
#include "test_support.h"

namespace {

using testing_support::TempDir;
using testing_support::write_file;

std::set<std::string> names_in(std::string_view text) {
  transfer::AnnouncedFiles announced;
  transfer::add_tic_names(text, &announced);
  return announced.lowered_names;
}

TEST(TicNames, FileLinesInAnyCaseAndWithAnyLineEnd) {
  const struct {
    std::string text;
    std::set<std::string> names;
  } cases[] = {
      {"Area GAMES\r\nFile GAME.MOD\r\nDesc A game\r\n", {"game.mod"}},
      {"FILE clip.mov\nfile SETUP.SAV\n", {"clip.mov", "setup.sav"}},  // LF alone
      {"Area X\rFile SHA256.SUM\rCrc 1234\r", {"sha256.sum"}},         // CR alone
      {"File a.mo0", {"a.mo0"}},                                       // no line end at all
      {"  \tFile\t  SPACED.MO1   trailing words\r\n", {"spaced.mo1"}},
      // Not a File line, or one that names nothing.
      {"Files X.MO0\nFilename Y.MO0\nLfile Z.MO0\nReplaces W.MO0\n", {}},
      {"File\r\nFile   \r\n", {}},
      // Garbage between good lines: nothing of it, the good lines still.
      {std::string("\x00\xff\x1a garbage\n", 12) + "File OK.TU0\n\n\n" + std::string(5000, 'x') +
           "\nFile TOO.WE0\n",
       {"ok.tu0", "too.we0"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(names_in(c.text), c.names) << c.text;
}

TEST(AnnouncedFiles, ContainsAnyCase) {
  transfer::AnnouncedFiles announced;
  transfer::add_tic_names("File Clip.Mov\n", &announced);
  EXPECT_TRUE(announced.contains("CLIP.MOV"));
  EXPECT_TRUE(announced.contains("clip.mov"));
  EXPECT_FALSE(announced.contains("clip.mo"));
}

transfer::AnnouncedFiles read_dir(const TempDir& dir) {
  platform::File handle;
  EXPECT_EQ(platform::open_directory(dir.path() + "/", &handle), 0);
  transfer::AnnouncedFiles announced;
  EXPECT_EQ(transfer::read_announced_files(handle, &announced), 0);
  return announced;
}

TEST(ReadAnnouncedFiles, EveryTicOfTheDirectoryInAnyCase) {
  TempDir dir;
  write_file(dir / "a1b2c3d4.tic", "Area FILES\r\nFile CLIP.MOV\r\n");
  write_file(dir / "A1B2C3D5.TIC", "File GAME.MOD\n");
  write_file(dir / "notes.txt", "File NOTES.MO0\n");      // no .tic
  write_file(dir / "x.tic.bak", "File BACKUP.MO0\n");     // no .tic either
  write_file(dir / "0000abcd.mo0", "File BUNDLE.MO0\n");  // a bundle is not read
  EXPECT_EQ(read_dir(dir).lowered_names, (std::set<std::string>{"clip.mov", "game.mod"}));
}

TEST(ReadAnnouncedFiles, ReadsALargeTicOnlyUpToTheLimit) {
  TempDir dir;
  const std::string head = "File FIRST.MO0\r\n";
  std::string text = head + std::string(transfer::kTicReadLimit - head.size() - 8, ';') + "\r\n";
  // The limit cuts the next line after "File C": that is no name. Nothing
  // after the limit is read.
  text += "File CUT.MO0\r\n";
  text += std::string(100000, ';') + "\r\nFile BEYOND.MO0\r\n";
  ASSERT_GT(text.size(), transfer::kTicReadLimit);
  write_file(dir / "big.tic", text);
  EXPECT_EQ(read_dir(dir).lowered_names, std::set<std::string>{"first.mo0"});
}

TEST(ReadAnnouncedFiles, AnEmptyDirectoryAnnouncesNothing) {
  TempDir dir;
  EXPECT_TRUE(read_dir(dir).lowered_names.empty());
}

}  // namespace
