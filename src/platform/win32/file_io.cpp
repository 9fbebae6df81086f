// The file-system door on Windows: UTF-8 paths inside the program, UTF-16 at
// the wide-character API, Win32 error codes turned into errno values here so
// that messages read as on Linux.
#include "platform/file_io.h"

#include <windows.h>

#include <array>
#include <cerrno>
#include <cwctype>
#include <mutex>
#include <utility>

#include "platform/fault_hook.h"
#include "platform/path.h"
#include "platform/signals.h"
#include "platform/win32/text.h"

namespace platform {
namespace {

constexpr DWORD kCopyChunk = 1 << 16;
constexpr int kTemporaryAttempts = 100;
constexpr DWORD kLockRetryMs = 100;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Attributes that keep a file out of a search: only what the PC calls an
// ordinary file (attribute 0, read-only and archived included) is found.
constexpr DWORD kNotOrdinary = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                               FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                               FILE_ATTRIBUTE_DEVICE;

HANDLE handle_of(const File& file) {
  return reinterpret_cast<HANDLE>(file.native());
}
File::Native native_of(HANDLE handle) {
  return reinterpret_cast<File::Native>(handle);
}

std::string or_current(const std::string& path) {
  return path.empty() ? "." : path;
}

Error last_error() {
  return errno_of_win32(GetLastError());
}

// A wide path, or the error that it cannot be one.
Error widen_path(const std::string& path, std::wstring* wide) {
  return widen(path, wide) ? 0 : EILSEQ;
}

std::int64_t unix_ns(const FILETIME& time) {
  // 100 ns steps since 1601.
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  constexpr std::uint64_t kUnixEpoch = 116444736000000000ULL;
  return (static_cast<std::int64_t>(ticks) - static_cast<std::int64_t>(kUnixEpoch)) * 100;
}

// Which volume a path is on, as its root ("C:\", "\\server\share\").
Error volume_root(const std::string& path, std::wstring* root) {
  std::wstring wide;
  if (Error e = widen_path(or_current(path), &wide)) return e;
  std::array<wchar_t, MAX_PATH + 1> buffer{};
  if (!GetVolumePathNameW(wide.c_str(), buffer.data(), static_cast<DWORD>(buffer.size())))
    return last_error();
  *root = buffer.data();
  for (wchar_t& c : *root) c = static_cast<wchar_t>(std::towlower(c));
  if (root->empty() || root->back() != L'\\') root->push_back(L'\\');
  return 0;
}

// The volume as a number for Status::device: not the volume serial number,
// which Wine makes up alike for every drive.
std::uint64_t volume_number(const std::string& path) {
  std::wstring root;
  if (volume_root(path, &root) != 0) return 0;
  std::uint64_t hash = 1469598103934665603ULL;  // FNV-1a
  for (wchar_t c : root) hash = (hash ^ static_cast<std::uint64_t>(c)) * 1099511628211ULL;
  return hash;
}

Status status_of(const BY_HANDLE_FILE_INFORMATION& info, const std::string& path) {
  Status status;
  const DWORD attributes = info.dwFileAttributes;
  status.kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? EntryKind::other
                : (attributes & FILE_ATTRIBUTE_DIRECTORY)   ? EntryKind::directory
                : (attributes & FILE_ATTRIBUTE_DEVICE)      ? EntryKind::other
                                                            : EntryKind::regular;
  status.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  status.modified_ns = unix_ns(info.ftLastWriteTime);
  status.changed_ns = status.modified_ns;  // all one can tell of a file held unshared
  status.device = volume_number(path);
  status.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  status.links = info.nNumberOfLinks;
  return status;
}

// The change time is only in the file's basic information, not in what
// GetFileInformationByHandle gives (creation, access, write).
void add_change_time(HANDLE handle, Status* status) {
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) return;
  FILETIME change;
  change.dwLowDateTime = static_cast<DWORD>(basic.ChangeTime.QuadPart & 0xFFFFFFFF);
  change.dwHighDateTime =
      static_cast<DWORD>(static_cast<std::uint64_t>(basic.ChangeTime.QuadPart) >> 32);
  status->changed_ns = unix_ns(change);
}

Error open_path(const std::string& path, DWORD access, DWORD share, DWORD disposition, DWORD flags,
                HANDLE* handle) {
  std::wstring wide;
  if (Error e = widen_path(path, &wide)) return e;
  *handle = CreateFileW(wide.c_str(), access, share, nullptr, disposition, flags, nullptr);
  return *handle == INVALID_HANDLE_VALUE ? last_error() : 0;
}

Error open_as_file(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                   DWORD flags, File* file, const std::string& named_temporary = {}) {
  if (Error e = check_fault(Op::open, path)) return e;
  HANDLE handle;
  if (Error e = open_path(path, access, share, disposition, flags, &handle)) return e;
  // A console or a printer is no file of ours; NUL is, as /dev/null is on Linux.
  *file = File(native_of(handle), path, named_temporary);
  return 0;
}

// The temporary is deleted by the system when its handle closes, until it is
// about to be named: a run that ends mid-copy (Ctrl-C, a crash) leaves nothing.
bool set_delete_on_close(HANDLE handle, bool deleted) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = deleted ? TRUE : FALSE;
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                    sizeof disposition) != 0;
}

