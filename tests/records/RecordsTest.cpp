// SPDX-License-Identifier: MIT

// What a record means: the verdicts over records built by hand, one row for
// each field that decides them, and the moments ReadFileFacts gives beside
// its date texts; then whole-record inspections that run out of memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/Platform.h"
#include "platform/Syscalls.h"
#include "records/Records.h"
#include "routines/Calvaro.h"
#include "tests/FaultInjection.h"
#include "tests/TestSupport.h"

namespace calvaro::records {
namespace {

using testing::ErrnoCode;
using testing::FaultInjector;
using testing::Syscall;
using testing::TempDir;

// A file record that learnt all it set out to.
FileRecord CompleteFile() {
  FileRecord record;
  record.factsRead = true;
  record.scanned = true;
  record.status = platform::EntryStatus{};
  record.scan.readToEnd = true;
  return record;
}

// A folder record whose three stages ran and met nothing unreadable.
FolderRecord CompleteFolder() {
  FolderRecord record;
  record.stagesDone = 3;
  record.ownSize = 0;
  record.treeSize = 0;
  return record;
}

TEST(RecordsTest, AFileIsCompleteUntilAnyStageFallsShort) {
  struct Row {
    const char* name;
    std::function<void(FileRecord&)> change;
    bool complete;
  };
  const Row rows[] = {
      {"facts not read", [](FileRecord& r) { r.factsRead = false; }, false},
      {"contents not scanned", [](FileRecord& r) { r.scanned = false; }, false},
      {"stopped", [](FileRecord& r) { r.stopped = true; }, false},
      {"out of memory", [](FileRecord& r) { r.failure = ErrnoCode(ENOMEM); },
       false},
      {"no status", [](FileRecord& r) { r.status.reset(); }, false},
      {"not read to its end", [](FileRecord& r) { r.scan.readToEnd = false; },
       false},
      {"a read failed", [](FileRecord& r) { r.scan.error = ErrnoCode(EIO); },
       false},
      {"a search folder failed",
       [](FileRecord& r) { r.searchError = ErrnoCode(EACCES); }, false},
      {"a module not followed",
       [](FileRecord& r) {
         r.unfollowed.push_back({"/a.dll", ErrnoCode(EIO)});
       },
       false},
      {"the hash failed", [](FileRecord& r) { r.hashError = ErrnoCode(EIO); },
       false},
      {"changed while hashed", [](FileRecord& r) { r.hashChanged = true; },
       false},
      // Near misses: what the inspection found, not what it failed to learn.
      {"as built", [](FileRecord&) {}, true},
      {"a module missing",
       [](FileRecord& r) {
         AddToList(r.modules, "gone.dll", false);
         r.resolution.modules.push_back({ModuleState::kMissing, 0});
       },
       true},
  };
  for (const Row& row : rows) {
    FileRecord record = CompleteFile();
    row.change(record);
    EXPECT_EQ(IsComplete(record), row.complete) << row.name;
  }
}

TEST(RecordsTest, AFolderIsCompleteUntilAnyStageFallsShort) {
  struct Row {
    const char* name;
    std::function<void(FolderRecord&)> change;
    bool complete;
  };
  const Row rows[] = {
      {"as built", [](FolderRecord&) {}, true},
      {"attributes not read", [](FolderRecord& r) { r.stagesDone = 2; }, false},
      {"no stage done", [](FolderRecord& r) { r.stagesDone = 0; }, false},
      {"stopped", [](FolderRecord& r) { r.stopped = true; }, false},
      {"out of memory", [](FolderRecord& r) { r.failure = ErrnoCode(ENOMEM); },
       false},
      {"could not be walked",
       [](FolderRecord& r) { r.error = ErrnoCode(EACCES); }, false},
      {"its own level partial", [](FolderRecord& r) { r.ownSkipped = 1; },
       false},
      {"its tree partial", [](FolderRecord& r) { r.treeSkipped = 1; }, false},
  };
  for (const Row& row : rows) {
    FolderRecord record = CompleteFolder();
    row.change(record);
    EXPECT_EQ(IsComplete(record), row.complete) << row.name;
  }
}

TEST(RecordsTest, TheFirstErrorInTheStagesOrder) {
  // Each row sets the errors of its stage and of every later one.
  struct Row {
    const char* name;
    int from;  // the first stage whose error is set; 5 for none
    std::error_code expected;
  };
  const std::error_code errors[] = {ErrnoCode(ENOMEM), ErrnoCode(ENOENT),
                                    ErrnoCode(EIO), ErrnoCode(EACCES),
                                    ErrnoCode(EPERM)};
  const Row rows[] = {
      {"the failure first", 0, errors[0]}, {"then the status", 1, errors[1]},
      {"then the scan", 2, errors[2]},     {"then the search", 3, errors[3]},
      {"the hash last", 4, errors[4]},     {"none", 5, {}},
  };
  for (const Row& row : rows) {
    FileRecord record = CompleteFile();
    std::error_code* fields[] = {&record.failure, &record.statusError,
                                 &record.scan.error, &record.searchError,
                                 &record.hashError};
    for (int i = row.from; i < 5; ++i) *fields[i] = errors[i];
    // A module that could not be followed is its own error, never the
    // record's.
    record.unfollowed.push_back({"/a.dll", ErrnoCode(EISDIR)});
    EXPECT_EQ(RecordError(record), row.expected) << row.name;
  }

  struct FolderRow {
    const char* name;
    std::error_code failure;
    std::error_code error;
    std::error_code expected;
  };
  const FolderRow folderRows[] = {
      {"none", {}, {}, {}},
      {"a walk's error", {}, ErrnoCode(EACCES), ErrnoCode(EACCES)},
      {"the failure before it", ErrnoCode(ENOMEM), ErrnoCode(EACCES),
       ErrnoCode(ENOMEM)},
  };
  for (const FolderRow& row : folderRows) {
    FolderRecord record = CompleteFolder();
    record.failure = row.failure;
    record.error = row.error;
    EXPECT_EQ(RecordError(record), row.expected) << row.name;
  }
}

TEST(RecordsTest, WhichStatesAreFilesAndWhichShip) {
  struct Row {
    const char* name;
    ModuleState state;
    bool hasFile;
    bool ships;
  };
  const Row rows[] = {
      {"not searched", ModuleState::kNotSearched, false, false},
      {"own folder", ModuleState::kOwnFolder, true, true},
      // Windows brings its own.
      {"system folder", ModuleState::kSystemFolder, true, false},
      {"API set", ModuleState::kApiSet, false, false},
      {"missing", ModuleState::kMissing, false, false},
      {"search folder", ModuleState::kSearchFolder, true, true},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(HasFile(row.state), row.hasFile) << row.name;
    EXPECT_EQ(Ships(row.state), row.ships) << row.name;
  }
}

TEST(RecordsTest, TheStateOfEachSlot) {
  FileRecord record = CompleteFile();
  for (const char* name : {"own.dll", "kernel32.dll", "later.dll"}) {
    AddToList(record.modules, name, false);
  }
  // Resolution stopped before the third.
  record.resolution.modules = {{ModuleState::kOwnFolder, 0},
                               {ModuleState::kSystemFolder, 1}};
  struct Row {
    const char* name;
    ListIndex slot;
    ModuleState state;
  };
  const Row rows[] = {
      {"the first", 1, ModuleState::kOwnFolder},
      {"the second", 2, ModuleState::kSystemFolder},
      {"one resolution did not reach", 3, ModuleState::kNotSearched},
      {"slot 0, the empty text", 0, ModuleState::kNotSearched},
      {"below the list", -1, ModuleState::kNotSearched},
      {"far past the list", ListIndex{1} << 40, ModuleState::kNotSearched},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(StateOf(record, row.slot), row.state) << row.name;
  }
}

// Times a file system here cannot hold, through the statx seam: its real
// answer with these three in place of its own.
struct Times {
  statx_timestamp access;
  statx_timestamp write;
  statx_timestamp birth;
};
Times gTimes;

int StatxWithTimes(int dirfd, const char* path, int flags, unsigned mask,
                   struct statx* st) {
  const int result = ::statx(dirfd, path, flags, mask, st);
  if (result == 0) {
    st->stx_atime = gTimes.access;
    st->stx_mtime = gTimes.write;
    st->stx_btime = gTimes.birth;
    st->stx_mask |= STATX_ATIME | STATX_MTIME | STATX_BTIME;
  }
  return result;
}

statx_timestamp At(const platform::UnixTime& moment) {
  statx_timestamp time{};
  time.tv_sec = moment.seconds;
  time.tv_nsec = moment.nanoseconds;
  return time;
}

// The text FormatFileDates gives a known moment; kUnknownText for none.
FileDates TextsOf(const std::optional<platform::UnixTime>& created,
                  const std::optional<platform::UnixTime>& lastWrite,
                  const std::optional<platform::UnixTime>& lastAccess) {
  auto time = [](const std::optional<platform::UnixTime>& moment) {
    return moment ? platform::FileTimeFromUnix(moment->seconds,
                                               moment->nanoseconds)
                  : FileTime{};
  };
  FindRecord find;
  find.creationTime = time(created);
  find.lastWriteTime = time(lastWrite);
  find.lastAccessTime = time(lastAccess);
  return FormatFileDates(find);
}

// Where a date is known its moment is there, and the text is that moment's;
// where it is not, neither is.
TEST(RecordsTest, EachDateKnownOrNotAsItsTextSays) {
  TempDir dir;
  const std::string file = dir.Write("dated.exe", "x");
  // 2024-05-01T08:12:33.123456789Z, and 24 hours and some before.
  const platform::UnixTime write{1714551153, 123456789};
  const platform::UnixTime access{1714464753, 987654321};
  const struct timespec times[2] = {{access.seconds, access.nanoseconds},
                                    {write.seconds, write.nanoseconds}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  // Its birth time where this file system keeps one.
  struct statx st {};
  ASSERT_EQ(statx(AT_FDCWD, file.c_str(), 0, STATX_BTIME, &st), 0);
  std::optional<platform::UnixTime> born;
  if ((st.stx_mask & STATX_BTIME) != 0) {
    born = platform::UnixTime{st.stx_btime.tv_sec, st.stx_btime.tv_nsec};
  }

  // 10000-01-01 00:00:00 UTC, past what the texts hold in any zone; one
  // second before 1601, before what a FILETIME holds; a birth of exactly
  // the epoch stands for none recorded.
  const statx_timestamp past9999 = At({253402300800, 0});
  const statx_timestamp before1601 = At({-11644473601, 0});
  const statx_timestamp epoch = At({0, 0});
  const platform::UnixTime birth{1000000000, 5};
  struct Row {
    const char* name;
    std::string path;
    std::optional<Times> faked;
    std::optional<platform::UnixTime> created;
    std::optional<platform::UnixTime> lastWrite;
    std::optional<platform::UnixTime> lastAccess;
  };
  const Row rows[] = {
      {"as the file system keeps them", file, std::nullopt, born, write,
       access},
      {"a missing path", dir.path() + "missing.exe", std::nullopt, std::nullopt,
       std::nullopt, std::nullopt},
      // Each faked row leaves one date unknown, so no date stands for another.
      {"a birth at the epoch", file, Times{At(access), At(write), epoch},
       std::nullopt, write, access},
      {"a write past the year 9999", file,
       Times{At(access), past9999, At(birth)}, birth, std::nullopt, access},
      {"an access before 1601", file, Times{before1601, At(write), At(birth)},
       birth, write, std::nullopt},
  };
  for (const Row& row : rows) {
    if (row.faked) {
      gTimes = *row.faked;
      platform::Sys().statx = &StatxWithTimes;
    }
    FileRecord record;
    record.path = row.path;
    ReadFileFacts(record);
    platform::ResetSyscalls();
    EXPECT_TRUE(record.factsRead) << row.name;
    EXPECT_EQ(record.created, row.created) << row.name;
    EXPECT_EQ(record.lastWrite, row.lastWrite) << row.name;
    EXPECT_EQ(record.lastAccess, row.lastAccess) << row.name;
    const FileDates expected =
        TextsOf(row.created, row.lastWrite, row.lastAccess);
    EXPECT_EQ(record.dates.Created, expected.Created) << row.name;
    EXPECT_EQ(record.dates.LastWrite, expected.LastWrite) << row.name;
    EXPECT_EQ(record.dates.LastAccess, expected.LastAccess) << row.name;
  }
}

// Memory that runs out at any call of any kind, in any stage of a file's
// inspection (facts, scan, resolution, following, hash) or a folder's
// (opening, either walk, attributes), ends it with ENOMEM instead of
// throwing, and what the stages before learnt stays as a clean run has it.
TEST(RecordsTest, MemoryRunningOutEndsAWholeInspectionWithItsReason) {
  TempDir dir;
  const std::string file =
      dir.Write("app/a.exe", " helper.dll libfoo.dll gone.dll ");
  dir.Write("app/helper.dll", " inner.dll ");
  dir.Write("lib/libfoo.dll", "");
  dir.Write("app/sub/b", "123");
  Options options;
  options.searchFolders = {dir.path() + "lib"};
  options.transitive = true;
  options.hash = true;
  const FileRecord clean = InspectFile(file, options);
  const FolderRecord cleanFolder = InspectFolder(file);
  ASSERT_TRUE(IsComplete(clean));
  ASSERT_TRUE(IsComplete(cleanFolder));
  const std::error_code noMemory =
      std::make_error_code(std::errc::not_enough_memory);

  int files = 0;
  int folders = 0;
  bool factsKept = false;
  bool scanKept = false;
  bool ownTotalKept = false;
  for (Syscall call : testing::kAllSyscalls) {
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE(std::string(testing::NameOf(call)) + " call " +
                   std::to_string(nth));
      FileRecord record;
      bool fired;
      {
        FaultInjector fault(call, nth, testing::kNoMemory);
        EXPECT_NO_THROW(record = InspectFile(file, options));
        fired = fault.fired();
      }
      if (!fired) break;
      ++files;
      EXPECT_EQ(record.failure, noMemory);
      EXPECT_EQ(RecordError(record), noMemory);
      EXPECT_FALSE(IsComplete(record));
      EXPECT_EQ(record.path, file);
      if (record.factsRead) {
        factsKept = true;
        EXPECT_EQ(record.size, clean.size);
        EXPECT_EQ(record.dates.LastWrite, clean.dates.LastWrite);
      }
      if (record.scanned) {
        scanKept = true;
        EXPECT_EQ(record.directModules, clean.directModules);
        EXPECT_EQ(record.scan.versions, clean.scan.versions);
      }
    }
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE(std::string("folder, ") + testing::NameOf(call) + " call " +
                   std::to_string(nth));
      FolderRecord record;
      bool fired;
      {
        FaultInjector fault(call, nth, testing::kNoMemory);
        EXPECT_NO_THROW(record = InspectFolder(file));
        fired = fault.fired();
      }
      if (!fired) break;
      ++folders;
      EXPECT_EQ(record.failure, noMemory);
      EXPECT_EQ(RecordError(record), noMemory);
      EXPECT_FALSE(IsComplete(record));
      EXPECT_LT(record.stagesDone, 3);
      if (record.stagesDone >= 1) {
        ownTotalKept = true;
        EXPECT_EQ(record.ownSize, cleanFolder.ownSize);
      }
    }
  }
  EXPECT_GT(files, 10);
  EXPECT_GT(folders, 3);
  // Faults late enough to leave earlier stages whole.
  EXPECT_TRUE(factsKept);
  EXPECT_TRUE(scanKept);
  EXPECT_TRUE(ownTotalKept);
}

}  // namespace
}  // namespace calvaro::records

