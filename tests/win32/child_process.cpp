/*
 * Starts this test program again as a child and, in the child, finds and runs the registered body.
 * Static ChildEntry objects fill one map before main, in parent and child alike, so a name given
 * on the command line is enough to find the body. The parent builds the line as program, flag,
 * name and arguments, and the child reads it back in that order.
 */
#include "win32/child_process.h"

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <cstdio>
#include <map>

#include "test_support.h"
#include "win32/wide_text.h"

namespace testing_support {
namespace {

constexpr wchar_t kChildFlag[] = L"--child-entry";

// The map is made at its first use, so static entries of other source files can register in
// whatever order they are constructed.
std::map<std::string, ChildBody>& entries() {
  static std::map<std::string, ChildBody> all;
  return all;
}

}  // namespace

ChildEntry::ChildEntry(const char* name, ChildBody body) {
  entries()[name] = std::move(body);
}

int run_child(const std::string& name, const std::vector<std::string>& args, const std::string& cwd,
              int seconds) {
  std::fflush(nullptr);
  wchar_t self[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(nullptr, self, sizeof self / sizeof self[0]);
  std::wstring line;
  append_argument(&line, std::wstring(self, length));
  append_argument(&line, kChildFlag);
  append_argument(&line, wide_text(name));
  for (const std::string& arg : args) append_argument(&line, wide_text(arg));

  // The NUL handle must be inheritable, and CreateProcessW told to pass handles on, for the child
  // to use it as its standard streams.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE null =
      CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = startup.hStdOutput = startup.hStdError = null;
  PROCESS_INFORMATION process{};
  const bool started = CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      wide_text(cwd).c_str(), &startup, &process);
  CloseHandle(null);
  if (!started) {
    ADD_FAILURE() << "cannot start the child " << name << ": error " << GetLastError();
    return -1;
  }
  CloseHandle(process.hThread);
  DWORD code = 0;
  if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(seconds) * 1000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 124);
    // Ending a process is not immediate: without this second wait the exit code could still read
    // as that of a running process. After it the code is 124.
    WaitForSingleObject(process.hProcess, INFINITE);
    ADD_FAILURE() << "the child " << name << " was still running after " << seconds << " s";
  }
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

int run_child_if_asked() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc < 3 || std::wstring(argv[1]) != kChildFlag) {
    LocalFree(argv);
    return -1;
  }
  const std::string name = narrow_text(argv[2]);
  std::vector<std::string> args;
  for (int i = 3; i < argc; ++i) args.push_back(narrow_text(argv[i]));
  LocalFree(argv);
  const auto entry = entries().find(name);
  // A name with no entry gives 125, not -1, which would let the child run the tests.
  if (entry == entries().end()) return 125;
  reset_screen_state();
  const int code = entry->second(args);
  std::fflush(nullptr);
  return code;
}

}  // namespace testing_support