bool set_attributes(HANDLE handle, DWORD attributes) {
  FILE_BASIC_INFO basic{};  // zero times: left as they are
  basic.FileAttributes = attributes;
  return SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) != 0;
}

Error delete_path(const std::string& path) {
  std::wstring wide;
  if (Error e = widen_path(path, &wide)) return e;
  if (DeleteFileW(wide.c_str())) return 0;
  const DWORD error = GetLastError();
  // A read-only file goes as on Linux, where only the directory's
  // permissions count.
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (error != ERROR_ACCESS_DENIED || attributes == INVALID_FILE_ATTRIBUTES ||
      !(attributes & FILE_ATTRIBUTE_READONLY))
    return errno_of_win32(error);
  SetFileAttributesW(wide.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  if (DeleteFileW(wide.c_str())) return 0;
  const Error e = last_error();
  SetFileAttributesW(wide.c_str(), attributes);
  return e;
}

Error move_path(const std::string& from, const std::string& to) {
  std::wstring wide_from, wide_to;
  if (Error e = widen_path(from, &wide_from)) return e;
  if (Error e = widen_path(to, &wide_to)) return e;
  // Without MOVEFILE_REPLACE_EXISTING: an existing name is refused, and
  // without MOVEFILE_COPY_ALLOWED another volume is refused (EXDEV).
  return MoveFileExW(wide_from.c_str(), wide_to.c_str(), 0) ? 0 : last_error();
}

// The locks of lock_directory, each held by a lock file's handle for as
// long as the directory is open.
struct DirectoryLock {
  File::Native directory;
  HANDLE lock;
};

std::mutex& locks_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<DirectoryLock>& locks() {
  static std::vector<DirectoryLock> held;
  return held;
}

void release_lock(File::Native directory) {
  std::lock_guard<std::mutex> guard(locks_mutex());
  auto& held = locks();
  for (auto it = held.begin(); it != held.end(); ++it)
    if (it->directory == directory) {
      CloseHandle(it->lock);
      held.erase(it);
      return;
    }
}

}  // namespace

int File::close_native(Native native) {
  release_lock(native);
  return CloseHandle(reinterpret_cast<HANDLE>(native)) ? 0 : last_error();
}

Error open_directory(const std::string& path, File* dir) {
  if (Error e = check_fault(Op::open, path)) return e;
  HANDLE handle;
  // Attributes only: a directory we may write but not list can still be
  // named relative to, and others may do anything with it meanwhile.
  if (Error e = open_path(or_current(path), FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS, &handle))
    return e;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info) ||
      !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(handle);
    return ENOTDIR;
  }
  *dir = File(native_of(handle), path);
  return 0;
}

Error lock_directory(const File& dir, bool wait) {
  if (Error e = check_fault(Op::lock, dir.path())) return e;
  // A directory handle cannot be locked, and one opened without sharing
  // would shut out the mailer's own searches. The lock is a hidden file in
  // it, opened without sharing, which the system deletes when it is closed
  // or the process ends.
  const std::string path = join(dir.path(), "QUOTAMOV.LCK");
  for (;;) {
    HANDLE lock;
    const Error e = open_path(path, GENERIC_READ | GENERIC_WRITE | DELETE, 0, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, &lock);
    if (e == 0) {
      std::lock_guard<std::mutex> guard(locks_mutex());
      locks().push_back({dir.native(), lock});
      return 0;
    }
    const DWORD error = GetLastError();
    const bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
                      error == ERROR_ACCESS_DENIED;  // a lock file being deleted
    if (!held) return e;
    if (!wait) return EWOULDBLOCK;
    if (stop_requested()) return EINTR;
    Sleep(kLockRetryMs);
  }
}

