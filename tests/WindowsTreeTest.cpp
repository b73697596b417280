// SPDX-License-Identifier: MIT

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "routines/Calvaro.h"
#include "routines/WindowsModules.h"
#include "tests/ScanSupport.h"
#include "tests/TestSupport.h"

namespace calvaro {
namespace {

using testing::Entries;
using testing::TempDir;
using Names = std::vector<std::string>;

// Sets (or, with no value, unsets) an environment variable for one scope.
class ScopedEnvironment {
 public:
  // The old value is copied into old_ before Set runs, since setenv may invalidate the pointer
  // getenv gave. The name is kept as a bare pointer and read again at the end of the scope, so it
  // has to outlive the object; the callers here pass literals.
  ScopedEnvironment(const char* name, std::optional<std::string> value)
      : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    Set(value);
  }
  // A variable that was unset on entry left old_ empty, so it is unset again here and not left
  // behind as an empty string. Nested scopes for one variable unwind from the inside out, each
  // giving back what it found.
  ~ScopedEnvironment() { Set(old_); }
  // A copy would have a destructor of its own and would put the old value back while the first
  // scope is still running.
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  // No value and an empty value differ: nullopt removes the variable, while "" leaves it set to
  // nothing. The 1 makes setenv replace an existing value.
  void Set(const std::optional<std::string>& value) {
    if (value) {
      setenv(name_, value->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  const char* name_;
  std::optional<std::string> old_;
};

// Makes folder the current one for one scope.
class ScopedCurrentFolder {
 public:
  explicit ScopedCurrentFolder(const std::string& folder)
      : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~ScopedCurrentFolder() {
    std::error_code ignored;
    std::filesystem::current_path(old_, ignored);
  }
  ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
  ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

 private:
  std::filesystem::path old_;
};

// The first bytes of a PE file for the given machine: "MZ", the header's
// offset at 0x3C, "PE\0\0" there, then the machine.
std::string PeHeader(std::uint16_t machine) {
  // The zero fill does part of the work: the offset at 0x3C is a four-byte little-endian field, so
  // setting its first byte to 0x40 gives 40 00 00 00. The 0x80 bytes hold the 0x40-byte DOS header
  // and the start of the PE header after it.
  std::string bytes(0x80, '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  bytes[0x3C] = 0x40;
  // The explicit length keeps the two zero bytes, which would otherwise end the text after "PE".
  bytes.replace(0x40, 4, std::string("PE\0\0", 4));
  // Low byte first: 0x8664 puts 64 at 0x44 and 86 at 0x45.
  bytes[0x44] = static_cast<char>(machine & 0xFF);
  bytes[0x45] = static_cast<char>(machine >> 8);
  return bytes;
}
constexpr std::uint16_t kX86 = 0x014C;
constexpr std::uint16_t kAmd64 = 0x8664;

// A Wine prefix laid out as wineboot lays it out, under dir/name: drive_c
// with windows/{system32,syswow64,system}, dosdevices/c: -> ../drive_c.
std::string MakePrefix(const TempDir& dir, const std::string& name) {
  // The folders are nested, and nothing else creates drive_c or windows, so this relies on MakeDir
  // creating the parents too.
  for (const char* folder :
       {"/drive_c/windows/system32", "/drive_c/windows/syswow64",
        "/drive_c/windows/system", "/dosdevices"}) {
    dir.MakeDir(name + folder);
  }
  // The separator at the end is needed: callers append "drive_c/..." directly and compare the
  // whole string with tree.root.
  const std::string prefix = dir.path() + name + "/";
  // The target is relative to dosdevices, so the link reaches this prefix's own drive_c wherever
  // the temporary folder lies. ASSERT_EQ cannot be used in a function that returns a value.
  EXPECT_EQ(symlink("../drive_c", (prefix + "dosdevices/c:").c_str()), 0);
  return prefix;
}

// Every case starts from a user with neither WINEPREFIX nor ~/.wine.
class WindowsTreeTest : public ::testing::Test {
 protected:
  TempDir dir_;
  TempDir home_;
  ScopedEnvironment homeVariable_{"HOME", home_.path()};
  ScopedEnvironment prefixVariable_{"WINEPREFIX", std::nullopt};
  ScopedEnvironment pathVariable_{"WINEPATH", std::nullopt};
};

TEST_F(WindowsTreeTest, FindsTheTreeAFileBelongsTo) {
  const std::string prefix = MakePrefix(dir_, "pfx");
  const std::string windows = prefix + "drive_c/windows/";
  dir_.Write("pfx/drive_c/app/app64.exe", PeHeader(kAmd64));
  dir_.Write("pfx/drive_c/app/app32.exe", PeHeader(kX86));
  // A copied installation in other letter cases and without SysWOW64.
  dir_.MakeDir("disk/WINDOWS/system32");
  dir_.MakeDir("disk/WINDOWS/System");
  dir_.MakeDir("disk/Program Files/App");
  const std::string disk = dir_.path() + "disk/";
  // A "Windows" lacking System32 is no installation.
  dir_.MakeDir("half/Windows/Fonts");
  // drive_c without dosdevices is no prefix, only the installation it holds.
  dir_.MakeDir("bare/drive_c/windows/system32");
  dir_.MakeDir("bare/drive_c/app");
  const std::string bareC = dir_.path() + "bare/drive_c/";
  dir_.MakeDir("outside");
  // Windows in several cases: all upper case comes before all lower case,
  // and of the other cases the first in byte order.
  for (const char* folder :
       {"both/windows/system32", "both/WINDOWS/system32",
        "both/WINDOWS/SYSTEM32", "both/app", "mixed/wINDOWS/System32",
        "mixed/WiNDOWS/System32", "mixed/app"}) {
    dir_.MakeDir(folder);
  }
  const std::string both = dir_.path() + "both/";
  const std::string mixed = dir_.path() + "mixed/";

  struct Case {
    const char* what;
    std::string folder;
    std::string program;
    WindowsTreeKind kind;
    std::string root;
    Names systemFolders;
  };
  const Names prefix64 = {windows + "system32/", windows + "system/", windows};
  const Case cases[] = {
      {"a prefix around the file", prefix + "drive_c/app/", "",
       WindowsTreeKind::kWinePrefix, prefix, prefix64},
      {"a 64-bit program", prefix + "drive_c/app/",
       prefix + "drive_c/app/app64.exe", WindowsTreeKind::kWinePrefix, prefix,
       prefix64},
      {"a 32-bit program is redirected to SysWOW64",
       prefix + "drive_c/app/",
       prefix + "drive_c/app/app32.exe",
       WindowsTreeKind::kWinePrefix,
       prefix,
       {windows + "syswow64/", windows + "system/", windows}},
      {"the same file through dosdevices/c:", prefix + "dosdevices/c:/app/", "",
       WindowsTreeKind::kWinePrefix, prefix, prefix64},
      {"a folder written with . and ..", prefix + "drive_c/./app/../app/", "",
       WindowsTreeKind::kWinePrefix, prefix, prefix64},
      {"a .. that leaves the prefix",
       prefix + "drive_c/../../outside/",
       "",
       WindowsTreeKind::kNone,
       "",
       {}},
      {"the prefix itself", prefix, "", WindowsTreeKind::kWinePrefix, prefix,
       prefix64},
      {"an installation in other letter cases",
       disk + "Program Files/App/",
       "",
       WindowsTreeKind::kInstallation,
       disk,
       {disk + "WINDOWS/system32/", disk + "WINDOWS/System/",
        disk + "WINDOWS/"}},
      {"drive_c without dosdevices",
       bareC + "app/",
       "",
       WindowsTreeKind::kInstallation,
       bareC,
       {bareC + "windows/system32/", bareC + "windows/"}},
      {"all upper case before all lower case",
       both + "app/",
       "",
       WindowsTreeKind::kInstallation,
       both,
       {both + "WINDOWS/SYSTEM32/", both + "WINDOWS/"}},
      {"two other cases",
       mixed + "app/",
       "",
       WindowsTreeKind::kInstallation,
       mixed,
       {mixed + "WiNDOWS/System32/", mixed + "WiNDOWS/"}},
      {"no tree around",
       dir_.path() + "half/Windows/Fonts/",
       "",
       WindowsTreeKind::kNone,
       "",
       {}},
      {"a text naming no folder here",
       "C:\\app\\",
       "",
       WindowsTreeKind::kNone,
       "",
       {}},
  };
  for (const Case& c : cases) {
    const WindowsTree tree = FindWindowsTree(c.folder, c.program);
    EXPECT_EQ(tree.kind, c.kind) << c.what;
    EXPECT_EQ(tree.root, c.root) << c.what;
    EXPECT_EQ(tree.systemFolders, c.systemFolders) << c.what;
  }
}

// Windows runs 32-bit programs on a 64-bit tree through WOW64, from the
// modules of SysWOW64; a 32-bit tree runs them itself.
TEST_F(WindowsTreeTest, TellsWhetherA64BitTreeRuns32BitPrograms) {
  const std::string outside = dir_.MakeDir("outside");
  const std::string x86 = PeHeader(kX86);
  const std::string amd64 = PeHeader(kAmd64);
  // A prefix as wineboot makes it, System32's ntdll.dll of the given bytes
  // (none when empty), syswow64 holding the files named or, with no value,
  // taken away.
  auto prefix = [&](const std::string& name, const std::string& ntdll,
                    const std::optional<Names>& wow64) {
    const std::string root = MakePrefix(dir_, name);
    const std::string windows = name + "/drive_c/windows/";
    if (!ntdll.empty()) dir_.Write(windows + "system32/ntdll.dll", ntdll);
    if (!wow64) std::filesystem::remove(root + "drive_c/windows/syswow64");
    for (const std::string& file : wow64.value_or(Names())) {
      dir_.Write(windows + "syswow64/" + file, x86);
    }
    return root + "drive_c/";
  };
  const std::string empty = prefix("empty", amd64, Names());
  const std::string others =
      prefix("others", amd64, Names{"rundll32.exe", "readme.txt", "x.dll.bak"});
  dir_.MakeDir("others/drive_c/windows/syswow64/folder.dll");
  const std::string dangling = dir_.path() + "others/drive_c/none.dll";
  EXPECT_EQ(
      symlink(dangling.c_str(), (others + "windows/syswow64/gone.dll").c_str()),
      0);
  const std::string linked = prefix("linked", amd64, Names());
  const std::string target = dir_.Write("lib/i386/kernel32.dll", x86);
  EXPECT_EQ(symlink(target.c_str(),
                    (linked + "windows/syswow64/kernel32.dll").c_str()),
            0);
  const std::string mixed = prefix("mixed", "", Names{"kernel32.dll"});
  dir_.Write("mixed/drive_c/windows/system32/NtDll.Dll", amd64);
  // A 64-bit installation, as Windows names its folders.
  dir_.Write("disk/Windows/System32/ntdll.dll", amd64);
  dir_.Write("disk/Windows/SysWOW64/ntdll.dll", x86);
  dir_.MakeDir("disk/Users");

  struct Case {
    const char* what;
    std::string folder;
    std::optional<bool> wow64;
  };
  const Case cases[] = {
      {"a 64-bit prefix with modules in syswow64",
       prefix("full", amd64, Names{"ntdll.dll", "kernel32.dll"}), true},
      {"an empty syswow64, as Wine without its 32-bit part makes it", empty,
       false},
      {"no syswow64", prefix("none", amd64, std::nullopt), false},
      {"a 32-bit prefix", prefix("x86", x86, std::nullopt), std::nullopt},
      {"a 32-bit System32, whatever SysWOW64 holds",
       prefix("x86wow", x86, Names{"ntdll.dll"}), std::nullopt},
      {"only other files, a folder and a dangling link in syswow64", others,
       false},
      {"a module in syswow64 through a link", linked, true},
      {"a module's name in upper case",
       prefix("upper", amd64, Names{"NTDLL.DLL"}), true},
      {"ARM64", prefix("arm64", PeHeader(0xAA64), Names{"ntdll.dll"}), true},
      {"System32's ntdll.dll in a case of its own", mixed, true},
      {"System32 without ntdll.dll", prefix("unknown", "", Names{"ntdll.dll"}),
       std::nullopt},
      {"System32's ntdll.dll not a program",
       prefix("garbled", "MZ", Names{"ntdll.dll"}), std::nullopt},
      {"a 64-bit installation", dir_.path() + "disk/Users/", true},
      {"no tree", outside, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindWindowsTree(c.folder).wow64, c.wow64) << c.what;
  }
  // A 32-bit program is still given SysWOW64 first, where it cannot run.
  const std::string program = dir_.Write("empty/drive_c/app.exe", x86);
  const WindowsTree tree = FindWindowsTree(empty, program);
  EXPECT_EQ(tree.wow64, false);
  ASSERT_FALSE(tree.systemFolders.empty());
  EXPECT_EQ(tree.systemFolders[0], empty + "windows/syswow64/");
}

// Makes the folders parent/names in the order given, then takes away the one
// the listing meets first for as long as it is also the first in byte order:
// what is left is listed in another order than byte order, whether the file
// system lists by a hash of the name, oldest first or newest first. Returns
// what is left, in byte order.
Names ListedOutOfByteOrder(const std::string& parent, const Names& names) {
  for (const std::string& name : names) {
    std::filesystem::create_directories(parent + name);
  }
  for (;;) {
    Names listed;
    for (const auto& entry : std::filesystem::directory_iterator(parent)) {
      listed.push_back(entry.path().filename());
    }
    const auto first = std::min_element(listed.begin(), listed.end());
    if (listed.size() < 2 || first != listed.begin()) {
      std::sort(listed.begin(), listed.end());
      return listed;
    }
    std::filesystem::remove(parent + *first);
  }
}

// Of several cases of "Windows", only the first in byte order is the tree's:
// here it lacks System32, which the others hold, so there is no tree. Above
// the file's folder, a small folder is listed rather than asked for each
// case, and a listing meets them in its own order.
TEST_F(WindowsTreeTest, OnlyTheFirstCaseOfWindowsInByteOrderCounts) {
  const std::string disk = dir_.MakeDir("disk");
  // In byte order WiNDOWS, WinDOWS, wINDOWS, wiNDOWS; made in an order that
  // is neither that one nor its reverse.
  const Names cases =
      ListedOutOfByteOrder(disk, {"wINDOWS", "WiNDOWS", "wiNDOWS", "WinDOWS"});
  ASSERT_GE(cases.size(), 2U);
  for (const std::string& name : cases) {
    dir_.MakeDir("disk/" + name + (name == cases[0] ? "/Fonts" : "/System32"));
  }
  dir_.MakeDir("disk/app");
  for (const std::string& folder : {disk, disk + "app/"}) {
    const WindowsTree tree = FindWindowsTree(folder);
    EXPECT_EQ(tree.kind, WindowsTreeKind::kNone) << folder;
    EXPECT_EQ(tree.root, "") << folder;
  }
}

TEST_F(WindowsTreeTest, WinePrefixComesFirstAndOneThatIsNoPrefixIsTold) {
  const std::string own = dir_.MakeDir("elsewhere");
  const std::string named = MakePrefix(dir_, "named");
  const std::string around = MakePrefix(dir_, "around");
  const std::string dotWine = MakePrefix(home_, ".wine");
  {
    // Where Wine will run the program, wherever it lies.
    ScopedEnvironment prefix("WINEPREFIX", dir_.path() + "named");
    for (const std::string& folder : {own, around + "drive_c/"}) {
      const WindowsTree tree = FindWindowsTree(folder);
      EXPECT_EQ(tree.root, named) << folder;
      EXPECT_EQ(tree.kind, WindowsTreeKind::kUserPrefix) << folder;
      EXPECT_FALSE(tree.badWinePrefix) << folder;
    }
    EXPECT_EQ(FindWindowsTree(named + "drive_c/").kind,
              WindowsTreeKind::kWinePrefix);
  }
  dir_.MakeDir("bare/drive_c");  // no dosdevices: no prefix
  {
    // "named" would name the prefix from here, were a relative path taken.
    ScopedCurrentFolder here(dir_.path());
    for (const std::string& bad :
         {std::string("named"), std::string("./named"), std::string(),
          std::string("/no/such/prefix"), dir_.path() + "bare"}) {
      ScopedEnvironment prefix("WINEPREFIX", bad);
      // Never silently ~/.wine; a tree around the file still counts.
      const WindowsTree tree = FindWindowsTree(own);
      EXPECT_EQ(tree.kind, WindowsTreeKind::kNone) << bad;
      EXPECT_EQ(tree.badWinePrefix, bad);
      EXPECT_EQ(FindWindowsTree(around + "drive_c/").root, around) << bad;
      EXPECT_EQ(FindWindowsTree(around + "drive_c/").badWinePrefix, bad);
    }
  }
  // Unset: a tree around the file, else ~/.wine.
  EXPECT_EQ(FindWindowsTree(own).root, dotWine);
  EXPECT_EQ(FindWindowsTree(own).kind, WindowsTreeKind::kUserPrefix);
  EXPECT_EQ(FindWindowsTree(around + "drive_c/").kind,
            WindowsTreeKind::kWinePrefix);
  {
    ScopedEnvironment home("HOME", dir_.path() + "elsewhere");
    EXPECT_EQ(FindWindowsTree(own).kind, WindowsTreeKind::kNone);
  }
  {
    TempDir bareHome;
    bareHome.MakeDir(".wine/drive_c");
    ScopedEnvironment home("HOME", bareHome.path());
    EXPECT_EQ(FindWindowsTree(own).kind, WindowsTreeKind::kNone);
  }
}

TEST(IsX86ProgramTest, ReadsTheMachineFieldOnly) {
  TempDir dir;
  std::string farOffset = PeHeader(kX86);
  // The offset field now reads 40 10 00 00, that is 0x1040, in a file of 0x80 bytes.
  farOffset[0x3D] = 0x10;  // the header would lie past the end
  // A header 64 KiB and more into the file, as a large stub puts it.
  std::string farHeader(0x10080, '\0');
  // Only the DOS header is copied. Offset 0x40 stays zero, so a reader that dropped the upper
  // bytes of the offset would find no signature there and answer false.
  farHeader.replace(0, 0x40, PeHeader(kX86).substr(0, 0x40));
  farHeader[0x3C] = 0x40;
  // The offset field is now 40 00 01 00, that is 0x10040 or 65600, which leaves 0x40 bytes of the
  // file for the header.
  farHeader[0x3E] = 0x01;
  // Signature and machine together: 4C 01 is kX86 with its low byte first. The length 6 keeps the
  // zeros in between.
  farHeader.replace(0x10040, 6, std::string("PE\0\0\x4C\x01", 6));
  std::string noSignature = PeHeader(kX86);
  // Offset 0x41 holds the E of "PE".
  noSignature[0x41] = 'X';
  struct Case {
    const char* what;
    std::string bytes;
    bool x86;
  };
  // The two cut files end inside a field. 0x3E bytes keep half of the four-byte offset at 0x3C,
  // and 0x45 bytes keep the machine's low byte 4C but not its high byte 01. Both must read as not
  // x86, like the other damaged files.
  const Case cases[] = {
      {"x86", PeHeader(kX86), true},
      {"amd64", PeHeader(kAmd64), false},
      {"x86, its header past 64 KiB", farHeader, true},
      {"arm64", PeHeader(0xAA64), false},
      {"no MZ", "ZM" + PeHeader(kX86).substr(2), false},
      {"offset past the end", farOffset, false},
      {"no PE signature", noSignature, false},
      {"cut inside the DOS header", PeHeader(kX86).substr(0, 0x3E), false},
      {"cut inside the machine", PeHeader(kX86).substr(0, 0x45), false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    // The rows share one file name, so each answer depends on Write replacing the bytes of the row
    // before.
    EXPECT_EQ(IsX86Program(dir.Write("f.exe", c.bytes)), c.x86) << c.what;
  }
  // A missing file and a folder give false too; an exception here would fail the test.
  EXPECT_FALSE(IsX86Program(dir.path() + "missing.exe"));
  EXPECT_FALSE(IsX86Program(dir.path()));
}

TEST(IsApiSetNameTest, OnlyWindowsOwnInAnyCase) {
  const struct {
    const char* name;
    bool apiSet;
  } cases[] = {
      {"api-ms-win-core-file-l1-1-0.dll", true},
      {"API-MS-WIN-CRT-runtime-l1-1-0.dll", true},
      {"api-ms-win-core-synch-l1-2-0.dll", true},
      // Only Windows' own API sets are: a name of the form it does not know
      // is a module like any other, which its loader fails to find.
      {"api-ms-win-core-fictional-l1-1-0.dll", false},
      {"Ext-Ms-Win-fictional-l1-1-0.dll", false},
      {"api-ms-win-", false},
      {"EXT-MS-", false},
      {"kernel32.dll", false},
      {"api-ms-win", false},
      {"ext-ms", false},
      {"api-ms.dll", false},
      {"xapi-ms-win-core.dll", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsApiSetName(c.name), c.apiSet) << c.name;
  }
}

TEST_F(WindowsTreeTest, GivesEveryModuleItsState) {
  const std::string prefix = MakePrefix(dir_, "pfx");
  const std::string windows = prefix + "drive_c/windows/";
  const std::string own = dir_.MakeDir("pfx/drive_c/app");
  const std::string program =
      dir_.Write("pfx/drive_c/app/app.exe", PeHeader(kAmd64));
  // Modules are PE files of the program's machine: the loader passes over
  // any other file of the name.
  const std::string module = PeHeader(kAmd64);
  // A known DLL is the system's whatever lies beside the program; another
  // Windows module beside it is the program's own.
  for (const char* name : {"user32.dll", "comctl32.dll", "helper.dll"}) {
    dir_.Write(std::string("pfx/drive_c/app/") + name, module);
  }
  for (const char* name :
       {"system32/user32.dll", "system32/kernel32.dll", "system32/comctl32.dll",
        "syswow64/only32.dll", "system/only16.dll", "win.dll",
        "system32/zlib1.dll", "system32/api-ms-win-core-file-l1-1-0.dll"}) {
    dir_.Write(std::string("pfx/drive_c/windows/") + name, module);
  }

  struct Case {
    const char* entry;
    std::string resolved;
    ModuleState state;
    int systemFolder;
    bool knownDll;
  };
  const Case cases[] = {
      {"USER32.dll", windows + "system32/user32.dll",
       ModuleState::kSystemFolder, 0, true},
      {"KERNEL32.dll", windows + "system32/kernel32.dll",
       ModuleState::kSystemFolder, 0, true},
      {"comctl32.dll", own + "comctl32.dll", ModuleState::kOwnFolder, 0, false},
      {"helper.dll", own + "helper.dll", ModuleState::kOwnFolder, 0, false},
      // What the prefix has and Windows does not, in any system folder.
      {"zlib1.dll", windows + "system32/zlib1.dll", ModuleState::kPrefixOnly, 0,
       false},
      {"only16.dll", windows + "system/only16.dll", ModuleState::kPrefixOnly, 1,
       false},
      {"WIN.DLL", windows + "win.dll", ModuleState::kPrefixOnly, 2, false},
      // A 64-bit program cannot load what SysWOW64 holds.
      {"only32.dll", "only32.dll", ModuleState::kMissing, 0, false},
      {"api-ms-win-core-file-l1-1-0.dll",
       windows + "system32/api-ms-win-core-file-l1-1-0.dll",
       ModuleState::kSystemFolder, 0, false},
      {"API-MS-WIN-CRT-runtime-l1-1-0.dll", "API-MS-WIN-CRT-runtime-l1-1-0.dll",
       ModuleState::kApiSet, 0, false},
      {"api-ms-win-core-fictional-l1-1-0.dll",
       "api-ms-win-core-fictional-l1-1-0.dll", ModuleState::kMissing, 0, false},
      // Windows has it, this prefix does not: nothing to ship.
      {"D3D12.dll", "D3D12.dll", ModuleState::kWindowsOnly, 0, false},
      {"gdi32.dll", "gdi32.dll", ModuleState::kWindowsOnly, 0, true},
      {"api-ms.dll", "api-ms.dll", ModuleState::kMissing, 0, false},
      {"nowhere.dll", "nowhere.dll", ModuleState::kMissing, 0, false},
  };
  NameList list;
  for (const Case& c : cases) AddToList(list, c.entry, false);
  NameList plain = list;

  Resolution resolution;
  EXPECT_FALSE(
      ResolveFileModules(program, kSystemFolderText, list, 1, resolution));
  EXPECT_EQ(resolution.tree.kind, WindowsTreeKind::kWinePrefix);
  EXPECT_EQ(resolution.tree.root, prefix);
  ASSERT_EQ(resolution.modules.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(ListItem(list, static_cast<ListIndex>(i) + 1), c.resolved)
        << c.entry;
    EXPECT_EQ(resolution.modules[i].state, c.state) << c.entry;
    EXPECT_EQ(resolution.modules[i].knownDll, c.knownDll) << c.entry;
    if (c.state == ModuleState::kSystemFolder ||
        c.state == ModuleState::kPrefixOnly) {
      EXPECT_EQ(resolution.modules[i].folder(), c.systemFolder) << c.entry;
    }
  }
  // The folder routine, which knows no program, answers the same for it.
  EXPECT_FALSE(ResolveDependencies(own, "c:\\windows\\system", plain, 1));
  EXPECT_EQ(Entries(plain), Entries(list));
}

// A file of a module's name that is not a PE file of the program's machine
// is not the module: the search goes on past it, as Wine's loader goes on.
// Found nowhere else, a PE file of another machine is said as such.
TEST_F(WindowsTreeTest, AModuleOfAnotherMachineIsPassedOver) {
  const std::string prefix = MakePrefix(dir_, "pfx");
  const std::string windows = prefix + "drive_c/windows/";
  const std::string own = dir_.MakeDir("pfx/drive_c/app");
  const std::string search = dir_.MakeDir("lib");
  dir_.Write("pfx/drive_c/app/zlib1.dll", PeHeader(kX86));
  dir_.Write("pfx/drive_c/app/textonly.dll", "x");
  dir_.Write("pfx/drive_c/app/other.dll", PeHeader(kX86));
  dir_.Write("pfx/drive_c/app/notpe.dll", "x");
  dir_.Write("pfx/drive_c/app/later.dll", PeHeader(kX86));
  dir_.Write("pfx/drive_c/windows/system32/zlib1.dll", PeHeader(kAmd64));
  dir_.Write("pfx/drive_c/windows/system32/textonly.dll", PeHeader(kAmd64));
  dir_.Write("lib/later.dll", PeHeader(kAmd64));
  struct Case {
    const char* entry;
    std::string resolved;
    ModuleState state;
  };
  const Case cases[] = {
      {"zlib1.dll", windows + "system32/zlib1.dll", ModuleState::kPrefixOnly},
      {"textonly.dll", windows + "system32/textonly.dll",
       ModuleState::kPrefixOnly},
      {"later.dll", search + "later.dll", ModuleState::kSearchFolder},
      {"OTHER.DLL", own + "other.dll", ModuleState::kWrongMachine},
      {"notpe.dll", "notpe.dll", ModuleState::kMissing},
  };
  for (const bool isProgram : {true, false}) {
    const std::string program = dir_.Write("pfx/drive_c/app/app.exe",
                                           isProgram ? PeHeader(kAmd64) : "");
    NameList list;
    for (const Case& c : cases) AddToList(list, c.entry, false);
    Resolution resolution;
    ResolveFileModules(program, kSystemFolderText, list, 1, resolution,
                       std::vector<std::string>{search});
    ASSERT_EQ(resolution.modules.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[i];
      const ModuleStatus status = resolution.modules[i];
      if (!isProgram) {
        // A file that is no PE file takes any file of the name.
        EXPECT_EQ(status.state, ModuleState::kOwnFolder) << c.entry;
        continue;
      }
      EXPECT_EQ(ListItem(list, static_cast<ListIndex>(i) + 1), c.resolved)
          << c.entry;
      EXPECT_EQ(status.state, c.state) << c.entry;
      if (c.state == ModuleState::kWrongMachine) {
        EXPECT_EQ(status.machine(), kX86) << c.entry;
      }
    }
  }
}

TEST_F(WindowsTreeTest, StatesWithoutATreeAndForAFolderText) {
  const std::string own = dir_.MakeDir("app");
  const std::string system = dir_.MakeDir("sys");
  const std::string program = dir_.Write("app/app.exe", PeHeader(kX86));
  dir_.Write("app/own.dll", PeHeader(kX86));
  dir_.Write("sys/kernel32.dll", PeHeader(kX86));
  struct Case {
    std::string systemFolder;
    Names systemFolders;
    Names resolved;
    std::vector<ModuleState> states;
  };
  const Case cases[] = {
      // No tree: Windows' own modules are Windows', not missing.
      {std::string(kSystemFolderText),
       {},
       {own + "own.dll", "kernel32.dll", "api-ms-win-x.dll"},
       {ModuleState::kOwnFolder, ModuleState::kWindowsOnly,
        ModuleState::kMissing}},
      // A folder of this platform is no Windows tree: what it holds is
      // system, whatever its name.
      {system,
       {system},
       {own + "own.dll", system + "kernel32.dll", "api-ms-win-x.dll"},
       {ModuleState::kOwnFolder, ModuleState::kSystemFolder,
        ModuleState::kMissing}},
      {"D:\\Windows\\System\\",
       {},
       {own + "own.dll", "kernel32.dll", "api-ms-win-x.dll"},
       {ModuleState::kOwnFolder, ModuleState::kMissing, ModuleState::kMissing}},
  };
  for (const Case& c : cases) {
    NameList list;
    for (const char* name : {"own.dll", "kernel32.dll", "api-ms-win-x.dll"}) {
      AddToList(list, name, false);
    }
    Resolution resolution;
    EXPECT_FALSE(
        ResolveFileModules(program, c.systemFolder, list, 1, resolution));
    EXPECT_EQ(resolution.tree.kind, WindowsTreeKind::kNone) << c.systemFolder;
    EXPECT_EQ(resolution.tree.systemFolders, c.systemFolders) << c.systemFolder;
    EXPECT_EQ(Entries(list), c.resolved) << c.systemFolder;
    std::vector<ModuleState> states;
    for (const ModuleStatus& status : resolution.modules) {
      states.push_back(status.state);
    }
    EXPECT_EQ(states, c.states) << c.systemFolder;
  }
}

// Derived from nothing, so a handler for std::exception cannot swallow it on its way out of the
// resolution.
struct Stop {};

// The states a module of each kind gets, in resolution's order of folders:
// WINEPATH after the caller's search folders, a copy in a search folder
// taking the place of what only the prefix has.
TEST_F(WindowsTreeTest, WinePathIsSearchedInBothForms) {
  const std::string prefix = MakePrefix(dir_, "pfx");
  ASSERT_EQ(symlink("/", (prefix + "dosdevices/z:").c_str()), 0);
  const std::string app = dir_.MakeDir("app");
  const std::string program = dir_.Write("app/app.exe", PeHeader(kAmd64));
  const std::string given = dir_.MakeDir("given");
  const std::string unix = dir_.MakeDir("Unix Path");
  const std::string windows = dir_.MakeDir("pfx/drive_c/Tools/Bin");
  const std::string onZ = dir_.MakeDir("OnZ");
  for (const char* module :
       {"given/a.dll", "Unix Path/b.dll", "pfx/drive_c/Tools/Bin/c.dll",
        "OnZ/d.dll", "OnZ/zlib1.dll", "pfx/drive_c/windows/system32/zlib1.dll",
        "pfx/drive_c/windows/system32/only.dll"}) {
    dir_.Write(module, PeHeader(kAmd64));
  }
  // Unix paths and Windows paths on the prefix's drives, in any case; a
  // relative one, an unknown drive and an empty entry name nothing.
  std::string zPath = "z:" + onZ;
  for (char& c : zPath) {
    if (c == '/') c = '\\';
  }
  ScopedEnvironment winePath(
      "WINEPATH",
      unix + ";relative\\path;C:\\tools\\BIN;;Q:\\x;" + zPath + ";" + given);
  ScopedEnvironment prefixVariable("WINEPREFIX", prefix);
  NameList list;
  for (const char* name :
       {"a.dll", "b.dll", "c.dll", "d.dll", "zlib1.dll", "only.dll"}) {
    AddToList(list, name, false);
  }
  Resolution resolution;
  ResolveFileModules(program, kSystemFolderText, list, 1, resolution,
                     std::vector<std::string>{given});
  // The caller's folder once, where it gave it; then WINEPATH's.
  EXPECT_EQ(resolution.searchFolders, (Names{given, unix, windows, onZ}));
  EXPECT_EQ(resolution.winePathFolders, 3u);
  const std::vector<std::pair<std::string, ModuleState>> expected = {
      {given + "a.dll", ModuleState::kSearchFolder},
      {unix + "b.dll", ModuleState::kSearchFolder},
      {windows + "c.dll", ModuleState::kSearchFolder},
      {onZ + "d.dll", ModuleState::kSearchFolder},
      {onZ + "zlib1.dll", ModuleState::kSearchFolder},
      {prefix + "drive_c/windows/system32/only.dll", ModuleState::kPrefixOnly}};
  ASSERT_EQ(resolution.modules.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(ListItem(list, static_cast<ListIndex>(i) + 1), expected[i].first);
    EXPECT_EQ(resolution.modules[i].state, expected[i].second)
        << expected[i].first;
  }
}

// A triplet names the compilers run for it, looked up on PATH: a text that
// would reach another program (a path, an option) names no toolchain, even
// where a compiler lies at that path.
TEST(ToolchainTest, OnlyATripletNamesCompilers) {
  for (const char* text :
       {"x86_64-w64-mingw32", "i686-w64-mingw32", "arm_64.x-y"}) {
    EXPECT_TRUE(IsToolchainTriplet(text)) << text;
  }
  for (const char* text : {"", "-v", "../bin/x86_64-w64-mingw32",
                           "/usr/bin/x86_64-w64-mingw32", "a b", "a;b"}) {
    EXPECT_FALSE(IsToolchainTriplet(text)) << text;
    EXPECT_FALSE(FindToolchain(text).installed) << text;
  }
  const std::optional<std::string> compiler =
      testing::FindOnPath("x86_64-w64-mingw32-g++-posix");
  if (!compiler) GTEST_SKIP() << "needs mingw-w64 (apt-get install mingw-w64)";
  const Toolchain toolchain = FindToolchain("x86_64-w64-mingw32");
  EXPECT_TRUE(toolchain.installed);
  for (const char* folder :
       {"/usr/x86_64-w64-mingw32/lib/", "/usr/x86_64-w64-mingw32/bin/"}) {
    EXPECT_NE(
        std::find(toolchain.folders.begin(), toolchain.folders.end(), folder),
        toolchain.folders.end())
        << folder;
  }
  // The posix thread model's runtime before the win32 one's.
  const auto posix =
      std::find_if(toolchain.folders.begin(), toolchain.folders.end(),
                   [](const std::string& f) { return f.ends_with("-posix/"); });
  const auto win32 =
      std::find_if(toolchain.folders.begin(), toolchain.folders.end(),
                   [](const std::string& f) { return f.ends_with("-win32/"); });
  ASSERT_NE(posix, toolchain.folders.end());
  ASSERT_NE(win32, toolchain.folders.end());
  EXPECT_LT(posix, win32);
}

TEST(KnownDllsTest, ComeFromThePrefixsRegistryElseWindows10s) {
  const std::string registry =
      "WINE REGISTRY Version 2\n\n"
      "[System\\\\CurrentControlSet\\\\Control\\\\Session Manager] 1\n"
      "\"KnownDLLs\"=\"no\"\n\n"
      "[System\\\\CurrentControlSet\\\\Control\\\\Session "
      "Manager\\\\KnownDLLs] "
      "1799120003\r\n"
      "#time=1db5f\r\n"
      "\"kernel32\"=\"KERNEL32.dll\"\r\n"
      "\"DllDirectory\"=\"%SystemRoot%\\\\system32\"\r\n"
      "\"zlib\"=\"zlib1.dll\"\r\n\r\n"
      "[System\\\\Other] 1\n\"x\"=\"other.dll\"\n";
  EXPECT_EQ(detail::KnownDllsInRegistry(registry),
            (Names{"kernel32.dll", "zlib1.dll"}));
  EXPECT_TRUE(detail::KnownDllsInRegistry("[Software] 1\n").empty());

  TempDir dir;
  const std::string prefix = MakePrefix(dir, "pfx");
  dir.Write("pfx/system.reg", registry);
  WindowsTree tree;
  tree.kind = WindowsTreeKind::kWinePrefix;
  tree.root = prefix;
  EXPECT_EQ(KnownDllsOf(tree), (Names{"kernel32.dll", "zlib1.dll"}));
  // Changed since it was read, it is read again.
  dir.Write("pfx/system.reg", "[Software] 1\n\n");
  const Names windows10 = KnownDllsOf(tree);
  EXPECT_NE(std::find(windows10.begin(), windows10.end(), "msvcrt.dll"),
            windows10.end());
  EXPECT_EQ(std::find(windows10.begin(), windows10.end(), "zlib1.dll"),
            windows10.end());
  tree.kind = WindowsTreeKind::kInstallation;
  EXPECT_EQ(KnownDllsOf(tree), windows10);
}

// A name that is a FIFO or a device is no module: never opened (a FIFO's open
// would block, a device's may act), passed over, and said. A folder of the
// name is no entry a module is looked for among.
TEST_F(WindowsTreeTest, AnEntryThatIsNoRegularFileIsNoModule) {
  const std::string app = dir_.MakeDir("app");
  const std::string program = dir_.Write("app/app.exe", "");
  ASSERT_EQ(mkfifo((app + "fifo.dll").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", (app + "zero.dll").c_str()), 0);
  dir_.MakeDir("app/folder.dll");
  dir_.Write("app/fine.dll", "x");
  NameList list;
  for (const char* name : {"fifo.dll", "zero.dll", "folder.dll", "fine.dll"}) {
    AddToList(list, name, false);
  }
  Resolution resolution;
  testing::Watchdog watchdog("resolution of a FIFO's name",
                             std::chrono::seconds(30));
  ResolveFileModules(program, kSystemFolderText, list, 1, resolution);
  using Type = platform::EntryStatus::Type;
  const std::vector<std::pair<std::string, Type>> passed = {
      {app + "fifo.dll", Type::kFifo}, {app + "zero.dll", Type::kDevice}};
  ASSERT_EQ(resolution.modules.size(), 4u);
  for (std::size_t i = 0; i < passed.size(); ++i) {
    const ModuleStatus& status = resolution.modules[i];
    EXPECT_EQ(status.state, ModuleState::kMissing) << passed[i].first;
    ASSERT_LT(i, resolution.notFiles.size());
    EXPECT_EQ(resolution.notFiles[i].module, i);
    EXPECT_EQ(resolution.notFiles[i].path, passed[i].first);
    EXPECT_EQ(resolution.notFiles[i].type, passed[i].second) << passed[i].first;
  }
  EXPECT_EQ(resolution.modules[2].state, ModuleState::kMissing);
  EXPECT_EQ(resolution.modules[3].state, ModuleState::kOwnFolder);
  EXPECT_EQ(resolution.notFiles.size(), passed.size());
}

// A drive_c or Windows folder the user may not search leaves the system
// folders unknown: resolution fails naming it, every module not searched.
TEST_F(WindowsTreeTest, AnUnsearchableTreeFolderStopsResolution) {
  for (const char* locked : {"drive_c", "drive_c/windows"}) {
    TempDir dir;
    const std::string prefix = MakePrefix(dir, "pfx");
    dir.Write("pfx/drive_c/windows/system32/kernel32.dll", PeHeader(kAmd64));
    const std::string program = dir.Write("pfx/drive_c/app.exe", "");
    const std::string folder = prefix + locked + "/";
    ASSERT_EQ(chmod(folder.c_str(), 0), 0);
    const std::optional<bool> passed = testing::RunUnprivileged([&] {
      NameList list;
      AddToList(list, "kernel32.dll", false);
      Resolution resolution;
      try {
        ResolveFileModules(program, kSystemFolderText, list, 1, resolution);
        return false;
      } catch (const std::system_error& error) {
        return error.code() == std::errc::permission_denied &&
               resolution.failure && resolution.failure->folder == folder &&
               resolution.modules.size() == 1 &&
               resolution.modules[0].state == ModuleState::kNotSearched;
      }
    });
    chmod(folder.c_str(), 0755);
    if (!passed) GTEST_SKIP() << "cannot drop privileges here";
    EXPECT_TRUE(*passed) << locked;
  }
}

// An exception from the pump must leave a result that can still be shown: a status for each name,
// with the unfinished ones marked as such.
TEST_F(WindowsTreeTest, AStoppedResolutionLeavesTheRestNotSearched) {
  MakePrefix(dir_, "pfx");
  // An empty file reads as not x86, so system32 is searched, which is where kernel32.dll lies.
  const std::string program = dir_.Write("pfx/drive_c/app/app.exe", "");
  dir_.Write("pfx/drive_c/windows/system32/kernel32.dll", "x");
  NameList list;
  for (const char* name : {"kernel32.dll", "user32.dll", "gdi32.dll"}) {
    AddToList(list, name, false);
  }
  Resolution resolution;
  {
    // The pump runs after each entry.
    testing::PumpGuard pump([](int runs) {
      // Stops after kernel32.dll is done and before user32.dll is looked at.
      if (runs == 1) throw Stop();
    });
    EXPECT_THROW(
        ResolveFileModules(program, kSystemFolderText, list, 1, resolution),
        Stop);
  }
  // Three statuses after one search: the places exist before their entries are reached. The other
  // two modules have no file anywhere, so kMissing here would mean they had been searched after
  // all.
  ASSERT_EQ(resolution.modules.size(), 3U);
  EXPECT_EQ(resolution.modules[0].state, ModuleState::kSystemFolder);
  EXPECT_EQ(resolution.modules[1].state, ModuleState::kNotSearched);
  EXPECT_EQ(resolution.modules[2].state, ModuleState::kNotSearched);
}

// A prefix made by Wine itself with wineboot, its Wine's programs and the
// mingw-w64 compilers for both machines.
class RealWinePrefixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wine_ = testing::FindWineProgram("wine", "wine64");
    wineserver_ = testing::FindWineProgram("wineserver", "wineserver");
    compiler64_ = testing::FindOnPath("x86_64-w64-mingw32-gcc");
    compiler32_ = testing::FindOnPath("i686-w64-mingw32-gcc");
    if (!wine_ || !wineserver_ || !compiler64_ || !compiler32_) {
      GTEST_SKIP() << "needs wine64 and mingw-w64 (apt-get install wine64 "
                      "mingw-w64)";
    }
    stopWine_.wineserver = *wineserver_;
    ASSERT_EQ(testing::RunProgram({*wine_, "wineboot", "-i"}, true), 0);
  }

  TempDir dir_;
  const std::string prefix_ = dir_.path() + "prefix/";
  ScopedEnvironment prefixVariable_{"WINEPREFIX", prefix_};
  ScopedEnvironment debug_{"WINEDEBUG", "-all"};
  // No window of Wine's may show, nor wait for a display.
  ScopedEnvironment display_{"DISPLAY", std::nullopt};
  ScopedEnvironment wayland_{"WAYLAND_DISPLAY", std::nullopt};
  // Wine's services and server outlive wineboot and the programs it runs;
  // none may stay behind.
  struct StopWine {
    std::string wineserver;
    ~StopWine() {
      if (wineserver.empty()) return;
      testing::RunProgram({wineserver, "-k"}, true);
      testing::RunProgram({wineserver, "-w"}, true);
    }
  } stopWine_;
  std::optional<std::string> wine_;
  std::optional<std::string> wineserver_;
  std::optional<std::string> compiler64_;
  std::optional<std::string> compiler32_;
};

// A program cross-compiled by mingw-w64 that imports KERNEL32.dll,
// msvcrt.dll and USER32.dll: each resolves into the prefix's system32 as
// Wine lays it out.
TEST_F(RealWinePrefixTest, ResolvesACrossCompiledProgramsSystemModules) {
  const std::string source = dir_.Write(
      "hello.c",
      "#include <windows.h>\n#include <stdio.h>\n"
      "int main(void) { puts(\"hello\");\n"
      "  return MessageBoxA(NULL, \"hello\", \"hello\", MB_OK); }\n");
  const std::string program = prefix_ + "drive_c/hello/hello.exe";
  dir_.MakeDir("prefix/drive_c/hello");
  ASSERT_EQ(testing::RunProgram({*compiler64_, "-o", program, source}), 0);

  NameList list;
  ASSERT_TRUE(GetDependencies(program, list));
  Resolution resolution;
  ResolveFileModules(program, kSystemFolderText, list, 1, resolution);
  EXPECT_EQ(resolution.tree.kind, WindowsTreeKind::kWinePrefix);
  EXPECT_EQ(resolution.tree.root, prefix_);
  const std::string system32 = prefix_ + "drive_c/windows/system32/";
  ASSERT_FALSE(resolution.tree.systemFolders.empty());
  EXPECT_EQ(resolution.tree.systemFolders[0], system32);
  const Names entries = Entries(list);
  for (const char* module : {"kernel32.dll", "msvcrt.dll", "user32.dll"}) {
    const auto found =
        std::find(entries.begin(), entries.end(), system32 + module);
    ASSERT_NE(found, entries.end())
        << module << " not among " << ::testing::PrintToString(entries);
    const ModuleStatus status =
        resolution.modules[static_cast<std::size_t>(found - entries.begin())];
    EXPECT_EQ(status.state, ModuleState::kSystemFolder) << module;
    EXPECT_EQ(status.folder(), 0) << module;
  }
}

// Whether Wine runs a 32-bit program in its own prefix is what the tree
// says. Debian's wine64 alone fills system32 with 64-bit modules and leaves
// syswow64 empty, and such a program does not start; with its 32-bit part
// beside it, syswow64 holds modules and the program runs.
TEST_F(RealWinePrefixTest, TellsWhetherWineRuns32BitProgramsInIt) {
  const std::string source =
      dir_.Write("status.c", "int main(void) { return 32; }\n");
  const std::string program64 = prefix_ + "drive_c/status64.exe";
  const std::string program32 = prefix_ + "drive_c/status32.exe";
  ASSERT_EQ(testing::RunProgram({*compiler64_, "-o", program64, source}), 0);
  ASSERT_EQ(testing::RunProgram({*compiler32_, "-o", program32, source}), 0);
  // Wine runs programs here at all.
  ASSERT_EQ(testing::RunProgram({*wine_, program64}, true), 32);
  const bool runs32 = testing::RunProgram({*wine_, program32}, true) == 32;

  const WindowsTree tree = FindWindowsTree(prefix_ + "drive_c/");
  EXPECT_EQ(tree.kind, WindowsTreeKind::kWinePrefix);
  EXPECT_EQ(tree.wow64, std::optional<bool>(runs32));
}

}  // namespace
}  // namespace calvaro
