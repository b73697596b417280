// SPDX-License-Identifier: MIT

// Facts about one file or folder: find record, size, attributes, dates and
// existence.
#include <array>
#include <optional>
#include <string>
#include <system_error>

#include "platform/Platform.h"
#include "routines/Calvaro.h"

namespace calvaro {
namespace {

// The position in this table is the index that HasAttribute and WordHasAttribute take, so
// reordering entries changes what a caller's index tests: 0 is kReadOnly, 3 is kFolder, 7 is
// kCompressed.
constexpr std::array<std::uint32_t, 8> kAttributeBits{
    platform::kReadOnly,  platform::kHidden,    platform::kSystem,
    platform::kFolder,    platform::kArchive,   platform::kNormal,
    platform::kTemporary, platform::kCompressed};

// The last year DD/MM/YYYY holds; a later moment would show five digits.
constexpr int kLastYear = 9999;

// The time's calendar fields in local time; none where it has no date.
std::optional<platform::LocalTime> LocalDate(FileTime time) {
  // A value-initialized time stands for no date and is turned away before any conversion.
  if (time == FileTime{}) return std::nullopt;
  platform::LocalTime local;
  try {
    local = platform::ToLocalTime(time);
  } catch (const std::system_error&) {
    // A time the platform cannot convert counts as having no date, so FormatDate shows
    // kUnknownText instead of throwing.
    return std::nullopt;
  }
  if (local.year < 1 || local.year > kLastYear) return std::nullopt;
  return local;
}

std::string FormatDate(FileTime time, bool withTime) {
  const std::optional<platform::LocalTime> date = LocalDate(time);
  if (!date) return kUnknownText;
  const platform::LocalTime& local = *date;
  std::string text = TwoDigits(local.day) + "/" + TwoDigits(local.month) + "/" +
                     TwoDigits(local.year);
  if (withTime) {
    // Appended, not "text" + string: see TwoDigits.
    text += ' ';
    text += TwoDigits(local.hour) + ":" + TwoDigits(local.minute) + ":" +
            TwoDigits(local.second);
  }
  return text;
}

}  // namespace

FindRecord GetFindData(const std::string& path) {
  FindRecord record;
  std::optional<platform::EntryStatus> found = platform::FindFirst(path);
  if (!found) {
    // Finding nothing is reported through this name, not by an exception; the other fields keep
    // the values a new FindRecord has.
    record.name = "Errore";
    return record;
  }
  // Unsigned, so that the split below works on plain bits: a size of 4294967301 gives sizeHigh 1
  // and sizeLow 5.
  auto size = static_cast<std::uint64_t>(found->size);
  record.attributes = found->attributes;
  record.creationTime = found->creationTime;
  record.lastAccessTime = found->lastAccessTime;
  record.lastWriteTime = found->lastWriteTime;
  record.sizeHigh = static_cast<std::uint32_t>(size >> 32);
  record.sizeLow = static_cast<std::uint32_t>(size);
  record.name = std::move(found->name);
  return record;
}

std::int64_t GetFileSize(const std::string& path, bool useFindData) {
  if (!useFindData) return platform::QueryLength(path);
  FindRecord record = GetFindData(path);
  // The high word is widened before the shift, since shifting a 32-bit value by 32 is undefined; 1
  // and 5 give 4294967301 again.
  return static_cast<std::int64_t>(std::uint64_t{record.sizeHigh} << 32 |
                                   record.sizeLow);
}

std::uint32_t GetAttributes(const std::string& path, bool useFindData) {
  if (!useFindData) return platform::QueryAttributes(path);
  return GetFindData(path).attributes;
}

bool HasAttribute(const std::string& path, int index, bool useFindData) {
  // Checked before the path is queried, so an index outside the table answers false without
  // touching the file system.
  if (index < 0 || index >= static_cast<int>(kAttributeBits.size())) {
    return false;
  }
  return WordHasAttribute(GetAttributes(path, useFindData), index);
}

bool WordHasAttribute(std::uint32_t word, int index) {
  if (index < 0 || index >= static_cast<int>(kAttributeBits.size())) {
    return false;
  }
  const std::uint32_t mask = kAttributeBits[static_cast<std::size_t>(index)];
  // Compared with the mask, not with zero, so an entry of several bits would need all of them set.
  return (word & mask) == mask;
}

FileDates FormatFileDates(const FindRecord& record) {
  FileDates dates;
  dates.Created = FormatDate(record.creationTime, true);
  dates.LastWrite = FormatDate(record.lastWriteTime, true);
  dates.LastAccess = FormatDate(record.lastAccessTime, false);
  return dates;
}

// Shares LocalDate with FormatDate, so it is true exactly when the formatted text is a date and
// not kUnknownText.
bool IsKnownDate(FileTime time) { return LocalDate(time).has_value(); }

FileDates GetFileDates(const std::string& path) {
  return FormatFileDates(GetFindData(path));
}

FileDates GetEntryDates(const std::string& path) {
  FindRecord record;
  try {
    // If this throws, no time has been assigned yet, so the three dates come from one query or not
    // at all.
    const platform::EntryStatus status = platform::QueryEntry(path);
    record.creationTime = status.creationTime;
    record.lastAccessTime = status.lastAccessTime;
    record.lastWriteTime = status.lastWriteTime;
  } catch (const std::system_error&) {
    // Unknown dates, never another entry's.
  }
  return FormatFileDates(record);
}

bool FileExists(const std::string& path, bool useListing) {
  if (path.empty()) return false;
  if (!useListing) {
    try {
      // Existence here means the file can be opened: any system error, whatever its cause, answers
      // false.
      platform::BinaryFile::Open(path);
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }
  platform::Listing listing(path, 0);
  if (listing.Next().empty()) return false;
  // The folder test is of the path as written: an entry a wildcard matched
  // is not the file the path names.
  try {
    return !HasAttribute(path, kFolderAttribute, false);
  } catch (const std::system_error& error) {
    // A wildcard path that matched an entry but names none itself, or an entry removed since the
    // listing, ends here as false. Other errors reach the caller, unlike in the branch that opens
    // the file.
    if (error.code() == std::errc::no_such_file_or_directory ||
        error.code() == std::errc::not_a_directory) {
      return false;
    }
    throw;
  }
}

}  // namespace calvaro
