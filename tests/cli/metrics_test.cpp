/*
 * Checks the text of a run's metrics and the file they are written to. The text tests compare what
 * metrics_text returns with the expected lines: three a gauge, the source directory as an escaped
 * label. The file tests call write_metrics in a scratch directory and look at what is left there.
 * Some of them install a fault hook, which sees each operation with its path and can make it fail
 * by returning an errno value. The hook is process-wide state, so a test that sets one clears it
 * again before its first assertion.
 */
#include "transfer/cli/metrics.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "platform/fault_hook.h"
#include "test_support.h"

namespace {

using testing_support::list_dir;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// The values are constants, the end time included, so two calls give equal text and a test can
// compare a written file with a fresh metrics_text. unpacked_counted keeps its default, which
// leaves the unpacked gauge out. Exit code 143 is 128 + 15, a run stopped by SIGTERM.
transfer::RunMetrics sample() {
  transfer::RunMetrics metrics;
  metrics.delivered_bundles = 3;
  metrics.delivered_bytes = 5000000000;  // past 32 bits
  metrics.skipped_bundles = 1;
  metrics.damaged_bundles = 2;
  metrics.inbound_bundles = 14;
  metrics.inbound_bytes = 123456;
  metrics.inbound_oldest_age_seconds = 7200;
  metrics.destination_bundles = 2;
  metrics.destination_bytes = 4096;
  metrics.last_run_end_timestamp_seconds = 1798000000;
  metrics.last_exit_code = 143;
  return metrics;
}

TEST(MetricsText, EveryGaugeWithItsHelpTypeAndLabelledSample) {
  const std::string text = transfer::metrics_text(sample(), "/var/spool/ftn/inb/");
  const struct {
    const char* name;
    const char* value;
  } gauges[] = {
      {"quotamov_delivered_bundles", "3"},
      {"quotamov_delivered_bytes", "5000000000"},
      {"quotamov_skipped_bundles", "1"},
      {"quotamov_damaged_bundles", "2"},
      {"quotamov_inbound_bundles", "14"},
      {"quotamov_inbound_bytes", "123456"},
      {"quotamov_inbound_oldest_age_seconds", "7200"},
      {"quotamov_destination_bundles", "2"},
      {"quotamov_destination_bytes", "4096"},
      {"quotamov_last_run_end_timestamp_seconds", "1798000000"},
      {"quotamov_last_exit_code", "143"},
  };
  // Three lines a gauge, in this order: HELP with a text, TYPE, the sample.
  std::vector<std::string> lines;
  // Splits at line feeds. The assertion must come before the step: with no line feed found, end +
  // 1 would wrap round to 0 and the loop would start over for ever.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    ASSERT_NE(end, std::string::npos) << "the last line has no line feed";
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  // Fatal, because the loop below indexes up to 3 * i + 2: eleven gauges need exactly 33 lines.
  ASSERT_EQ(lines.size(), 3 * std::size(gauges));
  for (std::size_t i = 0; i < std::size(gauges); ++i) {
    const std::string name = gauges[i].name;
    const std::string help = "# HELP " + name + " ";
    EXPECT_EQ(lines[3 * i].substr(0, help.size()), help);
    // The prefix check above also passes for a line that ends right after the prefix, so the
    // length shows that a help text follows.
    EXPECT_GT(lines[3 * i].size(), help.size()) << name << " has no help text";
    EXPECT_EQ(lines[3 * i + 1], "# TYPE " + name + " gauge");
    EXPECT_EQ(lines[3 * i + 2], name + "{source=\"/var/spool/ftn/inb/\"} " + gauges[i].value);
  }
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(text.find("unpacked"), std::string::npos) << "written only with --unpacked";
}

// With --unpacked the bytes unpacked come beside the bytes delivered.
TEST(MetricsText, UnpackedBytesOnlyWhereCounted) {
  transfer::RunMetrics metrics = sample();
  metrics.unpacked_counted = true;
  metrics.delivered_unpacked_bytes = 17000000000;
  const std::string text = transfer::metrics_text(metrics, "/in/");
  // The two literals join into one string, so the sample has to follow its TYPE line directly.
  // 17000000000 does not fit into 32 bits either.
  EXPECT_NE(text.find("# TYPE quotamov_delivered_unpacked_bytes gauge\n"
                      "quotamov_delivered_unpacked_bytes{source=\"/in/\"} 17000000000\n"),
            std::string::npos)
      << text;
}

// A backslash, a quote and a line feed each gain a backslash or become an escape. Bytes that are
// not valid UTF-8 become U+FFFD (EF BF BD), one for each byte: the surrogate's three bytes give
// three, the overlong slash's two give two. After the lone C3 the slash is kept, since it is valid
// by itself.
TEST(MetricsText, TheSourceIsEscapedAsALabelValue) {
  const struct {
    std::string source;
    std::string label;
  } cases[] = {
      {"C:\\FTN\\INB\\", "C:\\\\FTN\\\\INB\\\\"},
      {"/in \"quoted\"/", "/in \\\"quoted\\\"/"},
      {"/in\nline/", "/in\\nline/"},
      {"/p\xC3\xA4th/", "/p\xC3\xA4th/"},                            // UTF-8 stays
      {"/p\xE4th/", "/p\xEF\xBF\xBDth/"},                            // a Latin-1 byte does not
      {"/\xC3/", "/\xEF\xBF\xBD/"},                                  // cut short
      {"/\xED\xA0\x80/", "/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD/"},  // a surrogate
      {"/\xC0\xAF/", "/\xEF\xBF\xBD\xEF\xBF\xBD/"},                  // an overlong slash
  };
  for (const auto& c : cases) {
    // Default metrics have exit code 0, hence the 0 after the label.
    const std::string text = transfer::metrics_text({}, c.source);
    EXPECT_NE(text.find("quotamov_last_exit_code{source=\"" + c.label + "\"} 0\n"),
              std::string::npos)
        << c.source << "\n"
        << text;
  }
}

TEST(WriteMetrics, ReplacesTheFileThroughATemporaryBesideIt) {
  TempDir dir;
  const std::string path = dir / "quotamov.prom";
  write_file(path, "old\n");
  // What the directory holds just before the temporary is renamed.
  std::vector<std::string> at_rename;
  std::string renamed_to;
  // Op::name is reported before the rename happens, so the listing still shows the old file and
  // the temporary together. Returning 0 lets every operation go ahead.
  platform::set_fault_hook([&](platform::Op op, const std::string& target) {
    if (op == platform::Op::name) {
      at_rename = list_dir(dir.path());
      renamed_to = target;
    }
    return 0;
  });
  const platform::Error e = transfer::write_metrics(path, sample(), "/in/");
  // The hook holds references to this test's locals. Cleared before the assertions, it cannot
  // outlive them when a fatal one returns early.
  platform::set_fault_hook({});
  ASSERT_EQ(e, 0);
  EXPECT_EQ(read_file(path), transfer::metrics_text(sample(), "/in/"));
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"quotamov.prom"});
  EXPECT_EQ(renamed_to, path);
  ASSERT_EQ(at_rename.size(), 2u);
  for (const std::string& name : at_rename) {
    if (name == "quotamov.prom") continue;
    // A collector that reads *.prom must not pick up a half-written temporary, so its name may not
    // end that way.
    EXPECT_EQ(name.substr(name.size() - 5) == ".prom", false) << name;
    EXPECT_EQ(name.front(), '.') << name;
  }
}

