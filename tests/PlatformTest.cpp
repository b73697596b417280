// SPDX-License-Identifier: MIT

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <linux/msdos_fs.h>
#include <sched.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/Platform.h"
#include "platform/Syscalls.h"
#include "tests/TestSupport.h"

namespace calvaro::platform {
namespace {

using testing::TempDir;

// The braces pick string's initializer-list constructor, so a zero byte is kept as a character.
// Low byte first: 0x0123 gives the bytes 23 01.
std::string Le16(unsigned v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)};
}
// The low half goes first, so 0x01C1970A becomes 0A 97 C1 01. These helpers shift instead of
// copying memory, which keeps the bytes the same on any CPU.
std::string Le32(std::uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }
std::string Le64(std::uint64_t v) {
  return Le32(static_cast<std::uint32_t>(v)) +
         Le32(static_cast<std::uint32_t>(v >> 32));
}

// The stored DOS attribute blob as file servers write it: a NUL-terminated
// hex text, a 16-bit version and level at the next even offset, then 4-aligned
// valid flags, the word and the version's fields.
std::string DosAttribBlob(unsigned version, const std::string& text,
                          std::uint32_t flags, std::uint32_t word,
                          std::uint64_t created) {
  // Adding the character appends a real NUL byte; adding the literal "\0" would append nothing.
  // With the text "0x20" the blob is 5 bytes here, 6 after the even padding, 10 after version and
  // level, and 12 once aligned. An empty text goes 1, 2, 6, 8.
  std::string blob = text + '\0';
  if (blob.size() % 2 != 0) blob += '\0';
  blob += Le16(version) + Le16(version);
  while (blob.size() % 4 != 0) blob += '\0';
  // With an empty text the flags sit at offset 8, the word at 12 and, in version 5, the creation
  // time at 16, for 24 bytes in all.
  blob += Le32(flags) + Le32(word);
  // These 20 bytes stand between the word and the creation time in version 3 alone. Leaving them
  // out would make a parser take the time from the wrong offset.
  if (version == 3) blob += Le32(0) + Le64(0) + Le64(0);  // EA, sizes
  if (version == 4) blob += Le64(0);                      // itime
  blob += Le64(created);
  if (version == 3) blob += Le64(0);  // change time
  return blob;
}

// Each row gives a blob with the word and the creation time expected from it; a created value of 0
// stands for a blob that yields no time.
TEST(PlatformTest, ParsesStoredDosAttributeBlobs) {
  constexpr std::uint64_t kCreated = 0x01C1970A12345678;
  struct Case {
    const char* name;
    std::string blob;
    std::optional<std::uint32_t> word;
    std::uint64_t created;
  };
  // In the flags, 0x01 vouches for the word and 0x10 for the creation time, so 0x11 gives both.
  // The version 3 row holds the text "0x20" beside the word 0x23 and expects 0x23: the binary word
  // beats the text. The cut at 13 bytes leaves a single byte of the word, which starts at offset
  // 12. The row with a NUL passes its length, as the literal alone would stop before it.
  const Case cases[] = {
      {"text", "0x22", 0x22, 0},
      {"text with NUL", std::string("0x21\0", 5), 0x21, 0},
      {"upper-case hex", "0X2A", 0x2A, 0},
      {"not hex", "0xZZ", std::nullopt, 0},
      {"no prefix", "22", std::nullopt, 0},
      {"empty", "", std::nullopt, 0},
      {"version 3", DosAttribBlob(3, "0x20", 0x11, 0x23, kCreated), 0x23,
       kCreated},
      {"version 4", DosAttribBlob(4, "", 0x11, 0x06, kCreated), 0x06, kCreated},
      {"version 5", DosAttribBlob(5, "", 0x11, 0x01, kCreated), 0x01, kCreated},
      {"version 5 word not valid", DosAttribBlob(5, "", 0x10, 0x02, kCreated),
       std::nullopt, kCreated},
      {"version 5 time not valid", DosAttribBlob(5, "", 0x01, 0x02, kCreated),
       0x02, 0},
      {"version 5 cut short", DosAttribBlob(5, "", 0x11, 0x02, 0).substr(0, 13),
       std::nullopt, 0},
  };
  for (const Case& c : cases) {
    FileTime created;
    EXPECT_EQ(ParseDosAttrib(c.blob, &created), c.word) << c.name;
    // The high half is widened to 64 bits before the shift; shifting a 32-bit value by 32 is
    // undefined.
    EXPECT_EQ(std::uint64_t{created.high} << 32 | created.low, c.created)
        << c.name;
  }
  // Every prefix of a valid blob parses without reading past its end.
  std::string blob = DosAttribBlob(3, "0x20", 0x11, 0x23, kCreated);
  // The bound is inclusive, so the empty prefix and the whole blob are both tried. The results are
  // dropped: what matters is that no length makes the parser crash or trips a memory checker.
  for (std::size_t n = 0; n <= blob.size(); ++n)
    ParseDosAttrib(blob.substr(0, n));
}

