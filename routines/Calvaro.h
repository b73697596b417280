// SPDX-License-Identifier: MIT

// Calvaro: file and folder routines.
//
// A flat unit of free routines over plain records: path and text helpers,
// facts about one file, a name list, a dependency scanner and a version-text
// search that read raw bytes in overlapping windows, and a folder size. Other
// programs take the unit over whole or in part; it never calls any window.
// The PE tables of a Windows module (its imports, delay imports and exports),
// read beside the byte scan, have a header of their own, PeTables.h.
//
// Errors: the platform services (platform/Platform.h) throw std::system_error
// with errno and the path. Those errors travel to the caller, except in the
// absorbing routines: FileExists (opening method), GetDependencies and
// GetVersionString report failure only through their results, AddToList skips
// a failing step, GetFindData marks a missing file by an "Errore" record and
// GetFileDates writes "(sconosciuto)" for a date it cannot give.
//
// Byte scanners run the platform's event pump after each read window, and the
// folder size as its section says, so a front end stays responsive; a
// pump that throws stops the scan or walk, and its error reaches the caller
// untouched. Every file a routine opens is closed before it returns, on
// success and on failure.
//
// Texts are byte strings, one char per byte; names pass through unchanged.
#ifndef CALVARO_ROUTINES_CALVARO_H_
#define CALVARO_ROUTINES_CALVARO_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/Platform.h"
#include "routines/PeTables.h"

namespace calvaro {

using platform::FileTime;

// What one run of many inspections shares (routines/RunCache.h); every
// routine that takes one works without it as well.
class RunCache;

// Read windows of the byte scanners: kReadWindow bytes, each window starting
// kReadStride bytes after the previous one, so neighbours overlap by 1000.
inline constexpr std::size_t kReadWindow = 30000;
inline constexpr std::int64_t kReadStride = 29000;

// The separator this platform's file names use; the other one ('\\' here)
// separates only in texts that hold no native one.
inline constexpr char kNativeSeparator = '/';
inline constexpr char kForeignSeparator = '\\';

// The find record: what the find-first query tells of one entry.
struct FindRecord {
  std::uint32_t attributes = 0;
  FileTime creationTime;
  FileTime lastAccessTime;
  FileTime lastWriteTime;
  std::uint32_t sizeHigh = 0;
  std::uint32_t sizeLow = 0;
  std::uint32_t reserved0 = 0;
  std::uint32_t reserved1 = 0;
  std::string name;  // "Errore" when the path matched nothing
  std::string shortName;
};

// What a date text says when there is no date to give.
inline constexpr char kUnknownText[] = "(sconosciuto)";

// Three date texts, "DD/MM/YYYY hh:mm:ss" (last access "DD/MM/YYYY"), or
// kUnknownText.
struct FileDates {
  std::string LastAccess;
  std::string LastWrite;
  std::string Created;
};

// A growable list of texts with an inclusive lower and upper bound. A list the
// system creates holds one empty text in slot 0 (bounds 0 to 0); real entries
// are appended after it. A list whose slots are empty has no bounds at all.
// The texts lie end to end in the blocks of an arena, each after its length,
// and each slot is one 32-bit word giving its text's place, so a list costs
// its texts' bytes plus about 5 bytes a slot, and holds at most some 4 GiB
// of texts. Read and change it only through the name list
// routines.
using ListIndex = std::int64_t;
struct NameList {
  NameList() = default;
  NameList(const NameList& other);
  NameList& operator=(const NameList& other);
  NameList(NameList&&) noexcept = default;
  NameList& operator=(NameList&&) noexcept = default;

  struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;  // of the allocation
    std::size_t used = 0;
  };
  std::vector<std::uint32_t> slots{0};  // slot 0: the empty text
  std::vector<Block> blocks;
  ListIndex lower = 0;
};

// --- Path and text helpers -------------------------------------------------
// The native separator takes precedence; the foreign one separates only when
// the text holds no native one.

// Writes the text after the last separator into fileName and the text up to
// and including it into folder (empty when there is no separator).
void SplitPath(std::string_view path, std::string& fileName,
               std::string& folder);
