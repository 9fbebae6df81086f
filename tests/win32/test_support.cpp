// The host's own helpers of test_support.h that the Windows tests use, on the
// Windows API and the standard library (the rest are in
// test_support_common.cpp); the ones that mount, fork or change users are
// Linux's alone.
#include "test_support.h"

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace testing_support {

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path().string()) {}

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

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

namespace {

std::string second_drive() {
  const char* drive = std::getenv("QUOTAMOV_SECOND_DRIVE");
  std::error_code ignored;
  return drive == nullptr || !std::filesystem::is_directory(drive, ignored) ? "" : drive;
}

}  // namespace

TmpfsMount::TmpfsMount(const std::string&)
    : dir_(second_drive().empty() ? std::filesystem::temp_directory_path().string()
                                  : second_drive()) {
  if (second_drive().empty()) error_ = "QUOTAMOV_SECOND_DRIVE names no second drive here";
}

TmpfsMount::~TmpfsMount() = default;

bool TmpfsMount::remount(const std::string&) {
  return false;
}

namespace {

// Paths are UTF-8, which the narrow file streams would take as the ANSI
// code page.
std::filesystem::path native(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

}  // namespace

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(native(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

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
  previous_dirs().resize(static_cast<std::size_t>(previous_));
}

bool exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(native(path), ignored);
}

}  // namespace testing_support