Error list_files(const File& dir, const std::function<bool(std::string_view)>& wanted,
                 std::vector<std::string>* names) {
  names->clear();
  if (Error e = check_fault(Op::list, dir.path())) return e;
  std::wstring pattern;
  if (Error e = widen_path(join(or_current(dir.path()), "*"), &pattern)) return e;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES ? 0
                                                                         : errno_of_win32(error);
  }
  do {
    if (found.dwFileAttributes & kNotOrdinary) continue;
    std::string name;
    if (!narrow(found.cFileName, &name)) continue;  // not a name the program can write
    if (!wanted(name)) continue;
    names->push_back(std::move(name));
  } while (FindNextFileW(search, &found));
  const DWORD error = GetLastError();
  FindClose(search);
  return error == ERROR_NO_MORE_FILES ? 0 : errno_of_win32(error);
}

Error entry_status(const File& dir, const std::string& name, Status* status) {
  *status = Status{};
  const std::string path = join(dir.path(), name);
  if (Error e = check_fault(Op::status, path)) return e;
  HANDLE handle;
  // The entry itself, never what a link points to.
  const Error e = open_path(path, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, &handle);
  if (e == ENOENT) return 0;
  if (e != 0) {
    // Held open without sharing (a mailer writing it): the entry is there.
    if (GetLastError() != ERROR_SHARING_VIOLATION) return e;
    std::wstring wide;
    widen_path(path, &wide);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) return last_error();
    BY_HANDLE_FILE_INFORMATION info{};
    info.dwFileAttributes = data.dwFileAttributes;
    info.nFileSizeHigh = data.nFileSizeHigh;
    info.nFileSizeLow = data.nFileSizeLow;
    info.ftLastWriteTime = data.ftLastWriteTime;
    *status = status_of(info, path);
    return 0;
  }
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = GetFileInformationByHandle(handle, &info);
  const Error failed = ok ? 0 : last_error();
  if (ok) {
    *status = status_of(info, path);
    add_change_time(handle, status);
  }
  CloseHandle(handle);
  return failed;
}

Error flush_directory(const File& dir, const File*) {
  // A directory's entries are not flushed by handle here: that needs write
  // access to the directory, which a drop box does not give, and the file
  // system logs its own metadata. Named and removed entries are as durable as
  // the flushed files they name.
  return check_fault(Op::flush, dir.path());
}

Error space_of(const std::string& path, Space* space) {
  *space = Space{};
  if (Error e = check_fault(Op::space, path)) return e;
  std::wstring wide;
  if (Error e = widen_path(or_current(path), &wide)) return e;
  ULARGE_INTEGER available, total, free;
  if (!GetDiskFreeSpaceExW(wide.c_str(), &available, &total, &free)) return last_error();
  *space = Space{available.QuadPart, total.QuadPart};
  return 0;
}

Error same_filesystem(const std::string& a, const std::string& b, bool* same) {
  *same = false;
  std::wstring first, second;
  if (Error e = check_fault(Op::status, a)) return e;
  if (Error e = volume_root(a, &first)) return e;
  if (Error e = check_fault(Op::status, b)) return e;
  if (Error e = volume_root(b, &second)) return e;
  *same = first == second;
  return 0;
}

Error check_directory_writable(const std::string& directory) {
  if (Error e = check_fault(Op::status, directory)) return e;
  std::wstring wide;
  if (Error e = widen_path(or_current(directory), &wide)) return e;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return last_error();
  // The read-only attribute of a directory does not keep files out of it.
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : ENOTDIR;
}