// The file name of path, without its extension when stripExtension is true.
std::string GetFileName(std::string_view path, bool stripExtension);
// The folder of path, ending with its separator, or empty.
std::string GetFolder(std::string_view path);
// What follows the last dot anywhere in the text, ASCII-lower-cased; empty
// when there is no dot.
std::string GetExtension(std::string_view path);
// Decimal text of n, with a leading "0" below 10.
std::string TwoDigits(int n);
// Each character followed by a NUL: the UTF-16LE bytes of an 8-bit key.
std::string WidenText(std::string_view text);
// The text without its NUL characters.
std::string StripNulls(std::string_view text);
// folder with the native separator appended when it ends in neither one.
std::string WithSeparator(std::string folder);

// --- File facts -------------------------------------------------------------
// useFindData chooses the find record over the plain queries. Plain queries
// throw for a missing or unreadable path; find-record answers read 0.

// The find record of path (which may hold wildcards); never fails.
FindRecord GetFindData(const std::string& path);
// The size in bytes, 64-bit so files of 2 GiB and more keep their true size.
std::int64_t GetFileSize(const std::string& path, bool useFindData);
// The attribute word (bits in platform/Platform.h).
std::uint32_t GetAttributes(const std::string& path, bool useFindData);
// Whether the attribute of index 0 to 7 (read-only, hidden, system, folder,
// archive, normal, temporary, compressed) is set; false for other indexes.
bool HasAttribute(const std::string& path, int index, bool useFindData);
// The same answer from an attribute word already read.
bool WordHasAttribute(std::uint32_t word, int index);
inline constexpr int kFolderAttribute = 3;
// The three date texts of path; "(sconosciuto)" where a time is missing (a
// birth time of exactly the epoch included) or lies beyond the year 9999.
FileDates GetFileDates(const std::string& path);
// The date texts of a find record, in local time of each instant.
FileDates FormatFileDates(const FindRecord& record);
// Whether a time has a date text: false exactly where FormatFileDates writes
// "(sconosciuto)" for it.
bool IsKnownDate(FileTime time);
// The date texts of the entry path names as written (no wildcards, links
// followed); "(sconosciuto)" three times when it cannot be queried.
FileDates GetEntryDates(const std::string& path);
// Whether path names an existing file: by opening it for reading (a folder or
// anything but a regular file answers false, unopened; errors absorbed), or
// by listing it with mask 0 (hidden, system files and folders answer false,
// and so does a pattern that names no entry as written, whatever it matches).
bool FileExists(const std::string& path, bool useListing);

// --- Name list ---------------------------------------------------------------

// The lowest slot whose text equals item ignoring case: writes it into index
// and answers true; leaves index alone and answers false when none does.
bool FindInList(std::string_view item, const NameList& list, ListIndex& index);
// Appends item after the upper bound; with rejectDuplicates, an item already
// present in any case is refused (false). A list without bounds receives it in
// slot 0.
bool AddToList(NameList& list, std::string_view item, bool rejectDuplicates);
// The bounds of a list; throws std::out_of_range for a list without bounds.
ListIndex UpperBound(const NameList& list);
// The text at index; throws std::out_of_range outside the bounds. The view
// stays valid as the list grows or changes, until it is cleared or destroyed.
std::string_view ListItem(const NameList& list, ListIndex index);
// Replaces the text at index; throws std::out_of_range outside the bounds.
void SetListItem(NameList& list, ListIndex index, std::string_view item);
// Removes every slot, slot 0 too: the list is left without bounds.
void ClearList(NameList& list);

// --- Dependency scanner -----------------------------------------------------
// A module name is a run of the characters _ . - + 0-9 A-Z a-z ending in
// ".DLL" or ".OCX" in any case, at most kMaxModuleName bytes with its
// extension: no file system this program reads holds a longer file name, so a
// longer run names no module and is skipped.
inline constexpr std::size_t kMaxModuleName = 255;

