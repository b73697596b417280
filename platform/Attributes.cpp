// SPDX-License-Identifier: MIT

// The attribute word and the stored facts that files from Windows carry.
#include <linux/magic.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/Internal.h"
#include "platform/Platform.h"
#include "platform/Syscalls.h"

namespace calvaro::platform {
namespace {

// Builds the status of an entry from one statx result and, on request, from facts stored beside
// the file. StatusFromStatx drives the work: it looks for an attribute word through the FAT ioctl
// and then in extended attributes, and for a creation time in extended attributes when statx gives
// none. ParseDosAttrib decodes the blob that both lookups may read. Which devices are FAT is
// remembered for the whole process under a mutex, until ForgetFileSystems clears it.
std::uint32_t LoadLe32(std::string_view blob, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value |= std::uint32_t{static_cast<unsigned char>(blob[at + i])} << (8 * i);
  }
  return value;
}

FileTime LoadFileTime(std::string_view blob, std::size_t at) {
  return FileTime{LoadLe32(blob, at), LoadLe32(blob, at + 4)};
}

// An "0x..." hex number, optionally NUL-terminated, filling the whole text.
std::optional<std::uint32_t> ParseHexText(std::string_view text) {
  if (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  // The prefix and one to eight digits: eight fill 32 bits exactly, so the shifts below lose
  // nothing. "0x20" gives 2, then 2 << 4 | 0 = 32.
  if (text.size() < 3 || text.size() > 10 || text[0] != '0' ||
      (text[1] != 'x' && text[1] != 'X')) {
    return std::nullopt;
  }
  std::uint32_t value = 0;
  for (char c : text.substr(2)) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value << 4 | static_cast<std::uint32_t>(digit);
  }
  return value;
}

std::optional<std::string> ReadXattr(const std::string& path,
                                     const char* name) {
  std::array<char, 256> buffer;
  ssize_t n = RetryOnEintr([&] {
    return Sys().getxattr(path.c_str(), name, buffer.data(), buffer.size());
  });
  // Missing, unsupported, refused or oversized all mean "nothing stored".
  if (n < 0) return std::nullopt;
  return std::string(buffer.data(), static_cast<std::size_t>(n));
}

std::optional<std::uint32_t> ReadWord(const std::string& path,
                                      const char* name) {
  auto blob = ReadXattr(path, name);
  // Another size is no attribute word, and the copy below needs all four bytes.
  if (!blob || blob->size() != 4) return std::nullopt;
  std::uint32_t word;
  std::memcpy(&word, blob->data(), 4);  // CPU order
  return word;
}

// Whether each device seen so far holds a FAT or exFAT file system: statfs
// once per device, not once per file.
struct FatDevices {
  std::mutex mutex;
  std::map<std::pair<unsigned, unsigned>, bool> known;
};
FatDevices& Devices() {
  static FatDevices devices;
  return devices;
}

bool IsFatDevice(const std::string& path, const struct statx& st) {
  FatDevices& devices = Devices();
  std::pair device{st.stx_dev_major, st.stx_dev_minor};
  {
    std::lock_guard lock(devices.mutex);
    if (auto it = devices.known.find(device); it != devices.known.end()) {
      return it->second;
    }
  }
  // The lock is not held during statfs, so a slow mount does not block lookups of other devices.
  // Two threads may then ask about the same device, and the later answer overwrites the earlier.
  struct statfs fs;
  if (RetryOnEintr([&] { return Sys().statfs(path.c_str(), &fs); }) != 0) {
    return false;
  }  // ask again later
  bool fat = fs.f_type == MSDOS_SUPER_MAGIC || fs.f_type == EXFAT_SUPER_MAGIC;
  std::lock_guard lock(devices.mutex);
  devices.known[device] = fat;
  return fat;
}

std::optional<std::uint32_t> ReadFatAttributes(const std::string& path,
                                               const struct statx& st) {
  // Checked before the open, so files on other file systems are not opened just to ask for
  // attributes.
  if (!IsFatDevice(path, st)) return std::nullopt;
  int fd;
  try {
    fd = OpenCheckedForReading(path, true);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  std::uint32_t word = 0;
  int rc = RetryOnEintr(
      [&] { return Sys().ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &word); });
  // Closed before the result is judged, so both ways out release the descriptor.
  Sys().close(fd);
  if (rc != 0) return std::nullopt;
  return word;
}

// The first store that yields a word wins and the later ones are not read. source is written only
// together with a word, so it keeps the caller's value when none is found.
std::optional<std::uint32_t> ReadStoredAttributes(const std::string& path,
                                                  const struct statx& st,
                                                  AttributeSource& source) {
  std::optional<std::uint32_t> word;
  if ((word = ReadFatAttributes(path, st))) {
    source = AttributeSource::kFatIoctl;
  } else if ((word = ReadWord(path, "system.ntfs_attrib"))) {
    source = AttributeSource::kNtfsXattr;
  } else if ((word = ReadWord(path, "user.cifs.dosattrib"))) {
    source = AttributeSource::kCifsXattr;
  } else if (auto blob = ReadXattr(path, "user.DOSATTRIB")) {
    if ((word = ParseDosAttrib(*blob)))
      source = AttributeSource::kSambaDosAttrib;
  }
  return word;
}

FileTime ReadStoredCreationTime(const std::string& path,
                                CreationSource& source) {
  FileTime created;
  if (auto blob = ReadXattr(path, "user.DOSATTRIB")) {
    // The returned word is ignored because a blob may carry a valid creation time without a valid
    // word. If no time was filled in, the other stores are tried.
    ParseDosAttrib(*blob, &created);
    if (created != FileTime{}) {
      source = CreationSource::kSambaDosAttrib;
      return created;
    }
  }
  const std::pair<const char*, CreationSource> stores[] = {
      {"system.ntfs_crtime", CreationSource::kNtfsCrtime},
      {"user.cifs.creationtime", CreationSource::kCifs}};
  for (const auto& [name, store] : stores) {
    auto blob = ReadXattr(path, name);
    // The first value of the right size ends the search, even when it equals the empty time;
    // source is then left as it was.
    if (blob && blob->size() == 8) {
      created = LoadFileTime(*blob, 0);
      if (created != FileTime{}) source = store;
      return created;
    }
  }
  return FileTime{};
}

UnixTime ToUnixTime(const struct statx_timestamp& time) {
  return {time.tv_sec, time.tv_nsec};
}

// FILETIME counts 100 ns steps from 1601, 11 644 473 600 s before 1970.
UnixTime ToUnixTime(FileTime time) {
  constexpr std::int64_t kStepsPerSecond = 10'000'000;
  constexpr std::int64_t kEpochOffset = 11'644'473'600;
  const auto steps = static_cast<std::int64_t>(
      static_cast<std::uint64_t>(time.high) << 32 | time.low);
  // The remainder is below ten million, so its nanoseconds stay below one second.
  // 116444736010000005 steps make 11644473601 s and 5 steps, hence second 1 and 500 ns. Times
  // before 1970 get negative seconds with nanoseconds still counted forward.
  return {steps / kStepsPerSecond - kEpochOffset,
          static_cast<std::uint32_t>(steps % kStepsPerSecond * 100)};
}

// The mask tells which attributes the file system reports at all; one it does not report counts as
// not set.
bool StatxHas(const struct statx& st, std::uint64_t attribute) {
  return (st.stx_attributes_mask & attribute) != 0 &&
         (st.stx_attributes & attribute) != 0;
}

}  // namespace

