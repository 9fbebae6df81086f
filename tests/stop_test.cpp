// A stop asked at a chosen moment of a run (as SIGTERM would ask it): the
// copy under way ends before its next chunk, what is batched but not named
// is dropped with its sources kept, and nothing further is touched.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "platform/fault_hook.h"
#include "platform/signals.h"
#include "test_support.h"
#include "transfer/activity_log.h"
#include "transfer/mover.h"

namespace {

using testing_support::exists;
using testing_support::list_dir;
using testing_support::pattern_bytes;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

using Names = std::vector<std::string>;

struct StopCase {
  const char* what;
  platform::Op op;   // the stop is asked at this call
  const char* name;  // on this bundle in the inbound
  int nth;
  // Copying threads. With several, the run's own thread may still open the
  // next bundle while the stop is noticed; no bundle after the one stopped
  // at is read.
  unsigned workers = 1;
};

void PrintTo(const StopCase& c, std::ostream* out) {
  *out << c.what;
}

// Found in this order; the second takes several chunks of the copy.
const Names kBundles{"00000001.su0", "00000002.mo0", "00000003.tu0"};

class StopTest : public ::testing::TestWithParam<StopCase> {
 protected:
  TempDir work_, in_, out_;
};

TEST_P(StopTest, DropsWhatIsNotNamedAndKeepsEverySource) {
  const StopCase& c = GetParam();
  std::vector<std::string> bytes;
  for (std::size_t i = 0; i < kBundles.size(); ++i) {
    bytes.push_back(pattern_bytes(i == 1 ? (5 << 20) + 3 : 2000, static_cast<unsigned>(i)));
    write_file(in_ / kBundles[i], bytes.back());
  }
  // What the run touched of the inbound once the stop was asked.
  const std::string touched = work_ / "touched";
  const std::string in = in_.path() + "/", out = out_.path();

  const int code = testing_support::run_program_in_child(
      {in_.path(), out_.path(), "40000000"}, work_.path(), [&] {
        platform::catch_stop_signals();
        transfer::set_copy_workers(c.workers);
        platform::set_pretence_hook([=](const std::string& path) {
          return platform::Pretence{path.starts_with(out), platform::FlushKind::none_needed, {}};
        });
        // Asked from the copying workers too.
        auto seen = std::make_shared<std::atomic<int>>(0);
        auto asked = std::make_shared<std::atomic<bool>>(false);
        platform::set_fault_hook([=](platform::Op op, const std::string& path) {
          // With several threads a copy handed on before the stop may be
          // between its check of the stop and its next chunk as the stop
          // comes: only the bundles after the one stopped at count.
          const bool counted = c.workers == 1 || path > in + c.name;
          if (*asked && counted && path.starts_with(in) &&
              ((op == platform::Op::open && c.workers == 1) || op == platform::Op::read))
            testing_support::append_file(touched,
                                         platform::op_name(op) + std::string(" ") + path + "\n");
          if (!*asked && op == c.op && path == in + c.name && ++*seen == c.nth) {
            // Asked before it counts as asked: a worker that starts a chunk
            // after this sees the stop.
            std::raise(SIGTERM);
            *asked = true;
          }
          return 0;
        });
      });

  EXPECT_EQ(code, 128 + SIGTERM);
  EXPECT_FALSE(exists(touched)) << read_file(touched);
  for (std::size_t i = 0; i < kBundles.size(); ++i)
    EXPECT_TRUE(read_file(in_ / kBundles[i]) == bytes[i]) << kBundles[i];
  EXPECT_EQ(list_dir(out_.path()), Names{});
  for (const std::string& message : testing_support::log_messages(work_ / transfer::kLogFileName))
    EXPECT_FALSE(message.starts_with("Moved file")) << message;
}

INSTANTIATE_TEST_SUITE_P(
    Moments, StopTest,
    ::testing::Values(
        // The first bundle's copy is batched, the second's is under way.
        StopCase{"mid_copy", platform::Op::read, "00000002.mo0", 2},
        // The first bundle's copy is batched; the second is looked at next.
        StopCase{"mid_batch", platform::Op::status, "00000002.mo0", 1},
        StopCase{"mid_copy_four_workers", platform::Op::read, "00000002.mo0", 2, 4},
        StopCase{"mid_batch_four_workers", platform::Op::status, "00000002.mo0", 1, 4}),
    [](const auto& tested) { return std::string(tested.param.what); });

}  // namespace