// Appends to list every ".DLL" and ".OCX" module name found in the file's
// bytes that the list does not already hold in some case. Any regular file is
// read, hidden and system ones included. True when the file was read to its
// end; false when it is not a regular file, cannot be opened or read, changed
// while it was read (its size, modification or change time), or the list has
// no bounds (names found so far stay).
bool GetDependencies(const std::string& path, NameList& list);
// Appends the module names of one read window: all ".DLL" names in order of
// appearance, then all ".OCX" names. A name reaching the window's first byte
// may be cut, so it is taken only when chunkStartsFile says nothing lies
// before the window.
void ScanChunkForModules(std::string_view chunk, NameList& list,
                         bool chunkStartsFile = false);
// The most ASCII letters of a name whose cases resolution looks up one by
// one. Each letter doubles them: 2^16 lookups take about a fifth of a second
// with nothing cached, and a name may hold some 250 letters, whose cases no
// count can hold.
inline constexpr std::size_t kMostProbedLetters = 16;
// Rewrites each entry from firstIndex on as the path of a file of that name
// (ASCII case ignored, the name as on disk) in fileFolder, else in the
// system folders systemFolder names (kSystemFolderText: those of the file's
// Windows tree, see below; a folder text of this platform: that folder);
// entries found nowhere stay bare. True when all were found.
// A name not there as written is looked for all in upper case, then all in
// lower case, and only then in the other cases, in byte order: by one
// listing of the folder per call, of which only the entries wanted are kept,
// or, where the folder's size makes that dearer, by looking up each other
// case of each name; both give the same answer. A name of more than
// kMostProbedLetters letters is never looked up case by case but listed for,
// so no name takes more than 2^kMostProbedLetters lookups. A folder that
// holds every name in one of its first three forms is never listed. Any other
// folder text that holds no native separator names no folder here and is not
// searched, while an empty one is the current folder. With no Windows tree
// around or for the user, kSystemFolderText names none either. A name whose
// own existence test fails (too long, a part that cannot be searched) stays
// bare and the next one follows; errors of a folder itself (it cannot be
// searched or listed) reach the caller. The event pump runs after each entry
// and every kWalkPumpInterval entries of a listing or lookups, the platform's
// progress set to the entries settled of those to resolve; its error reaches
// the caller.
bool ResolveDependencies(std::string_view fileFolder,
                         std::string_view systemFolder, NameList& list,
                         ListIndex firstIndex);

// --- Windows system folders -------------------------------------------------
// The system folder text kSystemFolderText names Windows' own folders. On
// this platform they exist in the Windows tree a file belongs to, chosen in
// this order:
//   1. WINEPREFIX, when it is set and an absolute path to a prefix (a folder
//      holding both "drive_c" and "dosdevices"): where Wine runs the program,
//      wherever the program lies (kWinePrefix when that is also the prefix
//      around it, else kUserPrefix).
//   2. a Wine prefix around the file: the nearest ancestor of its folder (as
//      written, made absolute) holding both "drive_c" and "dosdevices"; its
//      drive C: is drive_c. A path reached through dosdevices/c: lies inside
//      the same prefix.
//   3. a Windows tree around the file (a mounted Windows partition, a copied
//      installation): the nearest ancestor holding a folder "Windows" that
//      holds "System32", each matched ignoring ASCII case; that ancestor is
//      its drive C:.
//   4. ~/.wine when it is a prefix and WINEPREFIX is not set: a WINEPREFIX
//      that names no prefix is told (WindowsTree::badWinePrefix), never
//      silently replaced by another.
// Its system folders are those of Windows' own search order that exist in
// C:\Windows, each part matched ignoring case: System32 (SysWOW64 instead
// for a 32-bit x86 program, where the tree has one, as Windows redirects
// such programs), System, then Windows itself. A 64-bit program never
// searches SysWOW64, whose modules it cannot load.
inline constexpr std::string_view kSystemFolderText = "C:\\Windows\\System\\";

enum class WindowsTreeKind {
  kNone,
  kWinePrefix,    // a prefix around the file
  kInstallation,  // a Windows tree around the file
  kUserPrefix,    // the user's prefix: WINEPREFIX or ~/.wine
};

// A folder of a tree that could not be searched, and why.
struct FolderFailure {
  std::string folder;
  std::error_code error;
};