Error check_file_writable(const std::string& path) {
  if (Error e = check_fault(Op::status, path)) return e;
  std::wstring wide;
  if (Error e = widen_path(or_current(path), &wide)) return e;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return last_error();
  return (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? EACCES : 0;
}

Error create_probe(const std::string& path) {
  File probe;
  if (Error e =
          open_as_file(path, GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT, &probe))
    return e;
  if (Error e = probe.close()) return e;
  // A probe that cannot be deleted stays behind; the directory took a file.
  if (check_fault(Op::remove, path) == 0) (void)delete_path(path);
  return 0;
}

Error open_bundle(const File& dir, const std::string& name, File* file) {
  // No writer may share it: a file a mailer is still writing is refused with
  // a sharing violation (EAGAIN) and stays for the next run. Never through a
  // link. It may be deleted while open, once copied.
  return open_as_file(join(dir.path(), name), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN,
                      file);
}

Error open_log(const std::string& path, bool create, File* log) {
  // Append access only: each write lands at the end, whole, whoever else
  // appends. Written in binary, so a line's CR LF is written as it is.
  return open_as_file(path, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll,
                      create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, log);
}

Error create_temporary(const File& dir, File* temp) {
  // A hidden file, which no bundle search finds.
  static unsigned counter = 0;
  Error e = EEXIST;
  for (int attempt = 0; attempt < kTemporaryAttempts && e == EEXIST; ++attempt) {
    const std::string path = join(dir.path(), ".quotamov-" + std::to_string(GetCurrentProcessId()) +
                                                  "-" + std::to_string(++counter) + ".tmp");
    e = open_as_file(path, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, CREATE_NEW,
                     FILE_ATTRIBUTE_HIDDEN, temp, path);
  }
  if (e == 0) set_delete_on_close(handle_of(*temp), true);
  return e;
}

Error name_temporary(File& temp, const File& dir, const std::string& name) {
  const std::string to = join(dir.path(), name);
  if (Error e = check_fault(Op::name, to)) return e;
  HANDLE handle = handle_of(temp);
  if (!set_delete_on_close(handle, false)) return last_error();
  // The bundle must be found by the unpacker: it is hidden no more.
  if (!set_attributes(handle, FILE_ATTRIBUTE_NORMAL)) {
    const Error e = last_error();
    set_delete_on_close(handle, true);
    return e;
  }
  if (Error e = move_path(temp.named_temporary(), to)) {
    set_attributes(handle, FILE_ATTRIBUTE_HIDDEN);
    set_delete_on_close(handle, true);
    return e;
  }
  temp.forget_named_temporary();
  return 0;
}

Error file_status(const File& file, Status* status) {
  *status = Status{};
  if (Error e = check_fault(Op::status, file.path())) return e;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle_of(file), &info)) {
    // NUL and the console have no file information: a device.
    const DWORD type = GetFileType(handle_of(file));
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
      status->kind = EntryKind::other;
      return 0;
    }
    return last_error();
  }
  if (GetFileType(handle_of(file)) != FILE_TYPE_DISK)
    info.dwFileAttributes |= FILE_ATTRIBUTE_DEVICE;
  *status = status_of(info, file.path());
  add_change_time(handle_of(file), status);
  return 0;
}

Error read_file(const File& file, void* buffer, std::size_t size, std::size_t* got) {
  *got = 0;
  if (Error e = check_fault(Op::read, file.path())) return e;
  DWORD n = 0;
  const DWORD ask = size > kCopyChunk ? kCopyChunk : static_cast<DWORD>(size);
  if (!ReadFile(handle_of(file), buffer, ask, &n, nullptr)) {
    if (GetLastError() == ERROR_BROKEN_PIPE) return 0;  // the end of a pipe
    return last_error();
  }
  *got = n;
  return 0;
}

Error write_file(const File& file, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    if (Error e = check_fault(Op::write, file.path())) return e;
    const DWORD ask = size > kCopyChunk ? kCopyChunk : static_cast<DWORD>(size);
    DWORD n = 0;
    if (!WriteFile(handle_of(file), bytes, ask, &n, nullptr)) return last_error();
    if (n == 0) return ENOSPC;  // a write that takes nothing: the disk is full
    bytes += n;
    size -= n;
  }
  return 0;
}

Error copy_data(const File& from, const File& to, std::uint64_t* copied) {
  *copied = 0;
  std::vector<char> buffer(kCopyChunk);
  for (;;) {
    if (stop_requested()) return EINTR;
    std::size_t got = 0;
    if (Error e = read_file(from, buffer.data(), buffer.size(), &got)) return e;
    if (got == 0) return 0;  // the end of the source
    if (Error e = write_file(to, buffer.data(), got)) return e;
    *copied += got;
  }
}

Error start_writeback(const File& file) {
  // The system has no early start of its own; flush_file does the work.
  return check_fault(Op::writeback, file.path());
}

