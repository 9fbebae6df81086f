// The file-system door on Windows: UTF-8 paths inside the program, UTF-16 at
// the wide-character API, Win32 error codes turned into errno values here so
// that messages read as on Linux. A file is known by its identity (the
// volume's serial number and the file's id, from an open handle), never by
// how its path is written.
//
// Sections, in order:
//   1. Helpers: errors, wide and long paths, status records and identity,
//      opening, deleting and renaming, the run's locks, the flushes through
//      the temporaries open now.
//   2. Directories: opening, the run's lock, listing, entries' status,
//      flushing, free space, writability.
//   3. Files: probes, bundles, copies, the log, temporaries, reading and
//      writing.
//   4. Copying and flushing a file.
//   5. Renames and removals.
//   6. Files other programs watch (touch_file; replace_file is written once,
//      in door_sequences.cpp).
//   7. Flushing many files; attributes.
//   8. What stands where a file is to be made.
//   9. Steps for the sequences written once (door_host.h).
#include "platform/file_io.h"

#include <windows.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/door_host.h"
#include "platform/fault_hook.h"
#include "platform/path.h"
#include "platform/signals.h"
#include "platform/temporary.h"
#include "platform/win32/text.h"

namespace platform {

// ---- 1. Helpers ----

namespace {

constexpr DWORD kCopyChunk = 1 << 16;
constexpr DWORD kLockRetryMs = 100;
// A lock file whose last handle is closing cannot be opened for a moment
// (access denied); a refusal that lasts longer is not another run.
constexpr int kLockClosingTries = 5;
constexpr DWORD kLockClosingMs = 20;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Paths at least this long are passed as \\?\ paths, which the system takes
// up to 32,767 characters long.
constexpr std::size_t kLongPath = MAX_PATH - 12;
// Attributes that keep a file out of a search: only what the PC calls an
// ordinary file (attribute 0, read-only and archived included) is found.
// Reparse points are told by their tag (is_link).
constexpr DWORD kNotOrdinary = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN |
                               FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DEVICE;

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

// A reparse point that names another place (a symbolic link, a junction, a
// mount point): never followed. Others (deduplicated files, cloud
// placeholders) are plain files to the program.
bool is_link(DWORD attributes, DWORD reparse_tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(reparse_tag);
}

// `path` made absolute, after `prefix` (the \\?\ or the \??\ form), with UNC
// after the prefix for a share.
Error prefixed_full_path(const std::wstring& path, const std::wstring& prefix,
                         std::wstring* prefixed) {
  const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (length == 0) return last_error();
  std::wstring full(length, L'\0');
  const DWORD written = GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
  if (written == 0 || written >= length) return ENAMETOOLONG;
  full.resize(written);
  *prefixed = full.rfind(L"\\\\", 0) == 0 ? prefix + L"UNC\\" + full.substr(2) : prefix + full;
  return 0;
}

// A name the Win32 layer would change before the file system saw it: one
// ending in a blank or a dot (both cut off), or a device's (CON, PRN, AUX,
// NUL, COM0-9, LPT0-9, CONIN$, CONOUT$, whatever follows a dot, in any case),
// which would open the device. Other programs (a Linux mailer sharing the
// directory, a Samba share) make such names.
bool changed_by_win32(std::wstring_view name) {
  if (name.empty() || name == L"." || name == L"..") return false;
  if (name.back() == L' ' || name.back() == L'.') return true;
  std::wstring base(name.substr(0, name.find(L'.')));
  while (!base.empty() && base.back() == L' ') base.pop_back();
  for (wchar_t& c : base)
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  static constexpr std::wstring_view kDevices[] = {L"CON", L"PRN",    L"AUX",
                                                   L"NUL", L"CONIN$", L"CONOUT$"};
  for (const std::wstring_view device : kDevices)
    if (base == device) return true;
  // COM and LPT with one digit, the superscript ones included.
  return base.size() == 4 && (base.starts_with(L"COM") || base.starts_with(L"LPT")) &&
         ((base[3] >= L'0' && base[3] <= L'9') || base[3] == L'\u00B9' || base[3] == L'\u00B2' ||
          base[3] == L'\u00B3');
}

// A wide path, or the error that it cannot be one. A long path is made
// absolute and given the \\?\ prefix, so that it is not cut at MAX_PATH;
// so is one whose last name (after a directory) the Win32 layer would
// change, which then reaches the file system as it is written (its directory
// made absolute first).
Error widen_path(const std::string& path, std::wstring* wide) {
  if (!widen(path, wide)) return EILSEQ;
  if (wide->rfind(L"\\\\?\\", 0) == 0) return 0;
  // Only a name in a directory: NUL alone is the device, as the user meant.
  const std::size_t slash = wide->find_last_of(L"\\/");
  if (slash != std::wstring::npos && changed_by_win32(std::wstring_view(*wide).substr(slash + 1))) {
    const std::wstring last = wide->substr(slash + 1);
    const std::wstring directory = wide->substr(0, slash + 1);
    if (Error e = prefixed_full_path(directory, L"\\\\?\\", wide)) return e;
    if (wide->back() != L'\\') *wide += L'\\';
    *wide += last;
    return 0;
  }
  if (wide->size() < kLongPath) return 0;
  return prefixed_full_path(std::wstring(*wide), L"\\\\?\\", wide);
}

std::int64_t unix_ns(const FILETIME& time) {
  // 100 ns steps since 1601.
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  constexpr std::uint64_t kUnixEpoch = 116444736000000000ULL;
  return (static_cast<std::int64_t>(ticks) - static_cast<std::int64_t>(kUnixEpoch)) * 100;
}

// Which file an open handle is: the volume's serial number and the file's
// id on it, whatever path led there (a drive letter, \\?\, another letter or
// share mapped to the same directory). The 128-bit id where the volume has
// one (folded into 64 bits when its upper half is used), else the file index
// with the 32-bit serial. Under Wine the serial follows the drive letter a
// file is reached under (the longest mapping), so two filesystems behind one
// letter share it: a rename between them is then tried and refused, and the
// copy follows.
void identity_of(HANDLE handle, const BY_HANDLE_FILE_INFORMATION& info, Status* status) {
  FILE_ID_INFO id{};
  if (GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
    std::uint64_t low = 0, high = 0;
    std::memcpy(&low, id.FileId.Identifier, sizeof low);
    std::memcpy(&high, id.FileId.Identifier + sizeof low, sizeof high);
    status->device = id.VolumeSerialNumber;
    status->inode =
        high == 0 ? low : low ^ ((high + 0x9E3779B97F4A7C15ULL) * 0xBF58476D1CE4E5B9ULL);
    return;
  }
  status->device = info.dwVolumeSerialNumber;
  status->inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

Status status_of(DWORD attributes, DWORD reparse_tag, std::uint64_t size, const FILETIME& written) {
  Status status;
  status.kind = is_link(attributes, reparse_tag)          ? EntryKind::other
                : (attributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::directory
                : (attributes & FILE_ATTRIBUTE_DEVICE)    ? EntryKind::other
                                                          : EntryKind::regular;
  status.size = size;
  status.modified_ns = unix_ns(written);
  status.changed_ns = status.modified_ns;  // all one can tell of a file held unshared
  return status;
}

// The reparse tag of an open handle; a tag that cannot be read counts as a
// link's.
DWORD reparse_tag_of(HANDLE handle, DWORD attributes) {
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return 0;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag))
    return IO_REPARSE_TAG_SYMLINK;
  return tag.ReparseTag;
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

// The status of an open handle, its identity included.
Error handle_status(HANDLE handle, Status* status) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return last_error();
  DWORD attributes = info.dwFileAttributes;
  if (GetFileType(handle) != FILE_TYPE_DISK) attributes |= FILE_ATTRIBUTE_DEVICE;
  *status = status_of(attributes, reparse_tag_of(handle, attributes),
                      (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
                      info.ftLastWriteTime);
  identity_of(handle, info, status);
  status->links = info.nNumberOfLinks;
  add_change_time(handle, status);
  return 0;
}

bool same_identity(const Status& a, const Status& b) {
  return a.device == b.device && a.inode == b.inode;
}

Error open_path(const std::string& path, DWORD access, DWORD share, DWORD disposition, DWORD flags,
                HANDLE* handle) {
  std::wstring wide;
  if (Error e = widen_path(path, &wide)) return e;
  *handle = CreateFileW(wide.c_str(), access, share, nullptr, disposition, flags, nullptr);
  return *handle == INVALID_HANDLE_VALUE ? last_error() : 0;
}

Error open_as_file(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                   DWORD flags, File* file) {
  if (Error e = check_fault(Op::open, path)) return e;
  HANDLE handle;
  if (Error e = open_path(path, access, share, disposition, flags, &handle)) return e;
  // A console or a printer is no file of ours; NUL is, as /dev/null is on Linux.
  *file = File(native_of(handle), path);
  return 0;
}

// A directory's handle, for its identity only.
Error open_directory_handle(const std::string& path, HANDLE* handle) {
  // Attributes only: a directory we may write but not list can still be
  // named relative to, and others may do anything with it meanwhile.
  return open_path(or_current(path), FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                   FILE_FLAG_BACKUP_SEMANTICS, handle);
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
  SetFileAttributesW(wide.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
  if (DeleteFileW(wide.c_str())) return 0;
  const Error e = last_error();
  SetFileAttributesW(wide.c_str(), attributes);
  return e;
}

// True when `path` names an entry, whatever it is.
bool entry_exists(const std::wstring& path) {
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD error = GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

Error move_path(const std::string& from, const std::string& to) {
  std::wstring wide_from, wide_to;
  if (Error e = widen_path(from, &wide_from)) return e;
  if (Error e = widen_path(to, &wide_to)) return e;
  // A name that is taken is refused, even when it is the source itself
  // under another way of writing its directory: that rename would succeed
  // and move nothing.
  if (entry_exists(wide_to)) return EEXIST;
  // Without MOVEFILE_REPLACE_EXISTING: a name taken meanwhile is refused, and
  // without MOVEFILE_COPY_ALLOWED another volume is refused (EXDEV).
  return MoveFileExW(wide_from.c_str(), wide_to.c_str(), 0) ? 0 : last_error();
}

// The system's own (NT) form of a path, which a rename by handle takes.
Error nt_path(const std::wstring& path, std::wstring* nt) {
  if (path.rfind(L"\\\\?\\", 0) != 0) return prefixed_full_path(path, L"\\??\\", nt);
  *nt = L"\\??\\" + path.substr(4);
  return 0;
}

// Renames an open file by its handle (which needs DELETE access), never over
// a name that is taken unless `replace` says so.
Error rename_handle(HANDLE handle, const std::string& to, bool replace = false) {
  std::wstring wide_to, nt_to;
  if (Error e = widen_path(to, &wide_to)) return e;
  if (!replace && entry_exists(wide_to)) return EEXIST;
  if (Error e = nt_path(wide_to, &nt_to)) return e;
  const std::size_t name_bytes = nt_to.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name_bytes);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = replace ? TRUE : FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(rename->FileName, nt_to.c_str(), name_bytes + sizeof(wchar_t));
  return SetFileInformationByHandle(handle, FileRenameInfo, rename,
                                    static_cast<DWORD>(buffer.size()))
             ? 0
             : last_error();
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

// An ordinary user cannot flush a volume, only handles, so the flushes of a
// filesystem and of a directory go through the temporaries open now (the
// registry's): what the program wrote there, and the names it gave.
// Flushes the open temporaries that `wanted` picks; the first error, or 0.
template <typename Wanted>
Error flush_temporaries(const Wanted& wanted) {
  Error first = 0;
  for (const OpenTemporary& temporary : open_temporaries()) {
    if (!wanted(temporary)) continue;
    Error e = check_fault(Op::flush, temporary.path);
    if (e == 0 && !FlushFileBuffers(reinterpret_cast<HANDLE>(temporary.file))) e = last_error();
    if (first == 0) first = e;
  }
  return first;
}

// One try at the lock file: 0 and the handle, EWOULDBLOCK while another
// run holds it, or the error that it cannot be taken at all.
Error try_lock(const std::string& path, HANDLE* lock) {
  for (int attempt = 1;; ++attempt) {
    if (open_path(path, GENERIC_READ | GENERIC_WRITE | DELETE, 0, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, lock) == 0)
      return 0;
    DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return EWOULDBLOCK;
    if (error != ERROR_ACCESS_DENIED) return errno_of_win32(error);
    // A lock file left read-only (by a copy of the directory, a user): it is
    // held open without sharing all the same, and stays when it is closed.
    if (open_path(path, GENERIC_READ, 0, OPEN_EXISTING, 0, lock) == 0) return 0;
    error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return EWOULDBLOCK;
    // Access denied again: a read-only drive, a directory without create
    // rights, or a lock file being deleted as its run ends. Only the last
    // passes.
    if (attempt == kLockClosingTries) return errno_of_win32(ERROR_ACCESS_DENIED);
    Sleep(kLockClosingMs);
  }
}

}  // namespace

// ---- 2. Directories ----

int File::close_native(Native native) {
  release_lock(native);
  return CloseHandle(reinterpret_cast<HANDLE>(native)) ? 0 : last_error();
}

Error open_directory(const std::string& path, File* dir) {
  if (Error e = check_fault(Op::open, path)) return e;
  HANDLE handle;
  if (Error e = open_directory_handle(path, &handle)) return e;
  Status status;
  Error e = handle_status(handle, &status);
  if (e == 0 && status.kind != EntryKind::directory) e = ENOTDIR;
  if (e != 0) {
    CloseHandle(handle);
    return e;
  }
  *dir = File(native_of(handle), path);
  return 0;
}

Error lock_directory(const File& dir, bool wait) {
  if (Error e = check_fault(Op::lock, dir.path())) return e;
  // A directory handle cannot be locked, and one opened without sharing
  // would shut out the mailer's own searches. The lock is a hidden file in
  // it, opened without sharing, which the system deletes when it is closed
  // or the process ends. Only a sharing violation is another run: any other
  // refusal is told, and the run goes on to find out why.
  const std::string path = join(dir.path(), "QUOTAMOV.LCK");
  for (;;) {
    HANDLE lock;
    const Error e = try_lock(path, &lock);
    if (e == 0) {
      std::lock_guard<std::mutex> guard(locks_mutex());
      locks().push_back({dir.native(), lock});
      return 0;
    }
    if (e != EWOULDBLOCK || !wait) return e;
    if (stop_requested()) return EINTR;
    Sleep(kLockRetryMs);
  }
}

Error lock_file(const File& dir, const std::string& name, bool wait, File* lock) {
  const std::string path = join(dir.path(), name);
  if (Error e = check_fault(Op::lock, path)) return e;
  // As the directory's lock: a hidden file opened without sharing, which the
  // system deletes when the last run lets it go.
  for (;;) {
    HANDLE handle;
    const Error e = try_lock(path, &handle);
    if (e == 0) {
      *lock = File(native_of(handle), path);
      return 0;
    }
    if (e != EWOULDBLOCK || !wait) return e;
    if (stop_requested()) return EINTR;
    Sleep(kLockRetryMs);
  }
}

void unlock_file(const File& dir, const std::string& name, File* lock) {
  (void)dir, (void)name;  // deleted by the system as its handle closes
  (void)lock->close();
}

namespace {

// Each entry of `dir` whose name matches `pattern` (`*`, `.*`), in the
// directory's order. An empty directory, or none matching, is no failure.
Error search_entries(const File& dir, const char* pattern, DWORD flags,
                     const std::function<void(const WIN32_FIND_DATAW&)>& each) {
  std::wstring wide;
  if (Error e = widen_path(join(or_current(dir.path()), pattern), &wide)) return e;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileExW(wide.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                   nullptr, flags);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES ? 0
                                                                         : errno_of_win32(error);
  }
  do each(found);
  while (FindNextFileW(search, &found));
  const DWORD error = GetLastError();
  FindClose(search);
  return error == ERROR_NO_MORE_FILES ? 0 : errno_of_win32(error);
}

}  // namespace

Error list_files(const File& dir, const std::function<bool(std::string_view)>& wanted,
                 std::vector<std::string>* names) {
  names->clear();
  if (Error e = check_fault(Op::list, dir.path())) return e;
  return search_entries(dir, "*", FIND_FIRST_EX_LARGE_FETCH, [&](const WIN32_FIND_DATAW& found) {
    // The search gives a reparse point's tag in dwReserved0.
    if ((found.dwFileAttributes & kNotOrdinary) ||
        is_link(found.dwFileAttributes, found.dwReserved0))
      return;
    std::string name;
    if (!narrow(found.cFileName, &name)) return;  // not a name the program can write
    if (wanted(name)) names->push_back(std::move(name));
  });
}

Error list_names(const File& dir, const std::function<void(std::string_view)>& each) {
  if (Error e = check_fault(Op::list, dir.path())) return e;
  return search_entries(dir, "*", FIND_FIRST_EX_LARGE_FETCH, [&](const WIN32_FIND_DATAW& found) {
    std::string name;
    // A name the program cannot write is no name of a bundle's.
    if (narrow(found.cFileName, &name) && !name.empty() && name[0] != '.') each(name);
  });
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
    // Held open without sharing (a mailer writing it): the entry is there,
    // and its identity is not known.
    if (GetLastError() != ERROR_SHARING_VIOLATION) return e;
    std::wstring wide;
    if (Error bad = widen_path(path, &wide)) return bad;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) return last_error();
    // A reparse point whose tag cannot be read counts as a link.
    *status = status_of(data.dwFileAttributes, IO_REPARSE_TAG_SYMLINK,
                        (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow,
                        data.ftLastWriteTime);
    return 0;
  }
  const Error failed = handle_status(handle, status);
  CloseHandle(handle);
  return failed;
}

Error flush_directory(const File& dir, const File* file_in_it) {
  if (Error e = check_fault(Op::flush_directory, dir.path())) return e;
  // The directory's own handle, opened for writing where the user may add
  // files to it, flushes its index. Each copy named in it and still open is
  // flushed again after its rename: that writes the file's record with its
  // new name and commits the journal that holds the rename, which is as far
  // as an ordinary user can make a name durable.
  HANDLE handle;
  bool flushed = false;
  if (open_path(or_current(dir.path()), GENERIC_READ | GENERIC_WRITE, kShareAll, OPEN_EXISTING,
                FILE_FLAG_BACKUP_SEMANTICS, &handle) == 0) {
    flushed = FlushFileBuffers(handle) != 0;
    CloseHandle(handle);
  }
  bool named_here = false;
  const Error e = flush_temporaries([&](const OpenTemporary& temporary) {
    const bool here = temporary.named && temporary.directory == dir.native();
    named_here |= here;
    return here;
  });
  if (e != 0 || flushed || named_here || file_in_it == nullptr) return e;
  return FlushFileBuffers(handle_of(*file_in_it)) ? 0 : last_error();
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
  Status first, second;
  for (const auto& [path, status] : {std::pair{&a, &first}, std::pair{&b, &second}}) {
    if (Error e = check_fault(Op::status, *path)) return e;
    HANDLE handle;
    if (Error e = open_directory_handle(*path, &handle)) return e;
    const Error e = handle_status(handle, status);
    CloseHandle(handle);
    if (e != 0) return e;
  }
  *same = first.device == second.device;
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

// ---- 3. Files ----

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
  const std::string path = join(dir.path(), name);
  constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_DELETE;
  if (Error e = open_as_file(path, GENERIC_READ, kShare, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, file))
    return e;
  // A reparse point that is no link (a deduplicated file, a cloud
  // placeholder) is read through the system's own handling of it, from the
  // same file.
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(handle_of(*file), FileAttributeTagInfo, &tag, sizeof tag) ||
      !(tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
      IsReparseTagNameSurrogate(tag.ReparseTag))
    return 0;
  HANDLE handle;
  if (Error e =
          open_path(path, GENERIC_READ, kShare, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, &handle))
    return e;
  Status found, opened;
  if (handle_status(handle_of(*file), &found) != 0 || handle_status(handle, &opened) != 0 ||
      !same_identity(found, opened)) {
    CloseHandle(handle);
    return EAGAIN;  // replaced meanwhile: the next run looks again
  }
  *file = File(native_of(handle), path);
  return 0;
}

Error open_copy(const File& dir, const std::string& name, File* file) {
  // Read to be compared, written to be flushed: a flush needs write access.
  // A read-only attribute (the copy keeps the source's) would refuse that,
  // so it is set aside for the open and put back through the new handle.
  const std::string path = join(dir.path(), name);
  if (Error e = check_fault(Op::open, path)) return e;
  constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE;
  constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_DELETE;
  constexpr DWORD kFlags = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN;
  HANDLE handle;
  Error e = open_path(path, kAccess, kShare, OPEN_EXISTING, kFlags, &handle);
  if (e == EACCES) {
    HANDLE attributes;
    if (open_path(path, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                  FILE_FLAG_OPEN_REPARSE_POINT, &attributes) != 0)
      return e;
    FILE_BASIC_INFO basic{};
    if (GetFileInformationByHandleEx(attributes, FileBasicInfo, &basic, sizeof basic) &&
        (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) &&
        set_attributes(attributes, basic.FileAttributes & ~DWORD{FILE_ATTRIBUTE_READONLY})) {
      e = open_path(path, kAccess, kShare, OPEN_EXISTING, kFlags, &handle);
      set_attributes(e == 0 ? handle : attributes, basic.FileAttributes);
    }
    CloseHandle(attributes);
  }
  if (e != 0) return e;
  *file = File(native_of(handle), path);
  return 0;
}

Error open_log(const std::string& path, bool create, File* log) {
  // Append access only: each write lands at the end, whole, whoever else
  // appends. Written in binary, so a line's CR LF is written as it is.
  return open_as_file(path, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll,
                      create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, log);
}

Error open_log_to_read(const std::string& path, File* log) {
  // Beside the run's own handle, which appends.
  return open_as_file(path, GENERIC_READ, kShareAll, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, log);
}

Error open_record(const File& dir, const std::string& name, bool create, File* record) {
  return open_as_file(join(dir.path(), name), GENERIC_READ | GENERIC_WRITE, kShareAll,
                      create ? OPEN_ALWAYS : OPEN_EXISTING,
                      FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, record);
}

Error create_temporary(const File& dir, File* temp) {
  // A hidden file, which no bundle search finds, deleted by the system
  // when its handle closes.
  return create_hidden_temporary(dir, temp);
}

Error name_temporary(File& temp, const File& dir, const std::string& name) {
  const std::string to = join(dir.path(), name);
  if (Error e = check_fault(Op::name, to)) return e;
  HANDLE handle = handle_of(temp);
  if (!set_delete_on_close(handle, false)) return last_error();
  // The bundle must be found by the unpacker: it is hidden no more.
  Error e = set_attributes(handle, FILE_ATTRIBUTE_NORMAL) ? 0 : last_error();
  // Through the handle: the file renamed is the one written, whatever
  // happened to its hidden name meanwhile.
  if (e == 0) e = rename_handle(handle, to);
  if (e != 0) {
    set_attributes(handle, FILE_ATTRIBUTE_HIDDEN);
    set_delete_on_close(handle, true);
    return e;
  }
  if (temp.temporary() != nullptr) temp.temporary()->mark_named();
  return 0;
}

Error file_status(const File& file, Status* status) {
  *status = Status{};
  if (Error e = check_fault(Op::status, file.path())) return e;
  const Error e = handle_status(handle_of(file), status);
  if (e == 0) return 0;
  // NUL and the console have no file information: a device.
  const DWORD type = GetFileType(handle_of(file));
  if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
    *status = Status{};
    status->kind = EntryKind::other;
    return 0;
  }
  return e;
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

// A read at an offset moves a synchronous handle's position: it is put back,
// since the copy reads the same handle from where it stands.
Error read_file_at(const File& file, std::uint64_t offset, void* buffer, std::size_t size,
                   std::size_t* got) {
  *got = 0;
  if (Error e = check_fault(Op::read, file.path())) return e;
  const HANDLE handle = handle_of(file);
  LARGE_INTEGER here{};
  if (!SetFilePointerEx(handle, LARGE_INTEGER{}, &here, FILE_CURRENT)) return last_error();
  Error error = 0;
  auto* into = static_cast<char*>(buffer);
  while (*got < size) {
    const std::uint64_t at = offset + *got;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at & 0xffffffffu);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    const std::size_t left = size - *got;
    const DWORD ask = left > kCopyChunk ? kCopyChunk : static_cast<DWORD>(left);
    DWORD n = 0;
    if (!ReadFile(handle, into + *got, ask, &n, &where)) {
      if (GetLastError() != ERROR_HANDLE_EOF) error = last_error();
      break;
    }
    if (n == 0) break;
    *got += n;
  }
  if (!SetFilePointerEx(handle, here, nullptr, FILE_BEGIN) && error == 0) error = last_error();
  return error;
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

Error write_file_at(const File& file, std::uint64_t offset, const void* data, std::size_t size) {
  if (Error e = check_fault(Op::write, file.path())) return e;
  const HANDLE handle = handle_of(file);
  LARGE_INTEGER here{};
  if (!SetFilePointerEx(handle, LARGE_INTEGER{}, &here, FILE_CURRENT)) return last_error();
  Error error = 0;
  const char* bytes = static_cast<const char*>(data);
  while (size > 0 && error == 0) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(offset & 0xffffffffu);
    where.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD ask = size > kCopyChunk ? kCopyChunk : static_cast<DWORD>(size);
    DWORD n = 0;
    if (!WriteFile(handle, bytes, ask, &n, &where))
      error = last_error();
    else if (n == 0)
      error = ENOSPC;
    bytes += n;
    offset += n;
    size -= n;
  }
  if (!SetFilePointerEx(handle, here, nullptr, FILE_BEGIN) && error == 0) error = last_error();
  return error;
}

Error truncate_file(const File& file, std::uint64_t length) {
  if (Error e = check_fault(Op::write, file.path())) return e;
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
  return SetFileInformationByHandle(handle_of(file), FileEndOfFileInfo, &end, sizeof end) != 0
             ? 0
             : last_error();
}

// ---- 4. Copying and flushing a file ----

// Through a buffer only: this door has no copy from handle to handle.
// A sparse file is copied whole, its holes read and written as zeros.
// Keeping them would take the source's allocated ranges
// (FSCTL_QUERY_ALLOCATED_RANGES) and a sparse copy (FSCTL_SET_SPARSE); the
// Windows test host refuses the first with ERROR_NOT_SUPPORTED, so that path
// could not be tested.
Error copy_data(const File& from, const File& to, CopyMethods* methods, std::uint64_t* copied,
                CopySide* failed) {
  methods->next = methods->used = CopyMethod::buffered;
  *copied = 0;
  *failed = CopySide::none;
  std::vector<char> buffer(kCopyChunk);
  for (;;) {
    if (stop_requested()) return EINTR;
    std::size_t got = 0;
    if (Error e = read_file(from, buffer.data(), buffer.size(), &got)) {
      *failed = CopySide::source;
      return e;
    }
    if (got == 0) return 0;  // the end of the source
    if (Error e = write_file(to, buffer.data(), got)) {
      *failed = CopySide::destination;
      return e;
    }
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

// ---- 5. Renames and removals ----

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

// ---- 6. Files other programs watch ----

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

// ---- 7. Flushing many files; attributes ----

// Each file through its own handle: a flush of the whole volume needs an
// administrator, and flush_directory makes the names durable.
// One at a time: the program copies with one thread here.
Error flush_files(const std::vector<const File*>& files, unsigned /*threads*/) {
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

// Writers. Every bundle is opened denying write sharing (open_bundle): the
// open is the lease, and nothing can break it while the handle is held.

Error lease_bundle(const File& bundle, Lease* lease) {
  *lease = Lease::unsupported;
  const Error e = check_fault(Op::lease, bundle.path());
  return lease_of(e, lease);
}

bool lease_broken(const File&) {
  return false;
}

Error open_leased_bundle(const File& dir, const std::string& name, File* file, Lease* lease) {
  *lease = Lease::unsupported;
  const Error e = open_bundle(dir, name, file);
  // A sharing violation: a writer holds it.
  if (e == EAGAIN) {
    *lease = Lease::writer_open;
    return 0;
  }
  if (e != 0) return e;
  return lease_bundle(*file, lease);
}

Error lease_sees_every_writer(const File& dir, bool* sees, std::string* filesystem) {
  *sees = true;
  filesystem->clear();
  return check_fault(Op::status, dir.path());
}

// ---- 8. What stands where a file is to be made ----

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

// ---- 9. Steps for the sequences written once (door_host.h) ----

namespace host {

unsigned long process_id() {
  return GetCurrentProcessId();
}

std::size_t name_start(const std::string& path) {
  const std::size_t separator = path.find_last_of("\\/:");
  return separator == std::string::npos ? 0 : separator + 1;
}

// Shared with no other opener, so that take_unheld_file cannot open it
// while this run lives, and deleted by the system when its handle closes
// until it is given its name: a run that ends before (Ctrl-C, a crash)
// leaves nothing.
Error create_held_file(const std::string& path, File* file) {
  HANDLE handle;
  if (Error e =
          open_path(path, GENERIC_WRITE | DELETE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, &handle))
    return e;
  if (!set_delete_on_close(handle, true)) {
    const Error e = last_error();
    CloseHandle(handle);
    (void)delete_path(path);
    return e;
  }
  *file = File(native_of(handle), path);
  return 0;
}

// Through the handle: a rename by name would open the file again, which its
// sharing refuses.
Error replace_name_held(File& file, const std::string& to) {
  HANDLE handle = handle_of(file);
  if (!set_delete_on_close(handle, false)) return last_error();
  const Error e = rename_handle(handle, to, true);
  if (e != 0) set_delete_on_close(handle, true);
  return e;
}

void remove_file(const std::string& path) {
  (void)delete_path(path);
}

Error create_hidden_file(const File& dir, const std::string& name, File* temp) {
  const std::string path = join(dir.path(), name);
  HANDLE handle;
  if (Error e = open_path(path, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_DELETE,
                          CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, &handle))
    return e;
  if (!set_delete_on_close(handle, true)) {
    // A temporary the system would not delete by itself is not used.
    const Error e = last_error();
    CloseHandle(handle);
    (void)delete_path(path);
    return e;
  }
  *temp = File(native_of(handle), path);
  return 0;
}

// A temporary here is deleted by the system when its handle closes, even by
// a crash: none outlives its run, so none is looked for.
Error list_hidden_entries(const File& dir, std::vector<std::string>* names) {
  names->clear();
  return search_entries(dir, ".*", 0, [&](const WIN32_FIND_DATAW& entry) {
    std::string name;
    if ((entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
        !narrow(entry.cFileName, &name))
      return;
    names->push_back(std::move(name));
  });
}

// A live run holds each of its temporaries open with read, write and delete
// access and shares no deletion: an open asking for delete access then
// fails with a sharing violation. A temporary whose run is gone (the machine
// lost power, Wine's server was killed) opens, and is taken; the handle
// shares deletion, so that the removal by name that follows goes through.
bool take_unheld_file(const File& dir, const std::string& name, File* file, std::uint64_t* size) {
  const std::string path = join(dir.path(), name);
  HANDLE handle;
  if (open_path(path, DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_DELETE, OPEN_EXISTING,
                FILE_FLAG_OPEN_REPARSE_POINT, &handle) != 0)
    return false;
  *file = File(native_of(handle), path);
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
    return false;
  *size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return true;
}

}  // namespace host

}  // namespace platform
