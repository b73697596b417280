// SPDX-License-Identifier: MIT

// Platform file services: the only code of Calvaro that talks to the
// operating system (POSIX here).
//
// Every failing service throws std::system_error carrying errno and a context
// that names the path. Paths are byte strings handed to the system unchanged.
// Nothing here knows about the window: the event pump is a plain callback.
#ifndef CALVARO_PLATFORM_PLATFORM_H_
#define CALVARO_PLATFORM_PLATFORM_H_

#include <dirent.h>
#include <signal.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace calvaro::platform {

// Attribute word bits, as Windows numbers them.
inline constexpr std::uint32_t kReadOnly = 0x0001;
inline constexpr std::uint32_t kHidden = 0x0002;
inline constexpr std::uint32_t kSystem = 0x0004;
inline constexpr std::uint32_t kVolumeLabel = 0x0008;
inline constexpr std::uint32_t kFolder = 0x0010;
inline constexpr std::uint32_t kArchive = 0x0020;
inline constexpr std::uint32_t kNormal = 0x0080;
inline constexpr std::uint32_t kTemporary = 0x0100;
inline constexpr std::uint32_t kCompressed = 0x0800;

// 100-nanosecond intervals since 1601-01-01 UTC; both halves 0 means "not
// recorded".
struct FileTime {
  std::uint32_t low = 0;
  std::uint32_t high = 0;

  friend bool operator==(const FileTime&, const FileTime&) = default;
};

FileTime FileTimeFromUnix(std::int64_t seconds, std::uint32_t nanoseconds);

// Calendar fields of a moment in local time.
struct LocalTime {
  int year = 0;
  int month = 0;  // 1 to 12
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// Converts a FILETIME with the time-zone rules that held at that instant.
// Throws when the moment lies outside what the system calendar represents.
LocalTime ToLocalTime(FileTime time);

// A moment as the file system keeps it: seconds since 1970-01-01 UTC and
// the nanoseconds within that second.
struct UnixTime {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;

  friend bool operator==(const UnixTime&, const UnixTime&) = default;
};

// Where the attribute word came from: a word Windows stored, read through
// the FAT ioctl, ntfs-3g's or CIFS's extended attribute or Samba's
// user.DOSATTRIB, else derived from what Linux knows.
enum class AttributeSource {
  kDerived,
  kFatIoctl,
  kNtfsXattr,
  kCifsXattr,
  kSambaDosAttrib,
};
// Where the creation time came from: the file system's birth time, or one
// Windows stored (Samba's user.DOSATTRIB, ntfs-3g's system.ntfs_crtime,
// CIFS's user.cifs.creationtime); kNone when none is recorded.
enum class CreationSource {
  kNone,
  kStatx,
  kSambaDosAttrib,
  kNtfsCrtime,
  kCifs
};

// What one query of a path (links followed) tells.
struct EntryStatus {
  std::uint32_t attributes = 0;
  AttributeSource attributesSource = AttributeSource::kDerived;
  FileTime creationTime;
  FileTime lastAccessTime;
  FileTime lastWriteTime;
  // The same three moments to the nanosecond the file system keeps; a
  // stored creation time has FILETIME's 100 ns steps.
  CreationSource creationSource = CreationSource::kNone;
  UnixTime creation;
  UnixTime lastAccess;
  UnixTime lastWrite;
  std::int64_t size = 0;  // 0 for folders
  bool isFolder = false;
  // What kind of entry it is, beyond a folder: only a regular file holds
  // bytes to read; a FIFO can block a reader and a device act on an open.
  enum class Type : std::uint8_t {
    kRegularFile,
    kDirectory,
    kFifo,
    kDevice,
    kSocket,
    kOther
  };
  Type type = Type::kRegularFile;
  std::string name;  // last component, without separators
};

// Throws when the path is missing or cannot be queried.
EntryStatus QueryEntry(const std::string& path);
std::uint32_t QueryAttributes(const std::string& path);
std::int64_t QueryLength(const std::string& path);
// Whether path names a folder, links followed, as QueryEntry's isFolder
// says; false where QueryEntry would throw. Never throws: searches that
// probe many names that are not there pay no exception for each.
bool IsFolderPath(const std::string& path);

// The find-first query: the entry the path names or, when its last component
// holds wildcards, the first matching entry of its folder. Never throws:
// nothing found and a failing query both give no value.
std::optional<EntryStatus> FindFirst(const std::string& pattern);

// Windows' wildcards: '*' any run, '?' one character; "*.*" is
// every name. ASCII letters match regardless of case.
bool HasWildcards(std::string_view name);
bool MatchesWildcards(std::string_view pattern, std::string_view name);

// Listing mask bits: entries carrying hidden, system, volume-label or folder
// attributes are listed only when the mask holds that bit.
inline constexpr std::uint32_t kListingTypeBits =
    kHidden | kSystem | kVolumeLabel | kFolder;

// What a listing says an entry is, links not followed.
enum class EntryKind { kUnknown, kRegularFile, kDirectory, kSymlink, kSpecial };

// The facts a folder walk needs of an entry, the entry itself and never what
// a link names: whether it is a link, a folder or a regular file, and its
// size when it is a regular file.
struct EntryExtent {
  bool isLink = false;
  bool isFolder = false;
  bool isRegularFile = false;
  std::int64_t size = 0;  // 0 for anything but a regular file
};

// The device and inode that tell one folder from every other.
struct FolderId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;