struct WindowsTree {
  WindowsTreeKind kind = WindowsTreeKind::kNone;
  // The prefix, or the folder that holds Windows, ending with a separator;
  // empty for kNone.
  std::string root;
  // The folders searched after the file's own, in order, each as on disk
  // and ending with a separator.
  std::vector<std::string> systemFolders;
  // Whether the tree runs 32-bit x86 programs, told of a 64-bit tree only:
  // one whose System32 holds ntdll.dll with a 64-bit machine field (AMD64,
  // ARM64 or IA-64), read as IsX86Program reads it. Of the name's cases,
  // taken in resolution's order, the first that is a PE file counts; each
  // is looked up, System32 never listed. Windows runs such programs there
  // through WOW64 on the modules of SysWOW64: true when SysWOW64 holds at
  // least one, a regular file (links followed) whose name ends in ".dll" in
  // any case; false when it holds none or is missing, as in the prefix a
  // Wine without its 32-bit part makes. No value without System32, nor
  // where its ntdll.dll is missing, cannot be read, is x86 (a 32-bit tree
  // runs them itself) or of another machine. It costs one read of
  // ntdll.dll's header and a listing of SysWOW64 that stops at its first
  // module.
  std::optional<bool> wow64;
  // The modules Windows loads from the system folder whatever lies beside
  // the program, in lower case, sorted: those the prefix's registry names
  // (system.reg, read once a run while it stays unchanged), else Windows
  // 10's.
  std::vector<std::string> knownDlls;
  // WINEPREFIX when it is set but names no prefix (not absolute, missing,
  // no folder, no drive_c and dosdevices in it).
  std::optional<std::string> badWinePrefix;
  // Its drive C: or Windows folder, found but not searchable: the system
  // folders are then unknown, and resolution fails with this error.
  std::optional<FolderFailure> failure;
};

// The Windows tree for a file in fileFolder (a text that names no folder of
// this platform has no tree around it, only the user's prefix). program,
// when given, is the file whose machine field chooses SysWOW64; it is read
// only when the tree has that folder. Never throws: a part that cannot be
// queried is taken as absent.
WindowsTree FindWindowsTree(std::string_view fileFolder,
                            const std::string& program = {});
// WINEPREFIX when it is set but names no prefix: no user prefix is used.
std::optional<std::string> BadWinePrefix();
// The same for a program whose machine field is known (none: no PE file).
// With a run's cache, what each folder searched says is learnt once a run
// and given again while the entries it was learnt from keep their stamps.
WindowsTree FindWindowsTreeFor(std::string_view fileFolder,
                               std::optional<std::uint16_t> programMachine,
                               RunCache* cache = nullptr);
// The machine field of a PE file: "MZ", at the 32-bit offset stored at 0x3C
// the bytes "PE\0\0", then the machine. No value for anything else, a file
// that cannot be read included.
std::optional<std::uint16_t> ProgramMachine(const std::string& path);
// Whether path is a 32-bit x86 program: its machine is 0x014C.
bool IsX86Program(const std::string& path);

// Where resolution found a module.
enum class ModuleState : std::uint8_t {
  kNotSearched,   // resolution stopped before it (a folder failed)
  kOwnFolder,     // in the file's own folder
  kSystemFolder,  // in tree.systemFolders[folder]
  kApiSet,        // not a file anywhere, but an API-set name ("api-ms-win-",
                  // "ext-ms-"), which Windows maps to a module by itself
  kMissing,       // nowhere
  kSearchFolder,  // in searchFolders[folder], after the system folders
  kWrongMachine,  // nowhere as a module of the program's machine, but a PE
                  // file of that name and another machine is somewhere
                  // (the first such one's path is the entry's)
  kMissingFunctions,  // found, but lacking functions the importer takes
                      // from it: never given by resolution, which reads no
                      // exports; a caller that checks them sets it
  kPrefixOnly,        // in tree.systemFolders[folder] but not one of
                      // Windows' own modules: this tree has it, Windows does
                      // not, so a program must bring it (found in a search
                      // folder too, it is that folder's)
  kWindowsOnly,       // nowhere, but one of Windows' own modules: Windows
                      // has it, this tree lacks it; nothing to ship
};
// How many states there are, for tables indexed by state.
inline constexpr std::size_t kModuleStates =
    static_cast<std::size_t>(ModuleState::kWindowsOnly) + 1;