TEST(WriteMetrics, AFailedWriteLeavesTheOldFileAndNoTemporary) {
  // A fresh directory for each failing step, so that nothing left by one can hide or imitate a
  // fault in the next.
  for (const platform::Op failing :
       {platform::Op::write, platform::Op::flush, platform::Op::name}) {
    TempDir dir;
    const std::string path = dir / "quotamov.prom";
    write_file(path, "old\n");
    // Only the chosen operation fails; the others really run. When the rename fails, the temporary
    // is already there and write_metrics has to remove it.
    platform::set_fault_hook(
        [&](platform::Op op, const std::string&) { return op == failing ? ENOSPC : 0; });
    const platform::Error e = transfer::write_metrics(path, sample(), "/in/");
    platform::set_fault_hook({});
    EXPECT_EQ(e, ENOSPC) << platform::op_name(failing);
    EXPECT_EQ(read_file(path), "old\n");
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"quotamov.prom"});
  }
}

#ifndef _WIN32
// The collector runs as a user of its own: the file is readable as any new
// file is under the umask, not private as a temporary file often is.
TEST(WriteMetrics, TheFileHasTheModeOfAnyNewFile) {
  TempDir dir;
  const std::string path = dir / "quotamov.prom";
  // The umask is fixed so that the result is known: 0666 without 022 is 0644. It belongs to the
  // whole process and is put back before any assertion can return.
  const mode_t umask_before = ::umask(022);
  const platform::Error e = transfer::write_metrics(path, sample(), "/in/");
  ::umask(umask_before);
  ASSERT_EQ(e, 0);
  struct stat info;
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}
#endif

// The parent directory is not created on the way; the caller gets the system's error.
TEST(WriteMetrics, ADirectoryThatIsNotThereIsAnError) {
  TempDir dir;
  EXPECT_EQ(transfer::write_metrics(dir / "missing/quotamov.prom", sample(), "/in/"), ENOENT);
}

}  // namespace
