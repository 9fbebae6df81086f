// When a batch of copies is full: by its bundles, its bytes, or the time
// since its first copy, whichever comes first.
#include "transfer/engine/batch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace {

using transfer::Batch;
using namespace std::chrono_literals;

// Only the size is set; the other fields keep their defaults.
transfer::BatchCopy copy_of(std::uint64_t size) {
  transfer::BatchCopy copy;
  copy.copied.size = size;
  return copy;
}

TEST(BatchTest, IsFullAtTheFirstOfItsBounds) {
  const Batch::Clock::time_point start{};
  struct Case {
    const char* what;
    std::size_t copies;
    std::uint64_t size;
    Batch::Clock::duration after;
    bool full;
  };
  const Case cases[] = {
      {"empty, however late", 0, 0, 1h, false},
      {"one small copy, at once", 1, 10, 0s, false},
      {"one bundle short of the count", transfer::kBatchBundles - 1, 10, 0s, false},
      {"the count", transfer::kBatchBundles, 10, 0s, true},
      {"the bytes in one copy", 1, transfer::kBatchBytes, 0s, true},
      {"just before the time", 1, 10, transfer::kBatchTime - 1ms, false},
      {"the time since the first copy", 1, 10, transfer::kBatchTime, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Batch batch;
    // Every copy is added at the same start, so c.after is the age of the first one when full() is
    // asked. A case with no copies adds nothing, and the batch has no first copy to count from: an
    // hour later it is still not full.
    for (std::size_t i = 0; i < c.copies; ++i) batch.add(copy_of(c.size), start);
    EXPECT_EQ(batch.full(start + c.after), c.full);
  }
}

TEST(BatchTest, TimeCountsFromTheFirstCopyOfEachBatch) {
  const Batch::Clock::time_point start{};
  Batch batch;
  batch.add(copy_of(10), start);
  batch.add(copy_of(10), start + transfer::kBatchTime / 2);
  // The second copy is only half the bound old here, so this holds only if adding it did not
  // restart the time.
  EXPECT_TRUE(batch.full(start + transfer::kBatchTime));
  batch.clear();
  // Far past the first batch's start: had clear() kept that start, the new batch would be full at
  // once.
  const auto later = start + 10 * transfer::kBatchTime;
  batch.add(copy_of(10), later);
  EXPECT_FALSE(batch.full(later + transfer::kBatchTime / 2));
}

}  // namespace