// A state a name, for lists of millions of names: kept in 4 bytes. A
// folder and a machine field are never both wanted (the machine is
// kWrongMachine's alone), so the two share one word.
class ModuleStatus {
 public:
  constexpr ModuleStatus() = default;
  constexpr ModuleStatus(ModuleState initial, std::uint16_t folderOf = 0)
      : state(initial), word_(folderOf) {}

  // Which folder of the state's kind (0 for kWrongMachine).
  constexpr std::uint16_t folder() const {
    return state == ModuleState::kWrongMachine ? 0 : word_;
  }
  // kWrongMachine: that file's machine field (0 for any other state).
  constexpr std::uint16_t machine() const {
    return state == ModuleState::kWrongMachine ? word_ : 0;
  }
  constexpr void SetFolder(std::uint16_t value) { word_ = value; }
  constexpr void SetMachine(std::uint16_t value) { word_ = value; }

  ModuleState state = ModuleState::kNotSearched;
  // A known DLL of the tree: looked for in its system folders alone.
  bool knownDll = false;

 private:
  std::uint16_t word_ = 0;
};
static_assert(sizeof(ModuleStatus) <= 4);

// The first entry of a module's name that is no regular file (a FIFO,
// device or socket), passed over unopened: module is the index of its
// state in the resolution's list of states.
struct NotAFile {
  std::size_t module = 0;
  std::string path;
  platform::EntryStatus::Type type = platform::EntryStatus::Type::kOther;
};

// What ResolveDependencies found beside the rewritten names.
struct Resolution {
  // The folders searched after the own folder. For kSystemFolderText, the
  // tree's; for a text that names a folder here, that folder alone (kind
  // kNone); for any other text, none.
  WindowsTree tree;
  // Folders searched after the system folders: the caller's, each ending
  // with a separator, then the last winePathFolders of them from WINEPATH.
  std::vector<std::string> searchFolders;
  std::size_t winePathFolders = 0;
  // The folder whose failure stopped resolution, when one did.
  std::optional<FolderFailure> failure;
  // The modules whose name met an entry that is no regular file, by index
  // of modules, ascending: kept apart, as few modules have one.
  std::vector<NotAFile> notFiles;
  // Whether the system folders are a Windows tree's (the system folder text
  // was kSystemFolderText), whose rules for Windows' own modules, known DLLs
  // and WINEPATH apply.
  bool windowsRules = false;
  // The machine field of the program (ResolveFileModules' path): a file
  // found under a name is the module only when it is a PE file of that
  // machine, as Windows' and Wine's loaders take it; else the search goes
  // on in the folders after it. None for a file that is no PE file: any
  // file then is the module.
  std::optional<std::uint16_t> machine;
  // The state of entry firstIndex + i; every entry has one once resolution
  // has ended, and those it did not reach stay kNotSearched.
  std::vector<ModuleStatus> modules;
};

// Whether name (ASCII case ignored) is one of Windows' own modules: the
// modules of Windows' import libraries in mingw-w64, less the redistributable
// runtimes Windows does not carry, with its known DLLs.
bool IsWindowsModule(std::string_view name);
// Whether name is one of Windows' API sets: a Windows module named
// "api-ms-win-…" or "ext-ms-…", which Windows maps to a module by itself. A
// name of that form that Windows does not know is no API set.
bool IsApiSetName(std::string_view name);
// The known DLLs of the tree: its registry's, else Windows 10's.
std::vector<std::string> KnownDllsOf(const WindowsTree& tree);
// The folders WINEPATH names, as Wine adds them to a program's search path:
// ';'-separated, each a path of this platform or a Windows path on a drive
// of the tree (a prefix's dosdevices, or C: of an installation), each
// ending with a separator; relative and unknown ones are left out.
std::vector<std::string> WinePathFolders(const WindowsTree& tree);

