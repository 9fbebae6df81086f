// The host's own helpers of test_support.h that the Windows tests use, on the
// Windows API and the standard library (the rest are in
// test_support_common.cpp); the ones that mount, fork or change users are
// Linux's alone.
#include "test_support.h"

#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "win32/wide_text.h"

namespace testing_support {

// Gives the tests scratch directories, whole-file reads and writes, a scoped working directory,
// file identities and a way to run quotamov.exe and capture what it prints. Path text is mostly
// taken as UTF-8 and widened by native or wide_text before it reaches the system. Set-up that
// fails generally throws, while clean-up ignores errors or, for the working directory, aborts. The
// name counter and the stack of earlier directories are shared and unlocked, so those helpers
// belong on one thread.
TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path().string()) {}

// The process id keeps test programs running side by side apart, and the counter separates
// directories within one: process 4120 tries quotamov-test-4120-1, then -2. create_directory
// returns false for a name that already exists, which moves on to the next number; other errors
// throw from it at once.
TempDir::TempDir(const std::string& parent) {
  static unsigned counter = 0;
  const std::filesystem::path base(parent);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate =
        base / ("quotamov-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(++counter));
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate.string();
      return;
    }
  }
  throw std::runtime_error("cannot make a scratch directory");
}

// Errors are dropped because a destructor must not throw; a file still held open may leave the
// directory behind.
TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

namespace {

std::string second_drive() {
  const char* drive = std::getenv("QUOTAMOV_SECOND_DRIVE");
  std::error_code ignored;
  // Null is tested first, as no path can be made from it; a name that is not a directory counts as
  // no drive.
  return drive == nullptr || !std::filesystem::is_directory(drive, ignored) ? "" : drive;
}

}  // namespace

// Nothing is mounted: the size or options asked for are ignored and the second drive is used as it
// is. Without one, dir_ is still a usable directory, and error_ tells the caller why the mount is
// not real.
TmpfsMount::TmpfsMount(const std::string&)
    : dir_(second_drive().empty() ? std::filesystem::temp_directory_path().string()
                                  : second_drive()) {
  if (second_drive().empty()) error_ = "QUOTAMOV_SECOND_DRIVE names no second drive here";
}

TmpfsMount::~TmpfsMount() = default;

// Returning false tells the caller that the options were not changed.
bool TmpfsMount::remount(const std::string&) {
  return false;
}

