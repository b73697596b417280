// SPDX-License-Identifier: MIT

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <system_error>

#include "routines/Calvaro.h"
#include "tests/TestSupport.h"

namespace calvaro {
namespace {

using testing::TempDir;

// Sets a file's last-access and last-write times (UTC seconds).
void SetTimes(const std::string& path, time_t access, time_t write) {
  struct timespec times[2] = {{access, 0}, {write, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// The expected date and time, computed from the seconds with the C library
// alone.
std::string Expected(time_t seconds) {
  char text[64];
  struct tm local;
  localtime_r(&seconds, &local);
  strftime(text, sizeof text, "%d/%m/%Y %H:%M:%S", &local);
  return text;
}

FileTime Ft(std::int64_t unixSeconds) {
  return platform::FileTimeFromUnix(unixSeconds, 0);
}

TEST(FileFactsTest, DatesInLocalTimeOfEachInstant) {
  TempDir dir;
  std::string file = dir.Write("dated", "x");
  // 2002-01-06 17:34:47 UTC and 2002-07-15 08:00:00 UTC, read in Rome.
  SetTimes(file, 1026720000, 1010338487);
  FileDates dates = GetFileDates(file);
  EXPECT_EQ(dates.LastWrite, "06/01/2002 18:34:47");
  EXPECT_EQ(dates.LastAccess, "15/07/2002");

  SetTimes(file, 1010338487, 1026720000);
  EXPECT_EQ(GetFileDates(file).LastWrite, "15/07/2002 10:00:00")
      << "summer time of July, not of the day of the call";

  struct statx st;
  ASSERT_EQ(statx(AT_FDCWD, file.c_str(), 0, STATX_BTIME, &st), 0);
  if ((st.stx_mask & STATX_BTIME) != 0) {
    EXPECT_EQ(GetFileDates(file).Created, Expected(st.stx_btime.tv_sec));
  }
}

// A find record's times keep what the file system keeps below a second, to
// the 100 ns its ticks count.
TEST(FileFactsTest, FindRecordTimesKeepTheirFractionOfASecond) {
  TempDir dir;
  const std::string file = dir.Write("fine", "x");
  const struct timespec times[2] = {{1010338487, 987654321},
                                    {1010338487, 123456789}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  // Seconds from 1601 to 1970, in 100 ns ticks, then the second's ticks.
  constexpr std::uint64_t kAt = (1010338487ULL + 11644473600ULL) * 10000000ULL;
  const FindRecord record = GetFindData(file);
  auto ticks = [](FileTime time) {
    return std::uint64_t{time.high} << 32 | time.low;
  };
  EXPECT_EQ(ticks(record.lastWriteTime), kAt + 1234567);
  EXPECT_EQ(ticks(record.lastAccessTime), kAt + 9876543);
}

TEST(FileFactsTest, FormatterOfFindRecords) {
  FindRecord record;
  FileDates unknown = FormatFileDates(record);
  EXPECT_EQ(unknown.Created, "(sconosciuto)");
  EXPECT_EQ(unknown.LastWrite, "(sconosciuto)");
  EXPECT_EQ(unknown.LastAccess, "(sconosciuto)");

  record.creationTime = Ft(1010358309);    // 2002-01-07 00:05:09 Rome
  record.lastWriteTime = Ft(1041375599);   // 2002-12-31 23:59:59 Rome
  record.lastAccessTime = Ft(1041375599);  // the same moment: date only
  FileDates dates = FormatFileDates(record);
  EXPECT_EQ(dates.Created, "07/01/2002 00:05:09");
  EXPECT_EQ(dates.LastWrite, "31/12/2002 23:59:59");
  EXPECT_EQ(dates.LastAccess, "31/12/2002");
}

TEST(FileFactsTest, DatesTheFormatCanHoldAndNoOthers) {
  // The last second of 9999 in local time, with the zone's offset of then.
  time_t lastSecond = 253402300799;  // 9999-12-31 23:59:59 UTC
  struct tm local;
  ASSERT_NE(localtime_r(&lastSecond, &local), nullptr);
  lastSecond -= local.tm_gmtoff;
  struct Case {
    FileTime time;
    const char* dateAndTime;
  };
  const Case cases[] = {
      {FileTime{}, "(sconosciuto)"},            // not recorded
      {FileTime{1, 0}, "01/01/1601 00:49:56"},  // Rome's local mean time
      {Ft(-1), "01/01/1970 00:59:59"},
      {Ft(0), "01/01/1970 01:00:00"},  // a recorded last write, unlike a birth
      {Ft(lastSecond), "31/12/9999 23:59:59"},
      {Ft(lastSecond + 1), "(sconosciuto)"},  // the year 10000
      {Ft(1000000000000), "(sconosciuto)"},   // the year 33658
      {FileTime{0xFFFFFFFF, 0x7FFFFFFF}, "(sconosciuto)"},
      {FileTime{0xFFFFFFFF, 0xFFFFFFFF}, "(sconosciuto)"},
  };
  for (const Case& c : cases) {
    FindRecord record;
    record.lastWriteTime = record.creationTime = record.lastAccessTime = c.time;
    FileDates dates = FormatFileDates(record);
    EXPECT_EQ(dates.LastWrite, c.dateAndTime)
        << c.time.high << ":" << c.time.low;
    EXPECT_EQ(dates.Created, c.dateAndTime) << c.time.high << ":" << c.time.low;
    const std::string expected = c.dateAndTime;
    EXPECT_EQ(dates.LastAccess,
              expected[0] == '(' ? expected : expected.substr(0, 10))
        << c.time.high << ":" << c.time.low;
  }
}

TEST(FileFactsTest, MissingPath) {
  TempDir dir;
  std::string missing = dir.path() + "missing.exe";
  FindRecord record = GetFindData(missing);
  EXPECT_EQ(record.name, "Errore");
  EXPECT_EQ(record.attributes, 0u);
  EXPECT_EQ(record.sizeLow, 0u);
  EXPECT_EQ(record.lastWriteTime, FileTime{});
  FileDates dates = GetFileDates(missing);
  EXPECT_EQ(dates.Created, "(sconosciuto)");
  EXPECT_EQ(dates.LastWrite, "(sconosciuto)");
  EXPECT_EQ(dates.LastAccess, "(sconosciuto)");
  EXPECT_EQ(GetFileSize(missing, true), 0);
  EXPECT_EQ(GetAttributes(missing, true), 0u);
  EXPECT_FALSE(HasAttribute(missing, 3, true));
  EXPECT_THROW(GetFileSize(missing, false), std::system_error);
  EXPECT_THROW(GetAttributes(missing, false), std::system_error);
  EXPECT_THROW(HasAttribute(missing, 0, false), std::system_error);
  EXPECT_FALSE(FileExists(missing, false));
  EXPECT_FALSE(FileExists(missing, true));
}

TEST(FileFactsTest, SizesByBothMethods) {
  TempDir dir;
  std::string empty = dir.Write("empty", "");
  std::string small = dir.Write("small", "hello");
  // 5 GiB, sparse: its true size by both methods, not a 32-bit remainder.
  std::string sparse = dir.path() + "sparse";
  constexpr std::int64_t kFiveGiB = std::int64_t{5} << 30;
  ASSERT_EQ(truncate(dir.Write("sparse", "").c_str(), kFiveGiB), 0);
  for (bool useFindData : {false, true}) {
    EXPECT_EQ(GetFileSize(empty, useFindData), 0) << useFindData;
    EXPECT_EQ(GetFileSize(small, useFindData), 5) << useFindData;
    EXPECT_EQ(GetFileSize(sparse, useFindData), kFiveGiB) << useFindData;
  }
  FindRecord record = GetFindData(sparse);
  EXPECT_EQ(record.sizeHigh, 1u);
  EXPECT_EQ(record.sizeLow, 1u << 30);
  EXPECT_EQ(record.name, "sparse");
}

TEST(FileFactsTest, AttributeBoxesByBothMethods) {
  TempDir dir;
  std::string plain = dir.Write("plain.txt", "x");
  std::string readOnly = dir.Write("locked.txt", "x");
  chmod(readOnly.c_str(), 0444);
  std::string dotFile = dir.Write(".profile", "x");
  std::string folder = dir.MakeDir("sub");
  // Indexes: read-only, hidden, system, folder, archive, normal, temporary,
  // compressed.
  struct Case {
    std::string path;
    const char* boxes;
  };
  const Case cases[] = {
      {plain, "00001000"},
      {readOnly, "10001000"},
      {dotFile, "01001000"},
      {folder, "00010000"},  // written with a trailing '/'
      {folder.substr(0, folder.size() - 1), "00010000"},
  };
  for (const Case& c : cases) {
    for (bool useFindData : {false, true}) {
      std::string boxes;
      for (int index = 0; index < 8; ++index) {
        boxes += HasAttribute(c.path, index, useFindData) ? '1' : '0';
      }
      EXPECT_EQ(boxes, c.boxes) << c.path << " useFindData=" << useFindData;
    }
  }
  EXPECT_FALSE(HasAttribute(plain, 8, false));
  EXPECT_FALSE(HasAttribute(plain, -1, false));
}

TEST(FileFactsTest, ExistenceByBothMethods) {
  TempDir dir;
  std::string plain = dir.Write("plain", "x");
  std::string readOnly = dir.Write("locked", "x");
  chmod(readOnly.c_str(), 0444);
  std::string dotFile = dir.Write(".hidden", "x");
  std::string folder = dir.MakeDir("sub");
  std::string fifo = dir.path() + "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  dir.Write("helper.dll", "x");
  std::string starred = dir.Write("star*.ocx", "x");
  struct Case {
    std::string path;
    bool byOpening;
    bool byListing;
  };
  const Case cases[] = {
      {plain, true, true},
      {readOnly, true, true},
      {dotFile, true, false},  // listing with mask 0 skips hidden files
      {folder, false, false},
      {folder.substr(0, folder.size() - 1), false, false},
      {fifo, false, true},  // never opened: it would block
      {"/dev/null", false, true},
      {"", false, false},
      {plain + std::string(1, '\0') + ".dll", false, false},  // not "plain"
      // A pattern names no file, whatever it matches; a name that holds a
      // wildcard and exists as written is one.
      {dir.path() + "*.dll", false, false},
      {dir.path() + "help?r.dll", false, false},
      {dir.path() + "*", false, false},
      {dir.path() + "*.ocx", false, false},
      {starred, true, true},
  };
  int before = testing::CountOpenFds();
  for (const Case& c : cases) {
    EXPECT_EQ(FileExists(c.path, false), c.byOpening) << c.path;
    EXPECT_EQ(FileExists(c.path, true), c.byListing) << c.path;
  }
  EXPECT_EQ(testing::CountOpenFds(), before);
}

TEST(FileFactsTest, UnreadableFileDoesNotExistByOpening) {
  TempDir dir;
  std::string secret = dir.Write("secret", "x");
  // No read bit for anyone: the owner is locked out too, and root runs the
  // check as another user.
  ASSERT_EQ(chmod(secret.c_str(), 0000), 0);
  std::optional<bool> answers = testing::RunUnprivileged(
      [&] { return !FileExists(secret, false) && FileExists(secret, true); });
  if (!answers) GTEST_SKIP() << "cannot drop privileges here";
  EXPECT_TRUE(*answers);
}

}  // namespace
}  // namespace calvaro