// With no stored attributes on these new files, the word has to come from the name, the mode and
// the type.
TEST(PlatformTest, AttributeWordFromTheFilesOwnMetadata) {
  TempDir dir;
  std::string plain = dir.Write("plain.txt", "x");
  std::string readOnly = dir.Write("locked.txt", "x");
  chmod(readOnly.c_str(), 0444);
  std::string dotFile = dir.Write(".profile", "x");
  std::string folder = dir.MakeDir("sub");
  std::string dotFolder = dir.MakeDir(".config");
  std::string link = dir.path() + "link";
  // The link aims at the 0444 file, so a read-only result can only come from following it: the
  // link's own name and mode would not give that.
  symlink(readOnly.c_str(), link.c_str());
  struct Case {
    std::string path;
    std::uint32_t word;
  };
  // A leading dot in the name means hidden, except in "." and "..", which name folders and must
  // not count as dot names. The substr row asks for the same folder without its trailing slash.
  const Case cases[] = {
      {plain, kArchive},
      {readOnly, kArchive | kReadOnly},
      {dotFile, kArchive | kHidden},
      {folder, kFolder},
      {folder.substr(0, folder.size() - 1), kFolder},
      {dotFolder, kFolder | kHidden},
      {link, kArchive | kReadOnly},  // links are followed
      {dir.path() + ".", kFolder},
      {dir.path() + "sub/..", kFolder},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QueryAttributes(c.path), c.word) << c.path;
    EXPECT_EQ(QueryEntry(c.path).isFolder, (c.word & kFolder) != 0) << c.path;
  }
  EXPECT_THROW(QueryAttributes(dir.path() + "missing"), std::system_error);
  // A trailing slash demands a folder, so path resolution fails on a regular file even though the
  // name exists.
  EXPECT_THROW(QueryAttributes(plain + "/"), std::system_error);

  // Read-only means nobody may write: a write bit for the group or for
  // others is enough to make it writable.
  const struct {
    // What counts is mode & 0222. For 0464 that leaves 0020, the group's write bit, so the file is
    // writable; for 0400 and 0000 it leaves nothing, so they are read-only. Read bits play no
    // part, as 0022 shows.
    mode_t mode;
    bool readOnly;
  } modes[] = {{0444, true},  {0400, true},  {0000, true},  {0644, false},
               {0464, false}, {0446, false}, {0244, false}, {0022, false}};
  const std::string file = dir.Write("moded", "x");
  for (const auto& m : modes) {
    ASSERT_EQ(chmod(file.c_str(), m.mode), 0);
    EXPECT_EQ(QueryAttributes(file),
              m.readOnly ? kArchive | kReadOnly : kArchive)
        << std::oct << m.mode;
  }
}