namespace calvaro::records {
namespace {

using testing::TempDir;

// The kinds of need over real modules: a library built by mingw-w64, an
// import library naming a module whose name the bytes cannot show whole
// ("lib x.dll"), a delay import linked by lld, and a name only in the text.
TEST(RecordsTest, EachModuleSaysHowTheFileNeedsIt) {
  const std::optional<std::string> gcc =
      testing::FindOnPath("x86_64-w64-mingw32-gcc");
  const std::optional<std::string> clang = testing::FindOnPath("clang");
  const std::optional<std::string> dlltool =
      testing::FindOnPath("llvm-dlltool");
  if (!gcc || !clang || !dlltool || !testing::FindOnPath("ld.lld")) {
    GTEST_SKIP() << "needs mingw-w64, clang, lld and llvm-dlltool";
  }
  std::optional<std::string> libgcc =
      testing::ProgramOutput({*gcc, "-print-libgcc-file-name"});
  ASSERT_TRUE(libgcc);
  const std::string libgccFolder = libgcc->substr(0, libgcc->rfind('/'));
  TempDir dir;
  const std::string libb = dir.path() + "libb.dll";
  ASSERT_EQ(
      testing::RunProgram({*gcc, "-shared", "-o", libb,
                           dir.Write("b.c",
                                     "__declspec(dllexport) int bfunc(void) "
                                     "{ return 3; }\n"),
                           "-Wl,--out-implib," + dir.path() + "libb.a"}),
      0);
  for (const auto& [def, library] :
       {std::pair{"LIBRARY libd.dll\nEXPORTS\n  dfunc\n", "libd.a"},
        std::pair{"LIBRARY \"lib x.dll\"\nEXPORTS\n  xfunc\n", "libx.a"}}) {
    ASSERT_EQ(testing::RunProgram({*dlltool, "-m", "i386:x86-64", "-d",
                                   dir.Write("lib.def", def), "-l",
                                   dir.path() + library}),
              0);
  }
  const std::string app = dir.path() + "app.exe";
  ASSERT_EQ(
      testing::RunProgram(
          {*clang, "--target=x86_64-w64-windows-gnu", "-fuse-ld=lld",
           "-L" + libgccFolder, "-o", app,
           dir.Write("app.c",
                     "#include <windows.h>\n"
                     "int bfunc(void); int dfunc(void); int xfunc(void);\n"
                     "int main(int argc, char** argv) {\n"
                     "  if (argc > 5) {\n"
                     "    LoadLibraryA(\"plugin.dll\");\n"
                     "    return dfunc() + xfunc();\n"
                     "  }\n"
                     "  return bfunc();\n"
                     "}\n"),
           dir.path() + "libb.a", dir.path() + "libd.a", dir.path() + "libx.a",
           "-Wl,-delayload,libd.dll"}),
      0);

  Options options;
  options.keepFoundNames = true;
  options.transitive = true;
  const FileRecord record = InspectFile(app, options);
  ASSERT_TRUE(record.pe);
  EXPECT_EQ(record.pe->machine, kMachineX64);
  std::vector<std::string> kinds;
  for (ListIndex slot = 1; slot <= UpperBound(record.foundNames); ++slot) {
    const char* need = "text";
    switch (NeedOf(record, slot)) {
      case Need::kImport:
        need = "import";
        break;
      case Need::kDelayImport:
        need = "delay";
        break;
      case Need::kSelf:
        need = "self";
        break;
      case Need::kText:
        break;
    }
    kinds.push_back(std::string(ListItem(record.foundNames, slot)) + " " +
                    need + (Ships(record, slot) ? " ships" : ""));
  }
  // The one the scan could not show whole comes after the names found, a
  // piece of it found as a stray name; libb.dll, followed, names itself,
  // which adds nothing. The linker decides the others' order.
  ASSERT_EQ(kinds.size(), 7u);
  EXPECT_EQ(kinds.back(), "lib x.dll import");
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ(kinds, (std::vector<std::string>{
                       "KERNEL32.dll import", "lib x.dll import",
                       "libb.dll import ships", "libd.dll delay",
                       "msvcrt.dll import", "plugin.dll text", "x.dll text"}));
  EXPECT_EQ(record.directModules, 7);

  // The library inspected itself: its own name is never shipped.
  const FileRecord library = InspectFile(libb);
  ASSERT_GE(UpperBound(library.modules), 1);
  EXPECT_EQ(NeedOf(library, 1), Need::kSelf);
  // Never searched: its name stays as the bytes hold it.
  EXPECT_EQ(StateOf(library, 1), ModuleState::kNotSearched);
  EXPECT_EQ(ListItem(library.modules, 1), "libb.dll");
  EXPECT_FALSE(Ships(library, 1));
  const Missing missing = CountMissing(record);
  EXPECT_EQ(missing.needed, 2);    // libd, "lib x"
  EXPECT_EQ(missing.textOnly, 2);  // plugin.dll, x.dll
  // Windows' own, which no tree here holds: Windows brings them.
  EXPECT_EQ(missing.windowsOnly, 2);  // KERNEL32, msvcrt
  EXPECT_EQ(missing.prefixOnly, 0);
}

}  // namespace
}  // namespace calvaro::records

