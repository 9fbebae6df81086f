// The tests' main: a child started by run_child runs its entry instead.
#include <gtest/gtest.h>

#include "win32/child_process.h"

int main(int argc, char** argv) {
  if (const int code = testing_support::run_child_if_asked(); code >= 0) return code;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