TEST(PlatformTest, ImmutableFileIsReadOnly) {
  TempDir dir;
  std::string file = dir.Write("frozen", "x");
  // Setting the flag takes a privilege and a file system that supports it, so a failing command
  // skips the test. The quotes keep the path as one shell word.
  if (std::system(("chattr +i '" + file + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "this file system or user cannot set the immutable flag";
  }
  std::uint32_t word = QueryAttributes(file);
  // The flag is cleared before the check because an immutable file cannot be deleted, not even by
  // root, and would block the removal of its folder. The word was read while the flag was still
  // set.
  std::system(("chattr -i '" + file + "'").c_str());
  // The mode was not touched, so the read-only bit here can come only from the immutable flag.
  EXPECT_EQ(word, kArchive | kReadOnly);
}

TEST(PlatformTest, CompressedFlagWhereTheFileSystemKeepsIt) {
  TempDir dir;
  std::string file = dir.Write("packed", "x");
  if (std::system(("chattr +c '" + file + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "this file system keeps no compression flag";
  }
  // The mask limits the check to the compression bit, whatever other bits the word carries.
  EXPECT_EQ(QueryAttributes(file) & kCompressed, kCompressed);
}

TEST(PlatformTest, StoredDosAttributesFromARealExtendedAttribute) {
  TempDir dir;
  std::string file = dir.Write("from-windows.txt", "x");
  // Flags of 0 let setxattr create the attribute or replace it, so the same helper serves the
  // first store and the later ones. The value is stored without a closing NUL.
  auto store = [&](const std::string& word) {
    return setxattr(file.c_str(), "user.DOSATTRIB", word.data(), word.size(),
                    0) == 0;
  };
  if (!store("0x26")) {  // hidden, system, archive
    GTEST_SKIP() << "this file system refuses user attributes: "
                 << std::strerror(errno);
  }
  // 0x26 is 0x02 + 0x04 + 0x20. The name has no leading dot, so hidden can come only from the
  // stored word.
  EXPECT_EQ(QueryAttributes(file), kHidden | kSystem | kArchive);
  // The write bits still count; the folder bit still comes from the type.
  // Only root may change a read-only file's attributes, so store first.
  ASSERT_TRUE(store("0x10")) << std::strerror(errno);
  ASSERT_EQ(chmod(file.c_str(), 0444), 0) << std::strerror(errno);
  // The stored 0x10 is dropped because the entry is a file, and the mode adds read-only. No
  // archive bit appears: a stored word replaces the derived one and is not merged with it.
  EXPECT_EQ(QueryAttributes(file), kReadOnly);
  // A stored word of nothing reads as "normal".
  ASSERT_EQ(chmod(file.c_str(), 0644), 0) << std::strerror(errno);
  // The mode had to be made writable first, both to let an ordinary user store the attribute and
  // to keep read-only out of the expected word.
  ASSERT_TRUE(store("0x0")) << std::strerror(errno);
  EXPECT_EQ(QueryAttributes(file), kNormal);
}

// Fakes of the sources this machine cannot produce, through the seam.
std::map<std::string, std::string> fakeXattrs;
// The type FakeStatfs reports for every path. SetUp puts it back to ext4 before each test of the
// fixture.
long fakeFsType = 0;
// Handed out by FakeIoctl. SetUp does not reset it, so a test that picks a FAT type must set it
// first.
std::uint32_t fakeFatWord = 0;

// The path is ignored, so files and folders alike appear to carry whatever is in fakeXattrs.
// Failures follow the real call: -1 with the reason in errno.
ssize_t FakeGetxattr(const char*, const char* name, void* value, size_t size) {
  auto it = fakeXattrs.find(name);
  if (it == fakeXattrs.end()) {
    errno = ENODATA;
    return -1;
  }
  // A buffer that is too small gets ERANGE and no bytes, never a cut value. A size of 0 takes this
  // branch too unless the value is empty; it is not treated as a question about the length.
  if (it->second.size() > size) {
    errno = ERANGE;
    return -1;
  }
  std::memcpy(value, it->second.data(), it->second.size());
  return static_cast<ssize_t>(it->second.size());
}

int FakeStatfs(const char*, struct statfs* result) {
  // Zeroing the whole struct first leaves the type as the one field that says anything.
  std::memset(result, 0, sizeof *result);
  result->f_type = fakeFsType;
  return 0;
}

int FakeIoctl(int, unsigned long request, void* argument) {
  // Other requests fail with ENOTTY, as on a file whose driver does not know them, so no other
  // source of flags can answer through this fake.
  if (request != FAT_IOCTL_GET_ATTRIBUTES) {
    errno = ENOTTY;
    return -1;
  }
  // The argument must point to at least four writable bytes.
  std::memcpy(argument, &fakeFatWord, sizeof fakeFatWord);
  return 0;
}

// Puts the fakes in place of three system calls for one test at a time. Calls that are not
// replaced, such as statx, still reach the real files in dir_, so types, modes and names are
// genuine while the stored attributes are made up.
class StoredSourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fakeXattrs.clear();
    fakeFsType = EXT4_SUPER_MAGIC;
    Sys().getxattr = &FakeGetxattr;
    Sys().statfs = &FakeStatfs;
    Sys().ioctl = &FakeIoctl;
    // Needed whenever the reported type changes: here, in TearDown and before the switch to FAT.
    // An answer kept from the real statfs would otherwise hide the fake one.
    ForgetFileSystems();
  }
  void TearDown() override {
    // Also undoes a statx fake that a test installed for itself, so nothing leaks into the tests
    // that follow.
    ResetSyscalls();
    ForgetFileSystems();
  }
  TempDir dir_;
};

// Copies the word in the CPU's own byte order, unlike Le32, which fixes the order. The two agree
// on a little-endian machine.
std::string CpuWord(std::uint32_t word) {
  std::string bytes(4, '\0');
  std::memcpy(bytes.data(), &word, 4);
  return bytes;
}

// Sources are added from the weakest to the strongest and the earlier ones stay in place, so each
// step proves that the new source overrides those before it.
TEST_F(StoredSourcesTest, StrongestSourceWins) {
  std::string file = dir_.Write("f", "x");
  // Checks the word and the source named for it together, since a right word from the wrong source
  // would be a hidden error in the ranking.
  auto expect = [&](std::uint32_t word, AttributeSource source,
                    const char* what) {
    EXPECT_EQ(QueryAttributes(file), word) << what;
    EXPECT_EQ(QueryEntry(file).attributesSource, source) << what;
  };
  expect(kArchive, AttributeSource::kDerived, "no stored source");
  // A blob that holds no word is no source.
  fakeXattrs["user.DOSATTRIB"] = DosAttribBlob(5, "", 0x10, 0x21, 1);
  expect(kArchive, AttributeSource::kDerived, "Samba's blob without a word");
  fakeXattrs["user.DOSATTRIB"] = "0x21";
  expect(kArchive | kReadOnly, AttributeSource::kSambaDosAttrib, "Samba's");
  // The expected word is hidden alone: the archive and read-only bits of Samba's 0x21, still
  // present, must not be mixed in.
  fakeXattrs["user.cifs.dosattrib"] = CpuWord(kHidden);
  expect(kHidden, AttributeSource::kCifsXattr, "CIFS's");
  fakeXattrs["system.ntfs_attrib"] = CpuWord(kSystem | kArchive);
  expect(kSystem | kArchive, AttributeSource::kNtfsXattr, "ntfs-3g's");
  // Three bytes in place of four. The query has to move on to the next source, the CIFS word that
  // is still set, and not fail or give up.
  fakeXattrs["system.ntfs_attrib"] = "bad";  // wrong size: not an answer
  expect(kHidden, AttributeSource::kCifsXattr, "a word of the wrong size");

  // The file system was already asked about while it was ext4, so that answer must go before the
  // new type can be seen.
  ForgetFileSystems();
  fakeFsType = MSDOS_SUPER_MAGIC;
  fakeFatWord = kTemporary | kArchive;
  expect(kTemporary | kArchive, AttributeSource::kFatIoctl, "FAT's");
}

// A stored word means what it says, but for two bits: the folder bit comes
// from the entry's type, and Normal stands only for a word with no other bit.
TEST_F(StoredSourcesTest, StoredNormalAndFolderBitsFollowTheEntry) {
  const std::string file = dir_.Write("f", "x");
  const std::string folder = dir_.MakeDir("sub");
  struct Case {
    const char* stored;
    std::uint32_t fileWord;
    std::uint32_t folderWord;
  };
  // 0xA1 is 0x80 + 0x20 + 0x01; the Normal bit 0x80 goes because others remain. 0x90 is Normal and
  // folder: on a file both are dropped, and the empty rest reads as Normal, while on a folder only
  // the folder bit is left.
  const Case cases[] = {
      {"0xA1", kArchive | kReadOnly, kFolder | kArchive | kReadOnly},
      {"0x82", kHidden, kFolder | kHidden},
      {"0x80", kNormal, kFolder},
      {"0x90", kNormal, kFolder},
      {"0x10", kNormal, kFolder},
      {"0x0", kNormal, kFolder},
  };
  for (const Case& c : cases) {
    // One assignment serves both queries below, as the fake getxattr does not look at the path.
    fakeXattrs["user.DOSATTRIB"] = c.stored;
    EXPECT_EQ(QueryAttributes(file), c.fileWord) << c.stored;
    EXPECT_EQ(QueryAttributes(folder), c.folderWord) << c.stored;
  }
}

// Two ways file systems say they keep no birth time: they leave it out of
// the answer, or give exactly the epoch (overlays do).
int StatxWithoutBirthTime(int dirfd, const char* path, int flags, unsigned mask,
                          struct statx* st) {
  int rc = ::statx(dirfd, path, flags, mask, st);
  // Only the mask bit is cleared; stx_btime may still hold a real time. A caller that reads the
  // field without looking at the mask fails the test.
  st->stx_mask &= ~unsigned{STATX_BTIME};
  return rc;
}
int StatxWithBirthAtTheEpoch(int dirfd, const char* path, int flags,
                             unsigned mask, struct statx* st) {
  int rc = ::statx(dirfd, path, flags, mask, st);
  // Here the mask claims a birth time and the field is zero, so looking at the mask alone is not
  // enough: the value must be tested too.
  st->stx_mask |= STATX_BTIME;
  st->stx_btime = {};
  return rc;
}

TEST_F(StoredSourcesTest, StoredCreationTimeWhereNoBirthTime) {
  for (auto fake : {&StatxWithoutBirthTime, &StatxWithBirthAtTheEpoch}) {
    // The second round must not find the attributes left by the first, or the checks for "no
    // creation time" would fail.
    fakeXattrs.clear();
    std::string file = dir_.Write("f", "x");
    Sys().statx = fake;
    // With no birth time and nothing stored, the time stays zero and the source says so; no other
    // timestamp is put in its place.
    EXPECT_EQ(QueryEntry(file).creationTime, FileTime{});
    EXPECT_EQ(QueryEntry(file).creationSource, CreationSource::kNone);
    // 0x01C1970A00000001 steps of 100 ns from 1601 are 2002-01-06
    // 23:29:34.8551681 UTC, and 100 ns more for each step above it.
    constexpr std::int64_t kSeconds = 1010359774;
    // The last step, 1 in the low half, is included: the fraction .8551681 s is 855,168,100 ns.
    constexpr std::uint32_t kNanoseconds = 855'168'100;
    struct Case {
      const char* name;
      std::string blob;
      std::uint32_t low;
      CreationSource source;
    };
    // The order of the rows matters: each attribute stays set while the next is added, so each
    // must override those before it. Samba's blob comes last and wins here, although it is the
    // weakest source for the attribute word. The low halves 1, 2 and 3 tell which source was used.
    const Case cases[] = {
        {"user.cifs.creationtime", Le64(0x01C1970A00000001), 1,
         CreationSource::kCifs},
        {"system.ntfs_crtime", Le64(0x01C1970A00000002), 2,
         CreationSource::kNtfsCrtime},
        {"user.DOSATTRIB", DosAttribBlob(5, "", 0x11, 0x20, 0x01C1970A00000003),
         3, CreationSource::kSambaDosAttrib},
    };
    for (const Case& c : cases) {
      fakeXattrs[c.name] = c.blob;
      const EntryStatus status = QueryEntry(file);
      EXPECT_EQ(status.creationTime, (FileTime{c.low, 0x01C1970A})) << c.name;
      EXPECT_EQ(status.creationSource, c.source) << c.name;
      // Each row lies 100 ns after the one before: for a low half of 3 the nanoseconds are
      // 855,168,100 + 200 = 855,168,300.
      EXPECT_EQ(status.creation,
                (UnixTime{kSeconds, kNanoseconds + 100 * (c.low - 1)}))
          << c.name;
    }
  }
}

TEST(PlatformTest, TimesKeepTheirNanoseconds) {
  TempDir dir;
  const std::string file = dir.Write("f", "x");
  // Access time first, then write time, as utimensat takes them. Neither fraction is a multiple of
  // 100 ns, so a detour through FileTime's 100 ns steps would lose the last digits and be noticed.
  const timespec times[2] = {{1'000'000'000, 123'456'789},
                             {1'100'000'000, 987'654'321}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  // Nothing reads the file between setting the times and this query, since a read could move the
  // access time.
  const EntryStatus status = QueryEntry(file);
  EXPECT_EQ(status.lastAccess, (UnixTime{1'000'000'000, 123'456'789}));
  EXPECT_EQ(status.lastWrite, (UnixTime{1'100'000'000, 987'654'321}));
  // The birth time cannot be set from here, so its value is unknown; where statx supplies one, the
  // test asks only that it is not zero.
  if (status.creationSource == CreationSource::kStatx) {
    EXPECT_NE(status.creation, UnixTime{});
  }
}

TEST(PlatformTest, ListingFollowsPatternsAndMasks) {
  TempDir dir;
  dir.Write("readme", "x");
  dir.Write("Setup.EXE", "x");
  dir.Write(".hidden", "x");
  dir.Write("..nascosto", "x");  // a name, not the folder above
  dir.Write("star*name", "x");
  dir.MakeDir("folder");
  // Collects a whole listing; an empty string from Next() marks its end. The two special entries
  // are left out only when the name is exactly "." or "..", which keeps "..nascosto" in.
  auto list = [&](const std::string& pattern, std::uint32_t mask) {
    std::vector<std::string> names;
    Listing listing(pattern, mask);
    for (std::string name = listing.Next(); !name.empty();
         name = listing.Next()) {
      if (name != "." && name != "..") names.push_back(name);
    }
    // Folders are read in no set order, so the names are sorted before comparing. The order is by
    // byte: dots, then capitals, then small letters.
    std::sort(names.begin(), names.end());
    return names;
  };
  using Names = std::vector<std::string>;
  const std::string& d = dir.path();
  // 30 is 2 + 4 + 8 + 16, so it lets in hidden entries (2) and folders (16). With mask 0, plain
  // files still appear but those two kinds do not.
  EXPECT_EQ(list(d + "*.*", 30), (Names{"..nascosto", ".hidden", "Setup.EXE",
                                        "folder", "readme", "star*name"}));
  EXPECT_EQ(list(d + "*.*", 0), (Names{"Setup.EXE", "readme", "star*name"}));
  EXPECT_EQ(list(d + "*.exe", 0), (Names{"Setup.EXE"}));
  EXPECT_EQ(list(d + "re?dme", 0), (Names{"readme"}));
  EXPECT_EQ(list(d + "readme", 0), (Names{"readme"}));
  EXPECT_EQ(list(d + "star*name", 0), (Names{"star*name"}))
      << "exists as written";
  EXPECT_EQ(list(d + "folder", 0), Names{}) << "mask 0 lists no folder";
  EXPECT_EQ(list(d + "folder", 16), (Names{"folder"}));
  // Naming a hidden entry exactly does not lift the mask: it still takes the bit 2 to list it, as
  // the "..nascosto" lines show both ways.
  EXPECT_EQ(list(d + ".hidden", 0), Names{});
  EXPECT_EQ(list(d + "..nascosto", 0), Names{});
  EXPECT_EQ(list(d + "..nascosto", 2), (Names{"..nascosto"}));
  EXPECT_EQ(list(d + "..n*", 2), (Names{"..nascosto"}));
  EXPECT_EQ(list(d + "missing", 0), Names{});
  // A folder that does not exist gives an empty listing and no exception, unlike QueryAttributes
  // on a missing path.
  EXPECT_EQ(list(d + "missing/*.*", 30), Names{});
  EXPECT_EQ(list("", 30), Names{});
}

TEST(PlatformTest, WildcardsFollowWindowsOwnRules) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // Matching ignores case and must cover the whole name, so "*.exe" refuses "a.exe.bak". "*.*"
  // also accepts a name without a dot, and brackets are ordinary characters. The UTF-8 name is
  // split into two literals because the hex escape would otherwise take the following "c" as one
  // more digit.
  const Case cases[] = {
      {"*.*", "noext", true},
      {"*.*", ".profile", true},
      {"*.exe", "A.EXE", true},
      {"*.exe", "a.exe.bak", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"a?c",
       "a\xc3\xa8"
       "c",
       true},  // '?' takes one UTF-8 character
      {"*", "", true},
      {"*a*b", "xxaxxb", true},
      {"*a*b", "xxaxxbc", false},
      {"[ab]", "a", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesWildcards(c.pattern, c.name), c.matches)
        << c.pattern << " ~ " << c.name;
  }
}

// A miss is an empty optional here and not an exception, for an exact name as for a pattern. The
// ASSERTs stop the test before an empty optional is dereferenced.
TEST(PlatformTest, FindFirstNamesTheEntryOrTheFirstMatch) {
  TempDir dir;
  dir.Write("only.dll", "12345");
  std::optional<EntryStatus> byName = FindFirst(dir.path() + "only.dll");
  ASSERT_TRUE(byName);
  EXPECT_EQ(byName->name, "only.dll");
  EXPECT_EQ(byName->size, 5);
  // The pattern is in capitals and the name is not; the result carries the name as it is on disk.
  std::optional<EntryStatus> byPattern = FindFirst(dir.path() + "*.DLL");
  ASSERT_TRUE(byPattern);
  EXPECT_EQ(byPattern->name, "only.dll");
  EXPECT_FALSE(FindFirst(dir.path() + "*.ocx"));
  EXPECT_FALSE(FindFirst(dir.path() + "missing"));
  std::optional<EntryStatus> folder = FindFirst(dir.path());
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->isFolder);
}

// Opening a FIFO for reading normally blocks until a writer comes, and none does here, so the
// refusal must come without waiting.
TEST(PlatformTest, BinaryFileRefusesAnythingButRegularFiles) {
  TempDir dir;
  std::string fifo = dir.path() + "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  std::string folder = dir.MakeDir("sub");
  // Counted after the entries are made and compared at the end: a refused open must not leave a
  // descriptor behind.
  int before = testing::CountOpenFds();
  for (const std::string& path :
       {fifo, folder, std::string("/dev/null"), std::string("/dev/zero"),
        dir.path() + "missing"}) {
    EXPECT_THROW(BinaryFile::Open(path), std::system_error) << path;
  }
  EXPECT_EQ(testing::CountOpenFds(), before);
}

// Where a file's holes are, as the file system reports them: a hole's end,
// the data's own offsets, nothing after the last data, and the offset itself
// where the system cannot tell.
TEST(PlatformTest, DataFromPassesOverReportedHoles) {
  TempDir dir;
  // 256 KiB, or 262,144 bytes, leaves room for whole unwritten blocks on either side of the data.
  constexpr std::int64_t kData = 256 << 10;
  const std::string sparse = dir.path() + "sparse.bin";
  const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  // Growing the file by ftruncate sets its length to 1 MiB without writing; the five bytes written
  // next are its only data.
  ASSERT_EQ(::ftruncate(fd, 4 * kData), 0);
  ASSERT_EQ(::pwrite(fd, "x.dll", 5, kData), 5);
  ::close(fd);
  const std::string dense = dir.Write("dense.bin", std::string(8192, 'x'));
  const BinaryFile full = BinaryFile::Open(dense);
  EXPECT_FALSE(full.MayHoldHoles());
  EXPECT_EQ(full.DataFrom(100), 100);
  const BinaryFile file = BinaryFile::Open(sparse);
  ASSERT_TRUE(file.MayHoldHoles());
  // A file system that does not report holes treats the whole file as data and answers 0, which
  // leaves nothing to check.
  if (file.DataFrom(0) == 0) GTEST_SKIP() << "no holes reported here";
  EXPECT_EQ(file.DataFrom(0), kData);
  // The last byte of the hole still leads to the data's start, while an offset within the five
  // written bytes comes back unchanged.
  EXPECT_EQ(file.DataFrom(kData - 1), kData);
  EXPECT_EQ(file.DataFrom(kData + 3), kData + 3);
  // This offset is inside the file but past its data; the next one, at 2 MiB, is past the end of
  // the file. Both get the same answer.
  EXPECT_EQ(file.DataFrom(2 * kData), BinaryFile::kNoDataAfter);
  EXPECT_EQ(file.DataFrom(8 * kData), BinaryFile::kNoDataAfter);
  // When the seek fails, DataFrom gives back the offset it was asked about, so a reader goes
  // through the bytes and skips none. Offset 0 gave kData just before, which shows the fallback at
  // work.
  Sys().lseek = [](int, off_t, int) -> off_t {
    errno = EINVAL;
    return -1;
  };
  EXPECT_EQ(file.DataFrom(0), 0);
  ResetSyscalls();
}

// Opens for reading (not O_PATH) that gave anything but a regular file.
std::atomic<int> readingOpens{0};
// Must stay 0 through the race below: even a refused open may not have opened a FIFO or device for
// reading on the way.
std::atomic<int> nonRegularOpens{0};

// Passes the call on and keeps count. Descriptors opened with O_PATH are not counted, as they name
// an entry without opening it for reading.
int WatchedOpen(const char* path, int flags) {
  int fd = ::open(path, flags);
  if (fd >= 0 && (flags & O_PATH) == 0) {
    ++readingOpens;
    struct stat st;
    // The type is asked of the descriptor, not the path, since the path may name something else by
    // now.
    if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) ++nonRegularOpens;
  }
  return fd;
}

TEST(PlatformTest, BinaryFileNeverOpensWhatIsSwappedInForReading) {
  // The opened path is swapped, by another thread, with a FIFO and with a
  // link to /dev/zero and back, over and over, while it is opened.
  TempDir dir;
  std::string target = dir.Write("target", "regular");
  std::string fifo = dir.path() + "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  std::string zero = dir.path() + "zero";
  ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
  std::atomic<bool> done{false};
  std::thread racer([&] {
    while (!done) {
      for (const std::string& other : {fifo, zero}) {
        // The first exchange puts the FIFO or the link at the target's name and the second puts
        // the regular file back, so each name has its own entry again before the next one is used.
        for (int twice = 0; twice < 2; ++twice) {
          // RENAME_EXCHANGE swaps the two names in one step, so the target never goes missing.
          // That is why the refusals below may be held to EINVAL and not to a missing file.
          renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, other.c_str(),
                    RENAME_EXCHANGE);
        }
      }
    }
  });
  readingOpens = nonRegularOpens = 0;
  Sys().open = &WatchedOpen;
  int opened = 0, refused = 0, before = testing::CountOpenFds();
  // Runs until both outcomes were seen 200 times, with a ceiling on the rounds in case the
  // scheduler rarely lets one of them happen.
  for (int round = 0; round < 200000 && (opened < 200 || refused < 200);
       ++round) {
    try {
      BinaryFile file = BinaryFile::Open(target);
      EXPECT_EQ(file.ReadWindow(1, 100), "regular");
      ++opened;
    } catch (const std::system_error& error) {
      EXPECT_EQ(error.code().value(), EINVAL) << error.what();
      ++refused;
    }
  }
  // The thread must be told to stop and be joined before the checks and before its captured locals
  // go away; destroying a joinable std::thread ends the process. For the same reason no ASSERT,
  // which would return early, stands between its start and here.
  done = true;
  racer.join();
  ResetSyscalls();
  EXPECT_GE(opened, 200);
  EXPECT_GE(refused, 200) << "the race was not met";
  // One open for reading for each success, and so none for the refusals: the type is settled
  // before the file is opened for reading.
  EXPECT_EQ(readingOpens, opened);
  EXPECT_EQ(nonRegularOpens, 0);
  EXPECT_EQ(testing::CountOpenFds(), before);
}

// Positions count from 1, so a window at 8 of ten bytes gives "789". A window that runs past the
// end is cut short, and one that starts past it is empty, with no error.
TEST(PlatformTest, BinaryFileReadsTheBytesThatExist) {
  TempDir dir;
  std::string file = dir.Write("ten", "0123456789");
  int before = testing::CountOpenFds();
  {
    BinaryFile opened = BinaryFile::Open(file);
    EXPECT_EQ(opened.Length(), 10);
    EXPECT_EQ(opened.ReadWindow(1, 4), "0123");
    EXPECT_EQ(opened.ReadWindow(8, 30000), "789");
    EXPECT_EQ(opened.ReadWindow(11, 30000), "");
    EXPECT_EQ(opened.ReadWindow(29001, 30000), "");
    // The descriptor passes to the new object, which must still read. When the block ends both
    // objects are destroyed, and the count below shows it was released.
    BinaryFile moved = std::move(opened);
    EXPECT_EQ(moved.ReadWindow(10, 1), "9");
  }
  EXPECT_EQ(testing::CountOpenFds(), before);
}

// State for the pread fake, kept outside it because the lambda captures nothing. The test sets
// both before each read: the count back to 0, and the errno that the first call is to fail with.
int preadCalls = 0;
int preadFailure = 0;

// The same pair for the statx fake.
int statxCalls = 0;
int statxFailure = 0;

// Whether a path is a folder, without the exception QueryEntry throws for a
// path that is not there: the same answer for every kind of entry, links
// followed, and false for whatever cannot be queried.
TEST(PlatformTest, IsFolderPathAnswersAsQueryEntryDoes) {
  TempDir dir;
  const std::string file = dir.Write("file.txt", "x");
  const std::string folder = dir.MakeDir("sub");
  const std::string toFolder = dir.path() + "to-sub";
  const std::string toFile = dir.path() + "to-file";
  const std::string dangling = dir.path() + "dangling";
  const std::string loop = dir.path() + "loop";
  ASSERT_EQ(symlink(folder.c_str(), toFolder.c_str()), 0);
  ASSERT_EQ(symlink(file.c_str(), toFile.c_str()), 0);
  ASSERT_EQ(symlink((dir.path() + "nothing").c_str(), dangling.c_str()), 0);
  // A link to itself cannot be resolved, so the query fails; the expected answer is a plain false.
  ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
  const struct {
    std::string path;
    bool folder;
  } cases[] = {
      {folder, true},
      {folder.substr(0, folder.size() - 1), true},
      {toFolder, true},
      {toFolder + "/", true},
      {dir.path() + "sub/..", true},
      {file, false},
      {toFile, false},
      {file + "/", false},
      {file + "/x", false},
      {dangling, false},
      {loop, false},
      {dir.path() + "missing", false},
      {dir.path() + "missing/sub", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsFolderPath(c.path), c.folder) << c.path;
    // Stays false when QueryEntry throws, which turns its exception into the answer IsFolderPath
    // should give.
    bool queried = false;
    try {
      queried = QueryEntry(c.path).isFolder;
    } catch (const std::system_error&) {
    }
    EXPECT_EQ(queried, c.folder) << c.path;
  }

  // An interrupted query is asked again; another failure is no folder.
  Sys().statx = [](int dirfd, const char* path, int flags, unsigned mask,
                   struct statx* result) {
    // Only the first call after a reset fails; later ones reach the real statx.
    if (++statxCalls == 1) {
      errno = statxFailure;
      return -1;
    }
    return ::statx(dirfd, path, flags, mask, result);
  };
  statxCalls = 0;
  statxFailure = EINTR;
  EXPECT_TRUE(IsFolderPath(folder));
  // One interrupted call and one repeat, no more.
  EXPECT_EQ(statxCalls, 2);
  statxCalls = 0;
  statxFailure = EACCES;
  // A second call would have succeeded and said true, so false proves that EACCES is not retried.
  EXPECT_FALSE(IsFolderPath(folder));
  ResetSyscalls();
}

TEST(PlatformTest, ReadsRetryInterruptionsAndReportOtherErrors) {
  TempDir dir;
  std::string file = dir.Write("f", "abcdef");
  Sys().pread = [](int fd, void* buffer, size_t size, off_t offset) -> ssize_t {
    if (++preadCalls == 1) {
      errno = preadFailure;
      return -1;
    }
    // Short reads too: one byte at a time.
    return ::pread(fd, buffer, size > 0 ? 1 : 0, offset);
  };
  preadCalls = 0;
  preadFailure = EINTR;
  // The interrupted call is repeated, and the single bytes are joined until the file ends:
  // position 2 of "abcdef" gives five.
  EXPECT_EQ(BinaryFile::Open(file).ReadWindow(2, 100), "bcdef");
  preadCalls = 0;
  preadFailure = EIO;
  try {
    BinaryFile::Open(file).ReadWindow(1, 100);
    // Reached only if the read did not throw, which would mean the EIO was swallowed.
    ADD_FAILURE() << "no error";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), EIO);
    // The message must name the file, so that a user can tell which one could not be read.
    EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
  }
  ResetSyscalls();
}

TEST(PlatformTest, LocalTimeOfEachInstantInRome) {
  // TZ=Europe/Rome for the whole test run: +1 h in winter, +2 h in summer.
  struct Case {
    std::int64_t unixSeconds;
    LocalTime local;
  };
  const Case cases[] = {
      {1010338487, {2002, 1, 6, 18, 34, 47}},  // 2002-01-06 17:34:47 UTC
      {1026000000, {2002, 7, 7, 2, 0, 0}},     // 2002-07-07 00:00:00 UTC
      {0, {1970, 1, 1, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    LocalTime local = ToLocalTime(FileTimeFromUnix(c.unixSeconds, 0));
    // The fields are compared as vectors so that a failure prints all six. The parentheses around
    // the braces keep their commas from splitting the macro's arguments.
    EXPECT_EQ(std::vector({local.year, local.month, local.day, local.hour,
                           local.minute, local.second}),
              std::vector({c.local.year, c.local.month, c.local.day,
                           c.local.hour, c.local.minute, c.local.second}))
        << c.unixSeconds;
  }
  // FileTime counts from 1601, which is 11,644,473,600 seconds before 1970, so that instant is
  // zero. The Unix epoch is the same number times 10,000,000 steps, or 0x019DB1DED53E8000, low
  // half first below.
  EXPECT_EQ(FileTimeFromUnix(-11644473600, 0), FileTime{});
  EXPECT_EQ(FileTimeFromUnix(0, 0), (FileTime{0xD53E8000, 0x019DB1DE}));
}

// Threads that take turns through two words, each sleeping until the other
// bumps its own: a wake-up lost between a sleeper's look at its word and its
// sleep would leave both asleep, and the test would never end.
TEST(PlatformTest, AWaitWordWakesItsSleepers) {
  constexpr std::uint32_t kTurns = 20000;
  platform::WaitWord turns[2];
  std::atomic<std::uint32_t> done{0};
  // Side 0 may start at once, as its first wait is for a count of 0. Side 1 waits for a count of
  // 1, the first bump of side 0; its own bump then releases side 0's next turn, and so on.
  auto take = [&](std::uint32_t own) {
    for (std::uint32_t turn = 0; turn < kTurns; ++turn) {
      // Wait for the other side's turn-th bump, then give our own.
      for (std::uint32_t seen; (seen = turns[1 - own].Load()) < turn + own;) {
        // Passes the value just compared, so a bump that falls between the load and the sleep
        // makes the word differ and the wait return. The loop then loads again and decides anew.
        turns[1 - own].WaitWhile(seen);
      }
      // The sides pass different arguments, so both forms of Bump have to wake the sleeper.
      turns[own].Bump(own == 0);
    }
    done.fetch_add(1);
  };
  std::thread first(take, 0u);
  std::thread second(take, 1u);
  first.join();
  second.join();
  EXPECT_EQ(done.load(), 2u);
  EXPECT_EQ(turns[0].Load(), kTurns);
  EXPECT_EQ(turns[1].Load(), kTurns);
  // A word that changed is not slept on.
  platform::WaitWord word;
  word.Bump(false);
  // The word is already 1 and no other thread exists to wake this one, so the call must return by
  // itself.
  word.WaitWhile(0);
}

TEST(PlatformTest, EventPumpRunsTheInstalledCallback) {
  int calls = 0;
  RunEventPump();  // nothing installed: nothing happens
  // The callback holds a reference to the local count, so it has to be removed before this test
  // returns.
  SetEventPump([&] { ++calls; });
  RunEventPump();
  RunEventPump();
  SetEventPump(nullptr);
  RunEventPump();
  EXPECT_EQ(calls, 2);
}

}  // namespace

TEST(PlatformTest, UsableCpusFollowTheAffinityAndTheQuota) {
  struct Case {
    const char* cpuMax;
    std::optional<int> cpus;
  };
  // Quota divided by period, rounded up: 150000 / 100000 is 1.5 and gives 2, and 50000 / 100000
  // gives 1, never 0. Text with no limit, no period, a negative quota, a zero period or stray
  // letters gives no number at all.
  const Case cases[] = {
      {"200000 100000\n", 2},       {"150000 100000", 2},
      {"50000 100000", 1},          {"max 100000\n", std::nullopt},
      {"", std::nullopt},           {"100000", std::nullopt},
      {"-1 100000", std::nullopt},  {"100000 0", std::nullopt},
      {"12x 100000", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CpusOfQuota(c.cpuMax), c.cpus) << c.cpuMax;
  }
  if (sysconf(_SC_NPROCESSORS_ONLN) < 2) GTEST_SKIP() << "one CPU here";
  // In a child, so this process keeps its own mask.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(0, &set);
    CPU_SET(1, &set);
    // Exit code 2 tells a refused mask from a wrong count, which is 1. _exit leaves without
    // running exit handlers or flushing the output buffers copied from the parent, which would
    // print them twice.
    if (sched_setaffinity(0, sizeof set, &set) != 0) _exit(2);
    const int cpus = UsableCpus();
    // One is accepted as well as two, since a quota on this machine, or CPUs this process may not
    // use, can lower the count.
    _exit(cpus >= 1 && cpus <= 2 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "more CPUs than the mask allows";
  EXPECT_GE(UsableCpus(), 1);
}

TEST(PlatformTest, AQuotaOnlyLowersTheUsableCpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  // The expected numbers are built on this process's own mask, so the test holds on any machine.
  const int allowed = CPU_COUNT(&set);
  struct Case {
    const char* what;
    std::optional<std::string> cpuMax;  // no file when none
    int cpus;
  };
  // The smaller of mask and rounded-up quota wins. A quota of allowed + 1 CPUs changes nothing,
  // and one and a half CPUs gives 2 unless the mask has just one. Unreadable, empty or absent text
  // leaves the mask's count.
  const Case cases[] = {
      {"a quota above the mask",
       std::to_string((allowed + 1) * 100000) + " 100000\n", allowed},
      {"no limit", "max 100000\n", allowed},
      {"one and a half CPUs", "150000 100000\n", std::min(2, allowed)},
      {"half a CPU", "50000 100000\n", 1},
      {"no quota text", "lots of CPUs\n", allowed},
      {"an empty file", "", allowed},
      {"no file", std::nullopt, allowed},
  };
  TempDir dir;
  int index = 0;
  for (const Case& c : cases) {
    // A new name for each row, so the row without a file cannot find one written by an earlier
    // row.
    const std::string name = "cpu.max." + std::to_string(index++);
    if (c.cpuMax) dir.Write(name, *c.cpuMax);
    EXPECT_EQ(UsableCpusWithQuotaFile((dir.path() + name).c_str()), c.cpus)
        << c.what;
  }
}

TEST(PlatformTest, MessagesLanguageTakesLanguageFirstThenTheLocale) {
  using Environment = std::map<std::string, std::string>;
  struct Case {
    Environment environment;
    const char* language;
  };
  // The first entry of LANGUAGE that is not empty wins; after it come LC_ALL, LC_MESSAGES and
  // LANG, and "C" when nothing is set. An empty variable counts as unset: with LC_ALL empty,
  // LC_MESSAGES decides. The value is returned whole, with its encoding or modifier.
  const Case cases[] = {
      {{}, "C"},
      {{{"LANG", "it_IT.UTF-8"}}, "it_IT.UTF-8"},
      // LANGUAGE counts under the C locale too.
      {{{"LANGUAGE", "it"}, {"LANG", "C.UTF-8"}}, "it"},
      {{{"LANGUAGE", "it"}, {"LC_ALL", "C"}}, "it"},
      {{{"LANGUAGE", "en_GB:it"}, {"LANG", "it_IT.UTF-8"}}, "en_GB"},
      // Empty entries and an empty LANGUAGE are passed over.
      {{{"LANGUAGE", "::it:en"}, {"LANG", "C"}}, "it"},
      {{{"LANGUAGE", ""}, {"LANG", "it_IT.UTF-8"}}, "it_IT.UTF-8"},
      {{{"LANGUAGE", ":"}, {"LC_MESSAGES", "it_CH"}}, "it_CH"},
      {{{"LC_ALL", "en_US.UTF-8"},
        {"LC_MESSAGES", "it_IT.UTF-8"},
        {"LANG", "it_IT.UTF-8"}},
       "en_US.UTF-8"},
      {{{"LC_ALL", ""}, {"LC_MESSAGES", "POSIX"}, {"LANG", "it_IT.UTF-8"}},
       "POSIX"},
      {{{"LC_MESSAGES", ""}, {"LANG", "it_IT@euro"}}, "it_IT@euro"},
  };
  for (const Case& c : cases) {
    // Answers from the row's map, so the process's own environment is neither read nor changed. An
    // unset variable gives nullopt and an empty one an empty string, which lets the rows tell the
    // two apart.
    const auto lookup = [&c](const char* name) -> std::optional<std::string> {
      const auto found = c.environment.find(name);
      if (found == c.environment.end()) return std::nullopt;
      return found->second;
    };
    // The rows have no names, so a failure prints the variables themselves.
    std::string described;
    for (const auto& [name, value] : c.environment) {
      described += name + "=" + value + " ";
    }
    EXPECT_EQ(MessagesLanguage(lookup), c.language) << described;
  }
}

}  // namespace calvaro::platform
