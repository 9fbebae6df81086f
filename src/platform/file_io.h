// Everything the program asks of the file system, in its own terms. One
// implementation per host (linux/, win32/) is chosen by the build. Every call
// returns 0 or the system's error number (errno values on every host), and
// every call passes the fault hook first, so a test can fail or crash any one.
//
// Windows notes. Durability: flush_file and flush_files flush each file
// through its own handle (a flush of the whole volume needs an administrator,
// so the program never relies on one). flush_directory flushes the directory
// through a handle opened for writing (where the user may add files to it) and
// every copy named in it that is still open, through its own handle, after its
// rename: that writes the file's record with its new name and commits the
// journal holding the rename. So on NTFS, before a source is deleted, its copy
// and the copy's name are on disk for an administrator's run and for a user's
// run alike; on a volume without a journal (FAT) a user's run cannot make a
// rename durable, only the data. Identity: Status::device and inode are the
// volume's serial number and the file's id, from an open handle, whatever path
// led there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"

namespace platform {

using Error = int;  // 0, or the system's error number

enum class EntryKind : std::uint8_t { missing, regular, directory, other };

struct Status {
  EntryKind kind = EntryKind::missing;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  // When the entry's status last changed (written, renamed, linked, its
  // times set): mailers set the modification time to the sender's, so this
  // tells how long ago the file arrived or was last written.
  std::int64_t changed_ns = 0;
  std::uint64_t device = 0;  // with `inode`, which file this is
  std::uint64_t inode = 0;
  std::uint64_t links = 0;  // names the file has (hard links)
};

struct Space {
  std::uint64_t free_bytes = 0;  // available to an unprivileged user
  std::uint64_t total_bytes = 0;
};

// Directories: opened once, then named relative to.
[[nodiscard]] Error open_directory(const std::string& path, File* dir);
// An exclusive lock held until `dir` is closed. Without `wait`, EWOULDBLOCK
// when another holds it; with it, waits until it is free, or EINTR once a
// signal asks the program to stop.
[[nodiscard]] Error lock_directory(const File& dir, bool wait);
// The same lock on the file `name` in `dir`, held until `lock` is closed:
// a lock of its own, apart from the directory's. The file is made where it
// is missing (hidden on Windows), never through a link. unlock_file removes
// it and lets the lock go; a lock is only taken on the file the name still
// holds, so that a run that waited on a removed one tries again.
[[nodiscard]] Error lock_file(const File& dir, const std::string& name, bool wait, File* lock);
void unlock_file(const File& dir, const std::string& name, File* lock);
// The names of ordinary files that `wanted` accepts, in the directory's order;
// told from the directory listing itself where it can, so a caller asks
// entry_status of the ones it takes.
[[nodiscard]] Error list_files(const File& dir, const std::function<bool(std::string_view)>& wanted,
                               std::vector<std::string>* names);
// The name of every visible entry, whatever it is (a file, a directory, a
// link, a FIFO), one by one in the directory's order, with no look at any:
// the names a new file must not take.
[[nodiscard]] Error list_names(const File& dir, const std::function<void(std::string_view)>& each);
[[nodiscard]] Error entry_status(const File& dir, const std::string& name, Status* status);
// Makes the directory's entries (the names made and removed in it) durable.
// A directory opened for naming only (written, not read) is flushed with the
// whole filesystem, through `file_in_it` when one is given. The fault hook
// sees it as Op::flush_directory, apart from the flushes of files.
[[nodiscard]] Error flush_directory(const File& dir, const File* file_in_it = nullptr);
[[nodiscard]] Error space_of(const std::string& path, Space* space);
[[nodiscard]] Error same_filesystem(const std::string& a, const std::string& b, bool* same);
// Whether the program could create a file in `directory` (ENOTDIR when it is
// no directory), or write the existing file `path`: asked of the system with
// the program's own rights, creating nothing. For a dry run.
[[nodiscard]] Error check_directory_writable(const std::string& directory);
[[nodiscard]] Error check_file_writable(const std::string& path);

// Files.
[[nodiscard]] Error create_probe(const std::string& path);  // create or empty, close, delete
[[nodiscard]] Error open_bundle(const File& dir, const std::string& name, File* file);
// A file already in the destination, opened to be read and then flushed
// (flush_file): a move cut short after naming its copy is completed through
// it, whatever attributes the copy carries.
[[nodiscard]] Error open_copy(const File& dir, const std::string& name, File* file);
[[nodiscard]] Error open_log(const std::string& path, bool create, File* log);  // appends
// The log opened to be read, beside the run's own appending to it.
[[nodiscard]] Error open_log_to_read(const std::string& path, File* log);
// A small file of the program's own in `dir`, opened to be read and
// written in place (created where there is none, with `create`); never
// through a link.
[[nodiscard]] Error open_record(const File& dir, const std::string& name, bool create,
                                File* record);
// A file with no bundle name until it is named: unnamed where the filesystem
// can, else a hidden `.quotamov-<process>-<n>.tmp`, created anew (never an
// existing file of that name) and locked for as long as it is open, so that
// remove_leftovers can tell it from one a dead run left. Each temporary is
// known to the fault hook by a path of its own: `<dir>(temporary <n>)` for an
// unnamed one (its creation is asked as `<dir>(temporary)`), the hidden name
// for the other.
[[nodiscard]] Error create_temporary(const File& dir, File* temp);
// Never replaces: EEXIST. EOPNOTSUPP when the directory can give a file a
// name neither by a rename that never replaces nor by a hard link.
[[nodiscard]] Error name_temporary(File& temp, const File& dir, const std::string& name);
[[nodiscard]] Error file_status(const File& file, Status* status);
[[nodiscard]] Error read_file(const File& file, void* buffer, std::size_t size, std::size_t* got);
// Up to `size` bytes from `offset`, leaving the file's position where it
// was, so that a look into a bundle and its copy read one open file. Fewer
// bytes only at the end of the file.
[[nodiscard]] Error read_file_at(const File& file, std::uint64_t offset, void* buffer,
                                 std::size_t size, std::size_t* got);
// The file from `offset` to its end into `text`, but no more than `most` + 1
// bytes: a text longer than `most` is cut there, and the caller can tell.
[[nodiscard]] Error read_text_at(const File& file, std::uint64_t offset, std::size_t most,
                                 std::string* text);
[[nodiscard]] Error write_file(const File& file, const void* data,
                               std::size_t size);  // all or error
// All of `data` at `offset`, or an error; the file's position stays.
[[nodiscard]] Error write_file_at(const File& file, std::uint64_t offset, const void* data,
                                  std::size_t size);
// Cuts the file to `length` bytes (asked of the fault hook as a write).
[[nodiscard]] Error truncate_file(const File& file, std::uint64_t length);
// Which side of a copy an error came from.
enum class CopySide : std::uint8_t {
  none,
  source,       // reading the bundle (its open file failed, or it went away: ENOENT, ESTALE)
  destination,  // writing the copy (no space, a quota, an I/O error there)
};

// All of `from`, from its start to its end, into the empty `to`; where the
// host can, a sparse file's holes stay holes, given by the copy's length. `copied` is that
// length (holes included). A file without holes is copied up to the length
// it had as the copy began, which the caller compares with the length after. Stops with EINTR when
// a signal asked the program to stop, checked between chunks.
[[nodiscard]] Error copy_data(const File& from, const File& to, std::uint64_t* copied);

// How copy_data moves the bytes: in the kernel from file to file, in the
// kernel through its page cache (sendfile), or through a buffer. The run
// keeps one CopyMethods for its copies: each starts with `next`, and a method
// the kernel refuses between the two filesystems is not asked again (the
// run's copies all go between the same two directories). `used` tells which
// method made the last copy. Without one, each copy starts with the first.
enum class CopyMethod : std::uint8_t { kernel_range, sendfile, buffered };
struct CopyMethods {
  CopyMethod next = CopyMethod::kernel_range;
  CopyMethod used = CopyMethod::kernel_range;
};
[[nodiscard]] Error copy_data(const File& from, const File& to, CopyMethods* methods,
                              std::uint64_t* copied);
// The same, telling in `failed` which side an error came from (none when
// there was none, or the stop's EINTR). An error of a copy in the kernel,
// which does not say, is asked again of that chunk through a buffer, which
// does; a fault the hook gives to Op::read is the source's, to Op::write the
// destination's.
[[nodiscard]] Error copy_data(const File& from, const File& to, CopyMethods* methods,
                              std::uint64_t* copied, CopySide* failed);
[[nodiscard]] Error start_writeback(const File& file);
[[nodiscard]] Error flush_file(const File& file);
// Makes the bytes of every one of `files` durable, so that a power cut after
// it returns 0 loses none of them; their names are flush_directory's. How:
//  - Linux, a filesystem known to write out every file when the filesystem
//    is flushed (by its statfs type: ext2/3/4, xfs, btrfs, f2fs): one syncfs
//    for all the files on it, which costs no more than one fsync;
//  - Linux, a filesystem held in memory (tmpfs, ramfs): nothing, as nothing
//    of it survives a power cut;
//  - Linux, any other filesystem (FUSE, NFS, CIFS, a type not known): an
//    fsync of each file, since a filesystem flush is not passed on to them;
//  - Windows: a flush of each file.
// The fault hook is asked for each file in turn (Op::flush, the file's path)
// before any flush; the first error is returned and nothing is flushed.
// With `threads` above one, the files flushed each on its own are flushed
// that many at a time (on Linux), and the first error in the order of
// `files` is returned.
[[nodiscard]] Error flush_files(const std::vector<const File*>& files, unsigned threads = 1);
// Gives the copy `to` what a rename would have kept of `from`: its owner and
// group where the process may change them (only when they differ; a refusal
// is no failure), then its permission bits without set-user-ID and
// set-group-ID, then its access and modification times. Extended attributes
// and ACLs are not carried over.
[[nodiscard]] Error copy_attributes(const File& from, const File& to);
// Never replaces: EEXIST. Where the filesystem cannot rename without
// replacing, the file is linked under the new name and the old name removed;
// a crash between the two leaves it under both (link count 2).
[[nodiscard]] Error rename_entry(const File& from_dir, const std::string& from, const File& to_dir,
                                 const std::string& to);
[[nodiscard]] Error remove_entry(const File& dir, const std::string& name);
void discard_temporary(File& temp);  // closes it; a named fallback file is removed

// Files other programs watch, named by path: a metrics file, a flag file.
// replace_file writes `data` into a new file beside `path`, flushes it and
// renames it over `path`, so that a reader finds the old file or the new
// one, whole. The new file is `.<name>.quotamov-<process>-<n>.tmp` for the
// file `<name>` (hidden, and not ending like it), held as the hidden
// temporaries of copies are until it has its name.
[[nodiscard]] Error replace_file(const std::string& path, std::string_view data);
// Creates `path` empty, or sets the modification time of the file there to
// now; its contents stay.
[[nodiscard]] Error touch_file(const std::string& path);

// A hidden temporary found by remove_leftovers or find_leftovers, and its
// size then.
struct Leftover {
  std::string path;
  std::uint64_t size = 0;
};
// Removes from `dir` the hidden temporaries (see create_temporary) that no
// open run holds any more: those of that name pattern whose lock can be
// taken, and only those (a process id in a name proves nothing: ids are
// reused, and a neighbour's are not ours). Gives what it removed; an error
// only when the directory cannot be searched.
[[nodiscard]] Error remove_leftovers(const File& dir, std::vector<Leftover>* removed);
// The same ones, left where they are: what a dry run reports.
[[nodiscard]] Error find_leftovers(const File& dir, std::vector<Leftover>* found);
// The same for the temporaries that replace_file left beside `path`: those
// of that file's name pattern that no open run holds, removed or found. An
// error only when the directory cannot be opened or searched.
[[nodiscard]] Error remove_leftovers_of(const std::string& path, std::vector<Leftover>* removed);
[[nodiscard]] Error find_leftovers_of(const std::string& path, std::vector<Leftover>* found);

// Whether another process still writes a bundle. On Linux a read lease on
// the bundle's open descriptor: the system grants it only while no process
// (this one included) has the file open for writing, and breaks it when one
// opens it later. A break is taken at once: the lease is let go in the
// signal's handler, so the writer's open waits no more than a moment (one
// opening with O_NONBLOCK sees EAGAIN once), and lease_broken tells the copy
// made meanwhile is to be dropped. The lease goes with the descriptor's
// close. On Windows every bundle is opened denying write sharing
// (open_bundle): a writer that holds it makes that open fail, and none can
// open it for writing while it is held, from the look to the deletion.
enum class Lease : std::uint8_t {
  held,         // no writer has it open; one that opens it now breaks the lease
  writer_open,  // a process has it open for writing: keep it for a later run
  refused,      // this process may not lease it: not its owner, and no CAP_LEASE
  unsupported,  // the filesystem grants no leases
};
// Asks for the lease on `bundle`, opened by open_bundle: one system call. The
// fault hook sees it as Op::lease; an error it gives stands for the system's
// answer, so that a test can make the lease refused (EACCES) or unsupported
// (EINVAL). An error only for a failure that is none of the four.
[[nodiscard]] Error lease_bundle(const File& bundle, Lease* lease);
// True once a writer opened the leased `bundle` (or truncated it): the lease
// is gone, and what was read from it since it was taken may be incomplete.
bool lease_broken(const File& bundle);
// open_bundle and lease_bundle in one. A bundle that a writer holds is
// writer_open and left closed; on Windows that is the open's sharing
// violation.
[[nodiscard]] Error open_leased_bundle(const File& dir, const std::string& name, File* file,
                                       Lease* lease);
// Whether a lease on a file in `dir` sees every writer, asked once for a
// directory: not where the files are also reached past this system's own
// view of them. On Linux those are FUSE (sshfs, bindfs, network and cluster
// filesystems served through it), NFS, SMB/CIFS, 9P, Ceph, AFS, Coda,
// overlayfs and eCryptfs (by statfs type): a lease is granted there yet
// misses a writer that comes through another view. `filesystem` names the
// type then. On Windows every open is judged by the system that holds the
// file: true.
[[nodiscard]] Error lease_sees_every_writer(const File& dir, bool* sees, std::string* filesystem);

// Who an error met while giving a file its name in the destination blames.
enum class NamingFault : std::uint8_t {
  name,         // this name: the directory takes plain names, not this one
  size,         // the file's size (EFBIG)
  destination,  // the destination as a whole
};
// EINVAL, EILSEQ and ENAMETOOLONG at a naming are the name's fault only
// where the directory takes a plain name the same way (`plain_name_taken`,
// from probe_plain_naming); else, as every other error, the destination's.
// EFBIG is the size's.
NamingFault naming_fault(Error refusal, bool plain_name_taken);
// Whether `dir` gives a copy a plain name: a probe made by create_temporary
// and named by name_temporary (as a copy is named) under a hidden name of
// plain ASCII letters and digits, then removed. `*taken` is false when that
// naming (or the probe's creation) is refused with EINVAL, EILSEQ or
// ENAMETOOLONG; any other failure is returned.
[[nodiscard]] Error probe_plain_naming(const File& dir, bool* taken);

// What stands under `path` where a new file of that name is to be made.
enum class Obstacle : std::uint8_t {
  none,           // nothing, or a plain file of this user's
  link,           // a symbolic link
  directory,      // a directory
  special,        // a FIFO, socket or device
  foreign_owner,  // a plain file of another user
};
Obstacle obstacle_at(const std::string& path);

}  // namespace platform
