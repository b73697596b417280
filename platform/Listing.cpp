// Directory listings with the old platform's patterns and attribute masks.
#include <cerrno>
#include <string>
#include <system_error>

#include "platform/Internal.h"
#include "platform/Platform.h"
#include "platform/Syscalls.h"

namespace calvaro::platform {
namespace {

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

bool ListsEverything(std::string_view namePattern) {
  return namePattern.empty() || namePattern == "*" || namePattern == "*.*";
}

}  // namespace

Listing::Listing(const std::string& pattern, std::uint32_t mask) : mask_(mask) {
  std::size_t slash = pattern.rfind('/');
  if (slash != std::string::npos) {
    folder_ = pattern.substr(0, slash + 1);
    namePattern_ = pattern.substr(slash + 1);
  } else {
    namePattern_ = pattern;
  }
  if (pattern.empty()) return;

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
      errno = 0;
      item = Sys().readdir(dir_);
    } while (item == nullptr && errno == EINTR);
    if (item == nullptr) {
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
  return Next(entry) ? entry.name : std::string();
}

EntryStatus Listing::StatusOf(const std::string& name,
                              bool withStoredFacts) const {
  std::string path = folder_ + name;
  int dirfd = dir_ != nullptr ? ::dirfd(dir_) : AT_FDCWD;
  const std::string& relative = dir_ != nullptr ? name : path;
  return StatusFromStatx(path, StatxOrThrow(dirfd, relative, path),
                         withStoredFacts);
}

}  // namespace calvaro::platform