std::optional<std::uint32_t> ParseDosAttrib(std::string_view blob,
                                            FileTime* creationTime) {
  // The blob opens with a NUL-terminated hex text; the binary forms follow it
  // with a 16-bit version and level, then 4-aligned valid flags, the word and
  // the version's times.
  std::size_t nul = blob.find('\0');
  // With no NUL, or one only at the very end, the whole blob is the text form.
  if (nul == std::string_view::npos || nul + 1 == blob.size()) {
    return ParseHexText(blob);
  }
  // Rounds up to an even offset after the NUL. For "0x20" the NUL is at 4, so the version is at 6,
  // the flags at 12 and the word at 16; in version 5 the creation time follows at 20, and the blob
  // needs 28 bytes to hold it.
  std::size_t versionAt = (nul + 2) & ~std::size_t{1};
  if (versionAt + 4 > blob.size()) return ParseHexText(blob.substr(0, nul));
  unsigned version =
      static_cast<unsigned char>(blob[versionAt]) |
      static_cast<unsigned>(static_cast<unsigned char>(blob[versionAt + 1]))
          << 8;
  std::size_t flagsAt = (versionAt + 4 + 3) & ~std::size_t{3};
  std::size_t creationAt;
  switch (version) {
    case 3:  // flags, word, EA size, size, allocation size, creation time
      creationAt = flagsAt + 28;
      break;
    case 4:  // flags, word, itime, creation time
      creationAt = flagsAt + 16;
      break;
    case 5:  // flags, word, creation time
      creationAt = flagsAt + 8;
      break;
    default:  // the oldest forms carry the word only as text
      return ParseHexText(blob.substr(0, nul));
  }
  // Keeps the reads of flags and word inside the blob. A binary form cut short here gives no word,
  // without falling back to its text.
  if (flagsAt + 8 > blob.size()) return std::nullopt;
  std::uint32_t flags = LoadLe32(blob, flagsAt);
  // The time has its own flag and length check, so a blob that ends before it can still give its
  // word. It is stored before the word's flag is tested, so the caller may get a time even when
  // the result is empty.
  if (creationTime != nullptr && (flags & 0x10) != 0 &&
      creationAt + 8 <= blob.size()) {
    *creationTime = LoadFileTime(blob, creationAt);
  }
  if ((flags & 0x01) == 0) return std::nullopt;
  return LoadLe32(blob, flagsAt + 4);
}