  friend bool operator==(const FolderId&, const FolderId&) = default;
};

// What tells whether a path still names the entry it named, as it was: its
// device and inode, its change and modification times and its size, links
// followed. A folder's change time moves whenever an entry is added to it,
// removed or renamed. A path that cannot be queried has the stamp of its
// error.
struct EntryStamp {
  int error = 0;  // errno of the query; 0 when it answered
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  UnixTime change;
  UnixTime lastWrite;
  std::int64_t size = 0;

  friend bool operator==(const EntryStamp&, const EntryStamp&) = default;
};
// The stamp of path now; never throws.
EntryStamp StampOf(const std::string& path);

// A folder held open by its descriptor. Its entries and sub-folders are reached
// relative to it, so a walk of a deep tree needs no long paths, and a
// sub-folder swapped for a link after its parent was listed is refused rather
// than followed. Every method may be called from any thread; one reader of
// its entries (FolderEntries) at a time.
class Folder {
 public:
  // Opens path as a folder, links followed. Throws when it is missing, is not
  // a folder or cannot be opened.
  static Folder Open(const std::string& path);
  // Opens the sub-folder name (a bare name) without following a link; context
  // names it in the error.
  Folder OpenSubfolder(const std::string& name, std::string_view context) const;
  // Opens the folder above this one (".."), for a walk that comes back up
  // without a path; the caller checks by Id that it is the one it left.
  Folder OpenParent(std::string_view context) const;
  // A second descriptor of this open folder.
  Folder Duplicate(std::string_view context) const;
  // Throws when the folder cannot be queried.
  FolderId Id(std::string_view context) const;
  // The extent of the entry name, of the kind a listing gave: one statx
  // relative to this folder, links not followed, none for a folder, a link
  // or a special file. Throws when the entry cannot be queried (a removed
  // entry included); context names it in the error.
  EntryExtent ExtentOf(const std::string& name, EntryKind kind,
                       std::string_view context) const;
  // The folder's size as the system reports it: what its entries take on
  // disk, a guide to what listing it costs. Throws when it cannot be queried.
  std::int64_t ListingBytes(std::string_view context) const;
  // The open folder's stamp now; never throws.
  EntryStamp Stamp() const;
  // Whether the folder may hold an entry named name (a bare name), links not
  // followed: false only when the system says there is none or the name
  // cannot exist; any other failure gives true, for a fuller test to judge.
  bool MayHold(const std::string& name) const;

  ~Folder();
  Folder(Folder&& other) noexcept;
  Folder& operator=(Folder&& other) noexcept;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

