// A skipped test's reason, kept where the report at the end of a ctest run
// finds it: ctest shows a skipped test's output to nobody. Each skipped test
// writes one file, named after it, into the directory the build made for the
// notes; outside such a run (the directory is missing) nothing is written.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

class SkipNotes : public testing::EmptyTestEventListener {
  // gtest holds its lock while it reports a result: the test's name is asked
  // for only when the test has ended.
  void OnTestPartResult(const testing::TestPartResult& result) override {
    if (result.skipped()) reason_ = result.message();
  }

  void OnTestEnd(const testing::TestInfo& test) override {
    if (!test.result()->Skipped()) return;
    const std::string name = std::string(test.test_suite_name()) + "." + test.name();
    std::string file_name = name;
    for (char& c : file_name)
      if (c == '/') c = '_';
    std::ofstream note(std::string(QUOTAMOV_SKIP_NOTES) + "/" + file_name);
    if (note) note << name << ": " << (reason_.empty() ? "no reason given" : reason_) << "\n";
    reason_.clear();
  }

  std::string reason_;
};

// Registered before main: the tests' main is gtest's own.
const bool registered = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new SkipNotes);
  return true;
}();

}  // namespace