namespace calvaro::records {
namespace {

// A library beside the program that lacks functions the program imports
// from it is not the library it needs: the record names what it lacks,
// sorted, the first kMostMissingFunctions of them, and counts them all.
TEST(RecordsTest, AModuleLackingImportedFunctionsSaysWhich) {
  const std::optional<std::string> gcc =
      testing::FindOnPath("x86_64-w64-mingw32-gcc");
  const std::optional<std::string> dlltool =
      testing::FindOnPath("llvm-dlltool");
  if (!gcc || !dlltool) GTEST_SKIP() << "needs mingw-w64 and llvm-dlltool";
  TempDir dir;
  constexpr int kFunctions = 60;
  std::string def = "LIBRARY libf.dll\nEXPORTS\n";
  std::string declarations;
  std::string calls = "int main(void) { return 0";
  for (int i = 0; i < kFunctions; ++i) {
    const std::string name = "f" + std::to_string(100 + i);
    def += "  " + name + "\n";
    declarations += "int " + name + "(void);\n";
    calls += " + " + name + "()";
  }
  ASSERT_EQ(testing::RunProgram({*dlltool, "-m", "i386:x86-64", "-d",
                                 dir.Write("libf.def", def), "-l",
                                 dir.path() + "libf.a"}),
            0);
  const std::string app = dir.path() + "app.exe";
  ASSERT_EQ(
      testing::RunProgram({*gcc, "-o", app,
                           dir.Write("app.c", declarations + calls + "; }\n"),
                           dir.path() + "libf.a"}),
      0);
  // The library beside it exports the first function alone.
  ASSERT_EQ(
      testing::RunProgram({*gcc, "-shared", "-o", dir.path() + "libf.dll",
                           dir.Write("f.c",
                                     "__declspec(dllexport) int f100(void) "
                                     "{ return 0; }\n")}),
      0);
  const FileRecord record = InspectFile(app);
  ListIndex slot = 0;
  for (ListIndex k = 1; k <= UpperBound(record.modules); ++k) {
    if (GetFileName(std::string(ListItem(record.modules, k)), false) ==
        "libf.dll") {
      slot = k;
    }
  }
  ASSERT_NE(slot, 0);
  EXPECT_EQ(StateOf(record, slot), ModuleState::kMissingFunctions);
  EXPECT_FALSE(Ships(record, slot));
  ASSERT_EQ(record.missingFunctions.count(slot), 1u);
  const FileRecord::MissingFunctions& missing =
      record.missingFunctions.at(slot);
  EXPECT_EQ(missing.count, static_cast<std::size_t>(kFunctions - 1));
  ASSERT_EQ(missing.names.size(), kMostMissingFunctions);
  EXPECT_EQ(missing.names.front(), "f101");
  EXPECT_EQ(missing.names.back(),
            "f" + std::to_string(101 + kMostMissingFunctions - 1));
  EXPECT_EQ(record.missingFunctions.size(), 1u);  // the system's unchecked
}

}  // namespace
}  // namespace calvaro::records