EntryStatus StatusFromStatx(const std::string& path, const struct statx& st,
                            bool withStoredFacts) {
  EntryStatus status;
  status.isFolder = S_ISDIR(st.stx_mode);
  using Type = EntryStatus::Type;
  status.type = S_ISREG(st.stx_mode)    ? Type::kRegularFile
                : status.isFolder       ? Type::kDirectory
                : S_ISFIFO(st.stx_mode) ? Type::kFifo
                : S_ISCHR(st.stx_mode) || S_ISBLK(st.stx_mode) ? Type::kDevice
                : S_ISSOCK(st.stx_mode)                        ? Type::kSocket
                                                               : Type::kOther;
  status.size = status.isFolder ? 0 : static_cast<std::int64_t>(st.stx_size);
  status.name = LastComponent(path);
  status.lastAccessTime =
      FileTimeFromUnix(st.stx_atime.tv_sec, st.stx_atime.tv_nsec);
  status.lastWriteTime =
      FileTimeFromUnix(st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec);
  status.lastAccess = ToUnixTime(st.stx_atime);
  status.lastWrite = ToUnixTime(st.stx_mtime);
  // A birth time of exactly the epoch is what file systems that keep none
  // (overlays among them) report: not recorded.
  bool hasBirthTime = (st.stx_mask & STATX_BTIME) != 0 &&
                      (st.stx_btime.tv_sec != 0 || st.stx_btime.tv_nsec != 0);
  if (hasBirthTime) {
    status.creationTime =
        FileTimeFromUnix(st.stx_btime.tv_sec, st.stx_btime.tv_nsec);
    status.creation = ToUnixTime(st.stx_btime);
    status.creationSource = CreationSource::kStatx;
  } else if (withStoredFacts) {
    status.creationTime = ReadStoredCreationTime(path, status.creationSource);
    status.creation = ToUnixTime(status.creationTime);
  }

  // Read-only means that nobody has a write bit, as with mode 0444 but not 0644, or that the file
  // is immutable whatever its mode.
  bool readOnly =
      (st.stx_mode & 0222) == 0 || StatxHas(st, STATX_ATTR_IMMUTABLE);
  bool compressed = StatxHas(st, STATX_ATTR_COMPRESSED);
  std::optional<std::uint32_t> stored;
  if (withStoredFacts) {
    stored = ReadStoredAttributes(path, st, status.attributesSource);
  }

  std::uint32_t word;
  if (stored) {
    // The folder bit is taken from the file's mode instead, and kNormal is decided again at the
    // end, since bits added below may rule it out.
    word = *stored & ~(kFolder | kNormal);
  } else {
    // Without a stored word the attributes are derived: files get kArchive, and a leading dot
    // hides any entry except "." and "..".
    word = status.isFolder ? 0 : kArchive;
    if (status.name.size() > 1 && status.name[0] == '.' &&
        status.name != "..") {
      word |= kHidden;
    }
  }
  if (status.isFolder) word |= kFolder;
  if (readOnly) word |= kReadOnly;
  if (compressed) word |= kCompressed;
  // kNormal stands only alone. A stored kNormal on a writable file is stripped to 0 and restored
  // here; on a read-only file the result is kReadOnly by itself.
  if (word == 0) word = kNormal;
  status.attributes = word;
  return status;
}

// A device number can be reused by another file system after an unmount, so a remembered answer
// may go stale; clearing makes the next lookup ask statfs again.
void ForgetFileSystems() {
  FatDevices& devices = Devices();
  std::lock_guard lock(devices.mutex);
  devices.known.clear();
}

}  // namespace calvaro::platform