namespace {

// Paths are UTF-8, which the narrow file streams would take as the ANSI
// code page.
std::filesystem::path native(const std::string& path) {
  // The char8_t string marks the bytes as UTF-8, so path converts them to UTF-16 without the ANSI
  // code page.
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

}  // namespace

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(native(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed opening is caught here too, since writing to such a stream leaves it failed.
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened gives an empty string, the same as an empty file, so callers who
// care must check exists.
std::string read_file(const std::string& path) {
  std::ifstream in(native(path), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The directories to go back to, innermost last; previous_ is its depth.
namespace {
std::vector<std::filesystem::path>& previous_dirs() {
  static std::vector<std::filesystem::path> dirs;
  return dirs;
}
}  // namespace

// previous_ is the depth before the push, and so the index of this object's own entry: the first
// object gets 0, one nested in it gets 1.
ScopedCurrentDir::ScopedCurrentDir(const std::string& path)
    : previous_(static_cast<int>(previous_dirs().size())) {
  previous_dirs().push_back(std::filesystem::current_path());
  std::error_code error;
  std::filesystem::current_path(native(path), error);
  if (error) throw std::runtime_error("cannot change into " + path);
}

ScopedCurrentDir::~ScopedCurrentDir() {
  std::error_code error;
  std::filesystem::current_path(previous_dirs()[static_cast<std::size_t>(previous_)], error);
  if (error) std::abort();  // later tests would write in the wrong place
  // Drops this object's entry and anything above it. With previous_ at 1 the stack shrinks to one
  // entry, the outer object's.
  previous_dirs().resize(static_cast<std::size_t>(previous_));
}

std::uint64_t file_identity(const std::string& path) {
  // Asking for attributes alone and sharing everything lets this work while others hold the file.
  // Backup semantics are needed to open a directory, and the reparse flag identifies a link
  // itself, not its target.
  HANDLE handle =
      CreateFileW(wide_text(path).c_str(), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  // Zero stands for an identity that could not be read.
  if (handle == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  // The cast comes before the shift because a 32-bit value cannot be shifted by 32. High 1 and low
  // 2 give 4294967298.
  return known ? (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow : 0;
}

// Turns "a\nb\n" into "a\r\nb\r\n". The input must have bare newlines, as an existing \r\n would
// become \r\r\n.
std::string host_lines(const std::string& text) {
  std::string lines;
  for (char c : text) {
    if (c == '\n') lines.push_back('\r');
    lines.push_back(c);
  }
  return lines;
}

// An error while looking counts as not there.
bool exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(native(path), ignored);
}

namespace {

// The program beside the tests' directory, as the build puts it.
std::wstring program_path() {
  // The size is passed in characters, not bytes, hence the division.
  wchar_t self[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(nullptr, self, sizeof self / sizeof self[0]);
  return (std::filesystem::path(std::wstring(self, length)).parent_path().parent_path() /
          L"quotamov.exe")
      .wstring();
}

// This process's environment with `added` (NAME=value) put in front.
std::wstring environment_with(const std::vector<std::string>& added) {
  // The block is a run of strings, each ended by a null, with one more null to close it.
  std::wstring block;
  for (const std::string& entry : added) block += wide_text(entry) + L'\0';
  wchar_t* own = GetEnvironmentStringsW();
  // Each step passes one string and its null; the empty string marks the end.
  for (const wchar_t* entry = own; *entry != L'\0'; entry += wcslen(entry) + 1)
    block += std::wstring(entry) + L'\0';
  FreeEnvironmentStringsW(own);
  return block + L'\0';
}

// Reading stops when every write end of the pipe is closed, so the caller must close its own
// first.
std::string read_all(HANDLE pipe) {
  std::string bytes;
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) bytes.append(buffer, n);
  return bytes;
}

}  // namespace

ProgramResult run_quotamov(const std::vector<std::string>& args, const std::string& cwd,
                           const std::vector<std::string>& env,
                           const std::function<void()>& in_child) {
  // Refused openly, so that a test relying on in_child does not run without it.
  if (in_child) throw std::logic_error("no code runs in a Windows child before the program");
  const std::wstring program = program_path();
  std::wstring line;
  append_argument(&line, program);
  for (const std::string& arg : args) append_argument(&line, wide_text(arg));
  // Not const, as CreateProcessW takes writable pointers for the environment and the command line.
  std::wstring environment = environment_with(env);

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out_read, out_write, err_read, err_write;
  CreatePipe(&out_read, &out_write, &inherit, 0);
  CreatePipe(&err_read, &err_write, &inherit, 0);
  // The pipes are created inheritable for the write ends; the read ends are taken out again, as
  // the child has no use for them.
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  // Standard input is NUL, so a program that reads it gets end of file at once and does not wait.
  HANDLE null = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  PROCESS_INFORMATION process{};
  const bool started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                      CREATE_UNICODE_ENVIRONMENT, environment.data(),
                                      wide_text(cwd).c_str(), &startup, &process);
  // The child has its own copies of the write ends. If these stayed open, read_all would never see
  // the end of the output.
  CloseHandle(out_write);
  CloseHandle(err_write);
  CloseHandle(null);
  ProgramResult result;
  if (started) {
    CloseHandle(process.hThread);
    // Standard error on a thread of its own: a full pipe must not stop the
    // program while this one waits on the other.
    std::thread errors([&] { result.err = read_all(err_read); });
    result.out = read_all(out_read);
    errors.join();
    // Waiting comes after both pipes are drained, as a child blocked on a full pipe would never
    // exit.
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    result.exit_code = static_cast<int>(code);
    CloseHandle(process.hProcess);
  }
  CloseHandle(out_read);
  CloseHandle(err_read);
  // Thrown only now, so that the pipe handles are closed on this path too.
  if (!started) throw std::runtime_error("cannot start quotamov.exe");
  return result;
}

}  // namespace testing_support