Error flush_file(const File& file) {
  if (Error e = check_fault(Op::flush, file.path())) return e;
  return FlushFileBuffers(handle_of(file)) ? 0 : last_error();
}

Error flush_filesystem(const File& file_on_it) {
  // Flushing a whole volume needs an administrator: the file itself is
  // flushed, which is all the program wrote through it.
  if (Error e = check_fault(Op::flush, file_on_it.path())) return e;
  return FlushFileBuffers(handle_of(file_on_it)) ? 0 : last_error();
}

Error rename_entry(const File& from_dir, const std::string& from, const File& to_dir,
                   const std::string& to) {
  const std::string target = join(to_dir.path(), to);
  if (Error e = check_fault(Op::name, target)) return e;
  return move_path(join(from_dir.path(), from), target);
}

Error remove_entry(const File& dir, const std::string& name) {
  const std::string path = join(dir.path(), name);
  if (Error e = check_fault(Op::remove, path)) return e;
  return delete_path(path);
}

void discard_temporary(File& temp) {
  const std::string named = temp.named_temporary();
  (void)temp.close();  // deletes it, unless naming had begun
  if (!named.empty() && check_fault(Op::remove, named) == 0) (void)delete_path(named);
  temp.forget_named_temporary();
}

// Files other programs watch.

Error replace_file(const std::string& path, std::string_view data) {
  const std::size_t slash = path.find_last_of("\\/:");
  const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  static unsigned counter = 0;
  File temp;
  std::string temp_path;
  Error e = EEXIST;
  for (int attempt = 0; attempt < kTemporaryAttempts && e == EEXIST; ++attempt) {
    temp_path = directory + "." + name + "." + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(++counter) + ".tmp";
    e = open_as_file(temp_path, GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, &temp);
  }
  if (e != 0) return e;
  e = write_file(temp, data.data(), data.size());
  if (e == 0) e = flush_file(temp);
  if (e == 0) e = temp.close();
  if (e == 0) e = check_fault(Op::name, path);
  if (e == 0) {
    std::wstring wide_from, wide_to;
    e = widen_path(temp_path, &wide_from);
    if (e == 0) e = widen_path(path, &wide_to);
    if (e == 0 && !MoveFileExW(wide_from.c_str(), wide_to.c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      e = last_error();
  }
  if (e != 0) {
    (void)temp.close();
    if (check_fault(Op::remove, temp_path) == 0) (void)delete_path(temp_path);
  }
  return e;
}

Error touch_file(const std::string& path) {
  File flag;
  if (Error e = open_as_file(path, FILE_WRITE_ATTRIBUTES, kShareAll, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, &flag))
    return e;
  if (Error e = check_fault(Op::write, path)) return e;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  if (!SetFileTime(handle_of(flag), nullptr, nullptr, &now)) return last_error();
  return flag.close();
}

// Each file on its own: flushing a whole volume needs an administrator.
Error flush_files(const std::vector<const File*>& files) {
  for (const File* file : files)
    if (Error e = check_fault(Op::flush, file->path())) return e;
  for (const File* file : files)
    if (!FlushFileBuffers(handle_of(*file))) return last_error();
  return 0;
}

// The times only: owners and modes are not the program's to keep here. A
// handle that may not set them leaves the copy's own, which is no failure.
Error copy_attributes(const File& from, const File& to) {
  if (Error e = check_fault(Op::attributes, to.path())) return e;
  FILETIME created, accessed, written;
  if (GetFileTime(handle_of(from), &created, &accessed, &written))
    (void)SetFileTime(handle_of(to), nullptr, &accessed, &written);
  return 0;
}

// A temporary here is deleted when its handle closes, even by a crash: none
// is ever left over.
Error remove_leftovers(const File& dir, std::vector<Leftover>* removed) {
  removed->clear();
  return check_fault(Op::list, dir.path());
}

Error find_leftovers(const File& dir, std::vector<Leftover>* found) {
  found->clear();
  return check_fault(Op::list, dir.path());
}

Obstacle obstacle_at(const std::string& path) {
  std::wstring wide;
  if (widen_path(path, &wide) != 0) return Obstacle::none;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Obstacle::none;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return Obstacle::link;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Obstacle::directory;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return Obstacle::special;
  return Obstacle::none;
}

}  // namespace platform
