// Windows has no fork: a test that needs a process of its own (to crash it
// and look at what it left) starts this test program again with the name of
// a registered entry and its arguments, and the entry runs in place of the
// tests.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace testing_support {

using ChildBody = std::function<int(const std::vector<std::string>& args)>;

// Registers `body` under `name`; for a static object of a test file.
class ChildEntry {
 public:
  ChildEntry(const char* name, ChildBody body);
};

// Runs the entry `name` with `args` in a new process of this program, with
// `cwd` as its current directory and standard input, output and error on
// NUL; gives its exit code. A child still running after `seconds` is ended,
// and the test fails.
int run_child(const std::string& name, const std::vector<std::string>& args, const std::string& cwd,
              int seconds = 120);

// For main: runs the entry the command line names and gives its exit code,
// or -1 when the command line names none (the tests are to run).
int run_child_if_asked();

}  // namespace testing_support
