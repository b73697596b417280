// SPDX-License-Identifier: MIT

// Directory listings with Windows' patterns and attribute masks.
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/Internal.h"
#include "platform/Platform.h"
#include "platform/Syscalls.h"

namespace calvaro::platform {
namespace {

// Lists directories in two ways that share this mapping of the system's type codes. Folder holds
// an open descriptor from which subfolders, parents and entry sizes are reached by name, and
// FolderEntries reads raw records through that descriptor into a buffer its caller supplies.
// Listing instead takes a path with a pattern, decides in its constructor whether that names one
// entry, a folder to scan or nothing, and filters names by pattern and attribute mask as they are
// asked for. The system may not tell an entry's type, so callers must be ready for kUnknown.
Listing::Kind KindOf(unsigned char type) {
  switch (type) {
    case DT_REG:
      return Listing::Kind::kRegularFile;
    case DT_DIR:
      return Listing::Kind::kDirectory;
    case DT_LNK:
      return Listing::Kind::kSymlink;
    case DT_UNKNOWN:
      return Listing::Kind::kUnknown;
    default:
      return Listing::Kind::kSpecial;
  }
}

// An empty name pattern comes from a path ending in '/', which lists that folder whole.
bool ListsEverything(std::string_view namePattern) {
  return namePattern.empty() || namePattern == "*" || namePattern == "*.*";
}

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;

// statx of name relative to dirfd, retried on EINTR; 0 or the errno.
int StatxAt(int dirfd, const char* name, int flags, unsigned mask,
            struct statx& st) {
  int rc = RetryOnEintr([&] {
    return Sys().statx(dirfd, name, AT_STATX_SYNC_AS_STAT | flags, mask, &st);
  });
  return rc == 0 ? 0 : errno;
}

// Answers from the listed kind alone where that suffices; only regular files and entries of
// unknown type cost a system call.
EntryExtent ExtentAt(int dirfd, const char* name, EntryKind kind,
                     std::string_view context) {
  EntryExtent extent;
  switch (kind) {
    case EntryKind::kDirectory:
      extent.isFolder = true;
      return extent;
    case EntryKind::kSymlink:
      extent.isLink = true;
      return extent;
    case EntryKind::kSpecial:
      return extent;
    case EntryKind::kRegularFile:
    case EntryKind::kUnknown:
      break;
  }
  // The entry itself, never what a link names: it may have been swapped for
  // a link since the listing. Of a regular file only the size is asked.
  const unsigned mask =
      kind == EntryKind::kRegularFile ? STATX_SIZE : STATX_TYPE | STATX_SIZE;
  struct statx st;
  if (int err = StatxAt(dirfd, name, AT_SYMLINK_NOFOLLOW, mask, st)) {
    ThrowSystemError(err, "cannot query", context);
  }
  // stx_mask tells which fields were really filled in. A system may report the type unasked, and
  // then it overrides the listing's word below.
  if ((st.stx_mask & STATX_TYPE) == 0) {
    // Not told: the listing's word stands.
    if (kind == EntryKind::kRegularFile) {
      // An entry of unknown kind whose type is still not told keeps the default extent, as neither
      // file, folder nor link.
      extent.isRegularFile = true;
      extent.size = static_cast<std::int64_t>(st.stx_size);
    }
    return extent;
  }
  extent.isLink = S_ISLNK(st.stx_mode);
  extent.isFolder = S_ISDIR(st.stx_mode);
  extent.isRegularFile = S_ISREG(st.stx_mode);
  if (extent.isRegularFile) {
    extent.size = static_cast<std::int64_t>(st.stx_size);
  }
  return extent;
}

}  // namespace

Folder Folder::Open(const std::string& path) {
  // O_DIRECTORY makes the open fail on anything but a folder. Links are followed here, unlike in
  // OpenSubfolder.
  int fd = RetryOnEintr(
      [&] { return Sys().openat(AT_FDCWD, path.c_str(), kFolderFlags); });
  if (fd < 0) ThrowSystemError(errno, "cannot open folder", path);
  return Folder(fd);
}

Folder Folder::OpenSubfolder(const std::string& name,
                             std::string_view context) const {
  int fd = RetryOnEintr([&] {
    // Resolved from the held descriptor, so renaming a folder above does not lead elsewhere.
    // O_NOFOLLOW makes the open fail if the name has become a link, which keeps a descent inside
    // the tree.
    return Sys().openat(fd_, name.c_str(), kFolderFlags | O_NOFOLLOW);
  });
  if (fd < 0) ThrowSystemError(errno, "cannot open folder", context);
  return Folder(fd);
}

Folder Folder::OpenParent(std::string_view context) const {
  // The parent is the one the folder has now, which differs from the path it was opened by if it
  // was moved or reached through a link. At the root, ".." is the root itself.
  int fd = RetryOnEintr([&] { return Sys().openat(fd_, "..", kFolderFlags); });
  if (fd < 0) ThrowSystemError(errno, "cannot open folder", context);
  return Folder(fd);
}

Folder Folder::Duplicate(std::string_view context) const {
  // Both descriptors share one read position: listing through one moves the other. A listing that
  // must be complete therefore asks FolderEntries for fromStart.
  int fd = RetryOnEintr([&] { return Sys().dup(fd_); });
  if (fd < 0) ThrowSystemError(errno, "cannot open folder", context);
  return Folder(fd);
}

FolderId Folder::Id(std::string_view context) const {
  struct stat st;
  if (RetryOnEintr([&] { return Sys().fstat(fd_, &st); }) != 0) {
    ThrowSystemError(errno, "cannot query", context);
  }
  return FolderId{static_cast<std::uint64_t>(st.st_dev),
                  static_cast<std::uint64_t>(st.st_ino)};
}

EntryExtent Folder::ExtentOf(const std::string& name, EntryKind kind,
                             std::string_view context) const {
  return ExtentAt(fd_, name.c_str(), kind, context);
}

// The descriptor is borrowed, not duplicated, so the Folder must stay open while entries are read.
// The rewind waits for the first Next, which has a context to report a failure with.
FolderEntries::FolderEntries(const Folder& folder, std::vector<char>& buffer,
                             bool fromStart)
    : fd_(folder.fd_), buffer_(buffer), rewind_(fromStart) {
  // Large enough for hundreds of entries a call, as readdir's own buffer.
  if (buffer_.size() < 32768) buffer_.resize(32768);
}

bool FolderEntries::Next(std::string& name, EntryKind& kind,
                         std::string_view context) {
  std::string_view text;
  if (!Next(text, kind, context)) return false;
  name.assign(text);
  return true;
}

// The name handed out points into the buffer and holds only until a later call refills it; the
// overload above copies it instead. at_ and end_ bound the records not yet handed out.
bool FolderEntries::Next(std::string_view& name, EntryKind& kind,
                         std::string_view context) {
  if (rewind_) {
    rewind_ = false;
    if (::lseek(fd_, 0, SEEK_SET) < 0) {
      ThrowSystemError(errno, "cannot list", context);
    }
  }
  for (;;) {
    while (at_ < end_) {
      struct dirent64 item;
      // Records are 8-aligned in the buffer, but copy the fixed part: the
      // buffer's own alignment is that of char.
      std::memcpy(&item, buffer_.data() + at_, offsetof(dirent64, d_name));
      const char* text = buffer_.data() + at_ + offsetof(dirent64, d_name);
      // d_reclen includes the padding after the name, so it leads to the next record. Advancing
      // before the test below lets "." and ".." be skipped without looping forever.
      at_ += item.d_reclen;
      if (text[0] == '.' &&
          (text[1] == '\0' || (text[1] == '.' && text[2] == '\0'))) {
        continue;
      }
      name = text;
      kind = KindOf(item.d_type);
      return true;
    }
    // Reached once each record in the buffer has been used. Zero bytes mark the end of the folder
    // and leave at_ equal to end_, so a further call asks the system again.
    ssize_t n = RetryOnEintr(
        [&] { return Sys().getdents64(fd_, buffer_.data(), buffer_.size()); });
    if (n < 0) ThrowSystemError(errno, "cannot list", context);
    if (n == 0) return false;
    at_ = 0;
    end_ = static_cast<std::size_t>(n);
  }
}

// The size the file system gives the folder itself; what it measures differs between file systems,
// so it is no count of entries.
std::int64_t Folder::ListingBytes(std::string_view context) const {
  struct stat st;
  if (RetryOnEintr([&] { return Sys().fstat(fd_, &st); }) != 0) {
    ThrowSystemError(errno, "cannot query", context);
  }
  return static_cast<std::int64_t>(st.st_size);
}

EntryStamp Folder::Stamp() const {
  struct statx st;
  // The empty name with AT_EMPTY_PATH queries the descriptor itself. A failure is kept in the
  // stamp instead of being thrown.
  const int err = StatxAt(fd_, "", AT_EMPTY_PATH, STATX_BASIC_STATS, st);
  return StampFromStatx(err, st);
}

// Says no only for errors that prove the name absent. Any other failure, such as a denied search,
// answers true, and a dangling link counts as present because links are not followed.
bool Folder::MayHold(const std::string& name) const {
  struct statx st;
  const int err = StatxAt(fd_, name.c_str(), AT_SYMLINK_NOFOLLOW, 0, st);
  return err != ENOENT && err != ENAMETOOLONG && err != ENOTDIR;
}

Folder::~Folder() {
  if (fd_ >= 0) Sys().close(fd_);
}

Folder::Folder(Folder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    // The old descriptor is closed before the new one is taken over; without the self-assignment
    // test the folder would close its own.
    if (fd_ >= 0) Sys().close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

// Splits at the last slash: "a/b*" becomes folder "a/" and pattern "b*", while "b*" alone leaves
// the folder empty and scans ".". Each early return without single_ or dir_ set makes a listing
// that yields nothing.
Listing::Listing(const std::string& pattern, std::uint32_t mask) : mask_(mask) {
  std::size_t slash = pattern.rfind('/');
  if (slash != std::string::npos) {
    folder_ = pattern.substr(0, slash + 1);
    namePattern_ = pattern.substr(slash + 1);
  } else {
    namePattern_ = pattern;
  }
  // The system reads a path up to its first NUL: such a text would name
  // another entry than the one asked for, so it names none.
  if (pattern.empty() || pattern.find('\0') != std::string::npos) return;

  // A path that exists as written names itself, even with '*' or '?' in it.
  if (!ListsEverything(namePattern_)) {
    struct statx st;
    int rc = RetryOnEintr([&] {
      return Sys().statx(AT_FDCWD, pattern.c_str(), AT_STATX_SYNC_AS_STAT,
                         STATX_TYPE, &st);
    });
    if (rc == 0) {
      single_ = namePattern_;
      return;
    }
    // Only a missing entry lets the text be tried as a pattern; a refused or failed query is
    // reported, not shown as an empty listing.
    if (errno != ENOENT && errno != ENOTDIR) {
      ThrowSystemError(errno, "cannot query", pattern);
    }
    if (!HasWildcards(namePattern_)) return;  // names nothing
  }

  const std::string dirPath = folder_.empty() ? "." : folder_;
  int fd = RetryOnEintr([&] {
    return Sys().openat(AT_FDCWD, dirPath.c_str(),
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  });
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return;
    ThrowSystemError(errno, "cannot list", dirPath);
  }
  dir_ = Sys().fdopendir(fd);
  if (dir_ == nullptr) {
    // close may change errno, so it is saved first. The descriptor belongs to the directory stream
    // only once fdopendir succeeds, and no destructor runs for a constructor that throws.
    int err = errno;
    Sys().close(fd);
    ThrowSystemError(err, "cannot list", dirPath);
  }
}

Listing::~Listing() { Close(); }

Listing::Listing(Listing&& other) noexcept
    : folder_(std::move(other.folder_)),
      namePattern_(std::move(other.namePattern_)),
      mask_(other.mask_),
      dir_(std::exchange(other.dir_, nullptr)),
      single_(std::move(other.single_)) {
  // A moved-from optional still counts as holding a value; without the reset the emptied listing
  // would hand out one more name.
  other.single_.reset();
}

Listing& Listing::operator=(Listing&& other) noexcept {
  if (this != &other) {
    Close();
    folder_ = std::move(other.folder_);
    namePattern_ = std::move(other.namePattern_);
    mask_ = other.mask_;
    dir_ = std::exchange(other.dir_, nullptr);
    single_ = std::move(other.single_);
    other.single_.reset();
  }
  return *this;
}

void Listing::Close() noexcept {
  if (dir_ != nullptr) Sys().closedir(dir_);
  dir_ = nullptr;
}

// Refuses an entry that carries a type bit the mask lacks. With type bits A and B and mask A, an
// entry with A or with neither passes, one with both does not. A mask holding all type bits skips
// the query, so dangling links are then listed as well.
bool Listing::Accepts(const std::string& name) const {
  if ((mask_ & kListingTypeBits) == kListingTypeBits) return true;
  try {
    std::uint32_t attributes = StatusOf(name).attributes;
    return (attributes & kListingTypeBits & ~mask_) == 0;
  } catch (const std::system_error& error) {
    // Vanished since the listing, or a dangling link: nothing to list. Any
    // other failure is the caller's to know.
    int err = error.code().value();
    if (err == ENOENT || err == ENOTDIR) return false;
    throw;
  }
}

bool Listing::Next(Entry& entry) {
  if (single_) {
    // A name found as written is given out once. Its kind is unknown because the constructor kept
    // only the name.
    std::string name = std::move(*single_);
    single_.reset();
    if (!Accepts(name)) return false;
    entry.name = std::move(name);
    entry.kind = Kind::kUnknown;
    return true;
  }
  while (dir_ != nullptr) {
    struct dirent* item;
    do {
      // readdir returns null both at the end and on failure; only an errno cleared beforehand
      // tells them apart.
      errno = 0;
      item = Sys().readdir(dir_);
    } while (item == nullptr && errno == EINTR);
    if (item == nullptr) {
      // Saved before Close, which may overwrite it. As the stream is closed in either case, later
      // calls return false.
      int err = errno;
      Close();
      if (err != 0) ThrowSystemError(err, "cannot list", folder_);
      return false;
    }
    std::string name = item->d_name;
    if (!ListsEverything(namePattern_) &&
        !MatchesWildcards(namePattern_, name)) {
      continue;
    }
    if (!Accepts(name)) continue;
    entry.name = std::move(name);
    entry.kind = KindOf(item->d_type);
    return true;
  }
  return false;
}

std::string Listing::Next() {
  Entry entry;
  // An empty string marks the end, since no listed entry has an empty name.
  return Next(entry) ? entry.name : std::string();
}

EntryStatus Listing::StatusOf(const std::string& name) const {
  std::string path = folder_ + name;
  // While the stream is open the name is resolved from its descriptor, so a folder renamed
  // meanwhile is still the one queried. After the listing ends, the full path is resolved anew.
  // The path also serves the lookup of stored facts and the error text.
  int dirfd = dir_ != nullptr ? ::dirfd(dir_) : AT_FDCWD;
  const std::string& relative = dir_ != nullptr ? name : path;
  return StatusFromStatx(path, StatxOrThrow(dirfd, relative, path), true);
}

}  // namespace calvaro::platform