 private:
  friend class FolderEntries;
  explicit Folder(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// The entries of an open folder read straight from its descriptor, "." and
// ".." left out, in the order the system keeps them: what a walk needs, with
// no descriptor or handle of its own. buffer is the caller's, reused from one
// folder to the next. One reader of a folder at a time.
class FolderEntries {
 public:
  // With fromStart, the folder's read position goes back to its first entry
  // (a descriptor listed before, or shared with one).
  FolderEntries(const Folder& folder, std::vector<char>& buffer,
                bool fromStart);
  // The next entry; false at the end. Throws when the folder cannot be read
  // on; context names it in the error.
  bool Next(std::string& name, EntryKind& kind, std::string_view context);
  // The same, the name left in the buffer until the next call: a reader that
  // passes over most entries copies none of them.
  bool Next(std::string_view& name, EntryKind& kind, std::string_view context);

 private:
  int fd_;
  std::vector<char>& buffer_;
  std::size_t at_ = 0;
  std::size_t end_ = 0;
  bool rewind_;
};

// A directory listing that owns its handle. The pattern is a folder followed
// by a name that may hold wildcards ("dir/*.*"), or a plain path, which names
// at most one entry. A missing folder lists nothing; a folder that cannot be
// read throws.
class Listing {
 public:
  using Kind = EntryKind;
  struct Entry {
    std::string name;
    Kind kind = Kind::kUnknown;  // from the listing itself, links not followed
  };

  Listing(const std::string& pattern, std::uint32_t mask);
  ~Listing();
  Listing(Listing&& other) noexcept;
  Listing& operator=(Listing&& other) noexcept;
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;

  // The next matching entry; false at the end.
  bool Next(Entry& entry);
  // The next matching bare name, or an empty text at the end.
  std::string Next();

  // Status of an entry of the listed folder, links followed, queried
  // relative to the open folder. Throws like QueryEntry.
  EntryStatus StatusOf(const std::string& name) const;

  const std::string& folder() const { return folder_; }

 private:
  void Close() noexcept;
  bool Accepts(const std::string& name) const;

  std::string folder_;  // ends with a separator, or empty for "."
  std::string namePattern_;
  std::uint32_t mask_ = 0;
  DIR* dir_ = nullptr;
  std::optional<std::string> single_;  // a pattern naming one entry
};

// What tells whether an open file changed between two moments: its size and
// its modification and change times, as fstat reports them. Content written
// within one tick of the file system's clock, size unchanged, goes unseen.
struct FileStamp {
  std::int64_t size = 0;
  UnixTime lastWrite;
  UnixTime change;

  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// A regular file open for reading. Anything else (a folder, FIFO, socket or
// device) is refused without being opened, even when swapped in while the
// file is opened: some devices act on open, and a FIFO can block forever.
class BinaryFile {
 public:
  static BinaryFile Open(const std::string& path);

  ~BinaryFile();
  BinaryFile(BinaryFile&& other) noexcept;
  BinaryFile& operator=(BinaryFile&& other) noexcept;
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;

  std::int64_t Length() const;
  // The open file's stamp now. Throws when it cannot be queried.
  FileStamp Stamp() const;
  // Reads up to size bytes at a 0-based offset; fewer only at the end of the
  // file, none past it. EINTR is retried.
  std::size_t ReadAt(std::int64_t offset, char* buffer, std::size_t size) const;
  // The read window at a 1-based byte position: the bytes that exist there.
  std::string ReadWindow(std::int64_t position, std::size_t size) const;
  // Whether the file may hold holes: the blocks it has on disk hold fewer
  // bytes than its length. False when that cannot be queried.
  bool MayHoldHoles() const;
  // The first offset at or after offset where the file system reports data,
  // or kNoDataAfter when only holes follow up to the end: what lies between
  // is a hole, which reads as zeros. offset itself where the system cannot
  // tell.
  std::int64_t DataFrom(std::int64_t offset) const;
  static constexpr std::int64_t kNoDataAfter = INT64_MAX;

 private:
  BinaryFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::string path_;
};

// A stream read front to back: a file, a pipe or standard input, as a list
// of names handed to a command is. Closes what it opened.
class InputStream {
 public:
  // Throws when path cannot be opened, or is a folder (EISDIR).
  static InputStream Open(const std::string& path);
  // Standard input, left open when done. Throws when it is closed (EBADF)
  // or a folder.
  static InputStream StandardInput();

  ~InputStream();
  InputStream(InputStream&& other) noexcept;
  InputStream& operator=(InputStream&&) = delete;
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;

  // Up to size bytes; 0 at the end. EINTR is retried; throws on a read
  // error.
  std::size_t Read(char* buffer, std::size_t size);

 private:
  InputStream(int fd, bool owned, std::string name)
      : fd_(fd), owned_(owned), name_(std::move(name)) {}
  int fd_ = -1;
  bool owned_ = false;
  std::string name_;
};

// Writes all of bytes to standard output in as few calls as the system
// allows, so that what one call writes is never cut by another's. EINTR is
// retried; throws on failure (a full disk, a closed output).
void WriteStandardOutput(std::string_view bytes);
// The same for standard error, where a failure has nowhere to be said: it
// is ignored.
void WriteStandardError(std::string_view bytes);

// While one lives, each standard stream that is closed is held open on
// /dev/null, so that a descriptor opened meanwhile (the toolkit's event
// pipe, made with its application object) never takes its number; when it
// ends they are closed again, and reading or writing them fails as before.
class ClosedStreamsHeld {
 public:
  ClosedStreamsHeld();
  ~ClosedStreamsHeld();
  ClosedStreamsHeld(const ClosedStreamsHeld&) = delete;
  ClosedStreamsHeld& operator=(const ClosedStreamsHeld&) = delete;

 private:
  std::vector<int> held_;
};

// While one lives, SIGINT and SIGTERM no longer end the process: Caught()
// tells, from any thread, the last one that came. The handlers before are
// restored when it ends.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The signal caught, or 0.
  static int Caught();

 private:
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
};

// A word threads sleep on until another thread changes it. std::atomic's
// own wait spins and yields the processor before it sleeps, which on a busy
// machine hands a waiting thread's core to other programs' work and queues
// the thread behind them when the change comes; this one sleeps at once in
// the kernel, and its wakers make no system call while no thread sleeps.
class WaitWord {
 public:
  std::uint32_t Load() const { return word_.load(std::memory_order_acquire); }
  // Sleeps while the word still holds seen; may return before a change.
  void WaitWhile(std::uint32_t seen) const;
  // Changes the word (a release) and wakes one sleeper, or every one.
  void Bump(bool all);

 private:
  std::atomic<std::uint32_t> word_{0};
  mutable std::atomic<std::uint32_t> sleepers_{0};
};

// Gives the pages of memory the process has freed back to the system, where
// the allocator would otherwise keep them for the thread that allocated
// them. Costs a walk over the allocator's free memory.
void ReleaseFreedMemory();

// The event pump the byte scanners run after each read window. A no-op until
// a front end installs one; the pump may throw to stop the running scan.
void SetEventPump(std::function<void()> pump);
void RunEventPump();
// Whether a pump is installed: without one, a routine need not stop to run
// it.
bool HasEventPump();

// How far the running scan or walk has got, for a pump that shows it. The
// routines set it on the caller's thread before they run the pump.
struct Progress {
  std::int64_t bytesRead = 0;     // file scans: bytes scanned so far
  std::int64_t bytesTotal = 0;    // file scans: the file's length
  std::int64_t entries = 0;       // folder walks: entries counted so far
  std::int64_t bytesCounted = 0;  // folder walks: bytes added so far
  std::int64_t modulesDone = 0;   // module resolution: names settled so far
  std::int64_t modulesTotal = 0;  // module resolution: names to settle
};
void SetProgress(const Progress& progress);
const Progress& CurrentProgress();

// Parses a stored DOS attribute blob of user.DOSATTRIB; no value when the blob
// holds none. creationTime receives a stored creation time where valid.
std::optional<std::uint32_t> ParseDosAttrib(std::string_view blob,
                                            FileTime* creationTime = nullptr);

// The target a symbolic link holds, as written in it; no value when path is
// not a link. Throws when the link cannot be read.
std::optional<std::string> LinkTarget(const std::string& path);

// What the program arguments[0] (looked up on PATH unless it holds a '/')
// prints on standard output when run with the other arguments, no shell
// between, its input and errors /dev/null; no value when it cannot be
// started or does not exit with status 0.
std::optional<std::string> ProgramOutput(
    const std::vector<std::string>& arguments);

// The value of an environment variable; no value when it is not set.
std::optional<std::string> EnvironmentValue(const char* name);
// The user's first language for messages, as the environment names it
// ("it", "it_IT.UTF-8", "en_US", "C"): the first entry of the colon-separated
// LANGUAGE, even where the locale is C or POSIX (gettext would pass it over
// there), else the first of LC_ALL, LC_MESSAGES and LANG that is set and not
// empty; "C" when none is. lookup reads a variable (EnvironmentValue in the
// program).
std::string MessagesLanguage(
    const std::function<std::optional<std::string>(const char*)>& lookup =
        EnvironmentValue);
// The user's home folder: HOME, or the login's entry when HOME is unset or
// empty; no value when neither names one.
std::optional<std::string> HomeFolder();
// The current folder's absolute path. Throws when it cannot be read (it was
// removed, or a part of it cannot be searched).
std::string CurrentFolder();

// How many CPUs this process may run on: those its affinity mask allows,
// fewer where a cgroup CPU quota gives it less time than that (a container
// limited to 2 CPUs). At least 1.
int UsableCpus();
// The CPUs a cgroup v2 "cpu.max" text ("QUOTA PERIOD", or "max PERIOD" for
// no limit) allows, rounded up; no value for no limit or a text that is
// not one.
std::optional<int> CpusOfQuota(std::string_view cpuMax);

}  // namespace calvaro::platform

#endif  // CALVARO_PLATFORM_PLATFORM_H_