// ResolveDependencies for the file at path (its folder is the own folder,
// its machine field chooses SysWOW64), giving each entry's state in
// resolution, filled as it goes: an error leaves the states reached so far.
// searchFolders (each ending with a separator or not) come last, in order.
// ResolveModulesIn is the same for a module a program loads: ownFolder
// first, then the folders of the program's resolution, whose tree and
// search folders it keeps; modules gets the states. With a run's cache, the
// folders' listings and the Windows tree learnt for an earlier file of the
// run answer again while their folders are unchanged: the same answers.
bool ResolveFileModules(const std::string& path, std::string_view systemFolder,
                        NameList& list, ListIndex firstIndex,
                        Resolution& resolution,
                        std::span<const std::string> searchFolders = {},
                        RunCache* cache = nullptr);
// ResolveFileModules for a program whose machine field is known (none: no
// PE file), which then is not read again.
bool ResolveProgramModules(const std::string& path,
                           std::optional<std::uint16_t> machine,
                           std::string_view systemFolder, NameList& list,
                           ListIndex firstIndex, Resolution& resolution,
                           std::span<const std::string> searchFolders = {},
                           RunCache* cache = nullptr);
// A folder that fails is named in *failure, and the entries that are no
// regular file go to *notFiles (indexes of modules), when given.
bool ResolveModulesIn(std::string_view ownFolder, const Resolution& program,
                      NameList& list, ListIndex firstIndex,
                      std::vector<ModuleStatus>& modules,
                      std::optional<FolderFailure>* failure = nullptr,
                      RunCache* cache = nullptr,
                      std::vector<NotAFile>* notFiles = nullptr);

// --- Cross toolchain --------------------------------------------------------

// The runtime folders of an installed mingw-w64 cross toolchain, for the
// modules a program it built needs beside it.
struct Toolchain {
  std::string triplet;
  bool installed = false;  // a compiler of the triplet answered
  // Each folder once, ending with a separator: those of the runtime DLLs
  // each compiler names (-print-file-name), the posix thread model's
  // before the win32 one's, then /usr/TRIPLET/lib and /usr/TRIPLET/bin.
  std::vector<std::string> folders;
};
// Whether text can name a triplet: letters, digits, '-', '_' and '.', not
// starting with '-'. A triplet names programs looked up on PATH, so no
// separator may turn it into a path of the caller's choosing, nor an option.
bool IsToolchainTriplet(std::string_view text);
// The toolchain of triplet, asked of its compilers once a run; a text that
// is no triplet names none.
Toolchain FindToolchain(const std::string& triplet);
// The triplet of mingw-w64's compilers for a program's machine:
// "x86_64-w64-mingw32" for x86-64, "i686-w64-mingw32" for x86, else empty.
std::string ToolchainTriplet(std::optional<std::uint16_t> machine);

// --- File digest ------------------------------------------------------------

// Bytes each read of the digest takes: reads and pump runs cost nothing
// beside the hashing (64 KiB to 4 MiB measured alike).
inline constexpr std::size_t kDigestBlock = std::size_t{1} << 20;

// The SHA-256 of the file's bytes, as 64 lower-case hex digits. The file is
// read once from start to end, kDigestBlock bytes at a time; after each block
// the progress is set (bytes read of the length at opening, or of the bytes
// read when the file grew past it) and the pump runs. A file whose size,
// modification or change time moved while it was read gets no digest
// (nullopt): the bytes hashed were no one state of the file. Throws
// std::system_error when path is not a regular file or cannot be opened or
// read (ENOTSUP when libgcrypt has no SHA-256 to give); a pump that throws
// ends it, its error untouched.
std::optional<std::string> FileSha256(const std::string& path);

// --- Version strings --------------------------------------------------------
// Selectors: 0 ProductName, 1 CompanyName, 2 FileVersion (3 its first part,
// 4 its second part, 5 the rest after its second dot), 6 ProductVersion
// (7, 8, 9 its parts), 10 LegalCopyright, 11 FileDescription, 12 Comments,
// 13 OriginalFilename, 14 InternalName.
inline constexpr int kVersionSelectors = 15;

// The text of one selector from the file's version resource, decoded from
// UTF-16LE into UTF-8; empty when not found, on any failure, and for
// selectors outside 0 to 14. Any regular file is read, hidden ones too.
std::string GetVersionString(const std::string& path, int selector);
// The texts of several selectors from one pass over the file, each exactly
// what GetVersionString(path, selector) gives; the pass ends as soon as every
// selector has its text.
std::vector<std::string> GetVersionStrings(const std::string& path,
                                           std::span<const int> selectors);