namespace calvaro::records {
namespace {

// The followed modules as a tree: each module expanded at its first row, a
// cycle and a module named twice ending in a repeated row, and every row
// above a missing module, repeated ones too, marked.
TEST(RecordsTest, FollowedModulesMakeATree) {
  testing::TempDir dir;
  const std::string app = dir.Write("app/a.exe", " liba.dll libd.dll ");
  dir.Write("app/liba.dll", " libb.dll ");
  dir.Write("app/libb.dll", " libgone.dll liba.dll LIBGONE.DLL ");
  dir.Write("app/libd.dll", " libb.dll ");
  Options options;
  options.transitive = true;
  std::vector<std::pair<std::int64_t, std::int64_t>> steps;
  options.following = [&](std::int64_t followed, std::int64_t known) {
    steps.emplace_back(followed, known);
  };
  const FileRecord record = InspectFile(app, options);
  ASSERT_TRUE(record.followed);
  std::vector<std::string> rows;
  for (const TreeRow& row : ModuleTree(record)) {
    rows.push_back(std::string(static_cast<std::size_t>(row.depth) * 2, ' ') +
                   GetFileName(ListItem(record.modules, row.slot), false) +
                   (row.repeated ? " repeated" : "") +
                   (row.lacksBelow ? " lacks" : "") +
                   (IsMissing(record, row.slot) ? " missing" : ""));
  }
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "liba.dll lacks", "  libb.dll lacks",
                      "    libgone.dll missing", "    liba.dll repeated lacks",
                      "libd.dll lacks", "  libb.dll repeated lacks"}));
  // Three modules to follow, each counted before its scan, then the end.
  EXPECT_EQ(steps, (std::vector<std::pair<std::int64_t, std::int64_t>>{
                       {0, 2}, {1, 3}, {2, 3}, {3, 3}}));
  EXPECT_EQ(CountMissing(record).textOnly, 1);
  // Not followed, a record has no tree below its own modules.
  const FileRecord flat = InspectFile(app);
  EXPECT_FALSE(flat.followed);
  EXPECT_EQ(ModuleTree(flat).size(), 2u);
}

}  // namespace
}  // namespace calvaro::records