// --- One pass for the file command -----------------------------------------

// What ScanFile found besides the module names.
struct FileScan {
  bool readToEnd = false;  // as GetDependencies answers
  // The file's size, modification or change time differed after the pass
  // from when it was opened: the results may be incoherent.
  bool changed = false;
  // Why the file could not be opened or a read failed; empty otherwise.
  std::error_code error;
  std::vector<std::string> versions;  // one text per selector asked
  // The file's PE tables, read from the file the pass opened when it
  // collected names, but for its export lists (ReadPeTables with
  // exportLists false); none for a file that is no PE file.
  std::optional<PeTables> pe;
};
// One pass over the file: appends to list exactly what GetDependencies
// appends, and gives each selector's text exactly as GetVersionStrings does
// (on a read error, the texts found before it). The pump runs once per
// window, after the progress is set (bytes read of the file's length).
//
// The byte scanners spread a file of more than about 7 MB over worker
// threads (detail::WorkerThreads()); results, pump runs and progress are those
// of one thread, on the caller's thread, and no worker outlives the call.
FileScan ScanFile(const std::string& path, NameList& list,
                  std::span<const int> selectors);

// --- Folder size ------------------------------------------------------------
// The walk runs on WorkerThreads() threads inside the call; the caller sees
// none of them. The event pump runs on the caller's thread only: after each
// folder that thread lists, at least once every kWalkPumpInterval entries it
// meets, and every 10 ms while it waits for the others. Before each pump call
// the walk sets the platform's progress (entries met, bytes counted so far).
// A pump that throws stops every thread at its next entry; the call returns
// only once they are all gone.

inline constexpr std::int64_t kWalkPumpInterval = 4096;

// What a walk met besides the total: the lines that
// `find -P folder -mindepth 1 [-maxdepth 1] -type f` and `-type d` print.
// Links count as neither, whatever they name; FIFOs, sockets and devices not
// at all. A sub-folder that is one of its own ancestors is left out, as find
// leaves out a loop, also directly in the folder without includeSubfolders.
// As in find, a sub-folder that cannot be opened or listed still counts
// (what lies in it does not), unless it cannot even be queried (its parent
// can be listed but not searched); a regular file counts as the listing
// names it, even when its size cannot be read.
struct FolderCounts {
  std::int64_t files = 0;
  std::int64_t folders = 0;
  // The paths of the entries counted as skipped (a folder's ending with its
  // separator): the first kUnreadablePathsKept in byte order, whichever
  // thread met them.
  std::vector<std::string> unreadable;
};
inline constexpr std::size_t kUnreadablePathsKept = 5;

// Total size in bytes of the regular files in folder (hidden ones included)
// and, with includeSubfolders, in every sub-folder at any depth: the sum that
// `find -P folder -type f -printf '%s\n'` gives (with -maxdepth 1 for the
// folder alone). Links are not followed and add nothing, whatever they name;
// FIFOs, sockets and devices add nothing. A sub-folder with the device and
// inode of one of its own ancestors (a bind mount of it) is not entered and
// adds nothing; it is not counted as skipped. Both methods of useFindData
// give the same total. Entries that cannot be read (a sub-folder that cannot
// be listed, an entry gone since the listing) add 0 and, when skipped is
// given, are counted there. counts, when given, receives what the same walk
// met (FolderCounts). Throws, leaving skipped and counts alone, when folder
// itself cannot be listed and when the total would overflow.
std::int64_t GetFolderSize(std::string folder, bool includeSubfolders,
                           bool useFindData, std::int64_t* skipped = nullptr,
                           FolderCounts* counts = nullptr);
// The same total for a folder already open: every entry is reached through
// that descriptor, so two totals taken from it describe one folder even if
// its path is swapped meanwhile. folderText (its path) serves errors.
std::int64_t GetFolderSize(const platform::Folder& folder,
                           std::string folderText, bool includeSubfolders,
                           bool useFindData, std::int64_t* skipped = nullptr,
                           FolderCounts* counts = nullptr);

}  // namespace calvaro

#endif  // CALVARO_ROUTINES_CALVARO_H_
