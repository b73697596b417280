// SPDX-License-Identifier: MIT

// The inspection of one file or folder as a plain record: what the file and
// folder commands learn of a path, built by code that knows no window, so
// that the window, its copied report and the headless reports all present
// the same facts. Built in stages, each filling its part of the record, so
// a front end can show each part as it comes and a stopped inspection keeps
// what it had.
#ifndef CALVARO_RECORDS_RECORDS_H_
#define CALVARO_RECORDS_RECORDS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/Platform.h"
#include "routines/Calvaro.h"
#include "routines/PeTables.h"

namespace calvaro::records {

inline constexpr int kAttributeCount = 8;
// The most missing functions a record names for one module.
inline constexpr std::size_t kMostMissingFunctions = 50;
// The version selectors of the nine texts, in the order the window's lines
// show them: ProductName, FileDescription, LegalCopyright, Comments,
// InternalName, OriginalFilename, FileVersion, ProductVersion, CompanyName.
inline constexpr std::array<int, 9> kVersionSelectors = {0,  11, 10, 12, 14,
                                                         13, 2,  6,  1};

// What a file inspection looks for beyond what the window shows.
struct Options {
  // Folders searched for modules after the system folders, in order.
  std::vector<std::string> searchFolders;
  // Then the runtime folders of a mingw-w64 toolchain (FindToolchain): of
  // this triplet, or, when empty, of the one for the file's machine.
  std::optional<std::string> toolchain;
  // Also scan each module found outside the system folders, once each by
  // its path, and list the modules they name in turn.
  bool transitive = false;
  // Keep the names as the scan found them (FileRecord::foundNames).
  bool keepFoundNames = false;
  // Also read the file once more for its SHA-256.
  bool hash = false;
  // While following, before each module is scanned and once at the end:
  // how many modules found outside the system folders have been followed,
  // of how many known so far.
  std::function<void(std::int64_t followed, std::int64_t known)> following;
  // What the run this inspection belongs to has learnt of folders, shared
  // by its inspections; none for an inspection of its own.
  RunCache* cache = nullptr;
};

// How a file needs a module its bytes name, as its PE tables tell.
enum class Need : std::uint8_t {
  kText,         // only in the bytes: perhaps a name the program loads by
                 // itself (LoadLibrary), perhaps a stray string
  kImport,       // in the import directory: the loader needs it to start
  kDelayImport,  // in the delay-import directory: needed at its first call
  kSelf,         // the file's own export name or file name: never shipped
                 // nor followed
};

// What a file inspection learnt, stage by stage.
struct FileRecord {
  std::string path;  // as inspected, the file system's bytes

  // Facts: set by ReadFileFacts.
  bool factsRead = false;
  std::string folder;                     // GetFolder(path)
  std::string name;                       // GetFileName(path, false)
  std::string extension;                  // GetExtension(path)
  std::optional<std::string> linkTarget;  // when path is a symbolic link
  std::optional<std::int64_t> size;       // none when it cannot be queried
  // The entry, links followed; none when it cannot be queried.
  std::optional<platform::EntryStatus> status;
  std::error_code statusError;  // why not, when not
  FileDates dates;              // the entry's date texts, as written
  // The same moments where their dates are known: none where the text is
  // "(sconosciuto)".
  std::optional<platform::UnixTime> created;
  std::optional<platform::UnixTime> lastWrite;
  std::optional<platform::UnixTime> lastAccess;
  std::array<bool, kAttributeCount> attributes{};  // HasAttribute 0 to 7

  // Contents: set by ScanFileContents. scanEnded once the pass over the
  // file has ended, so that modules holds every name it found; scanned once
  // their resolution has ended too.
  bool scanEnded = false;
  bool scanned = false;
  NameList modules;  // the module names, resolved where found
  // The names as the scan found them, before resolution; kept only when
  // asked for.
  NameList foundNames;
  // The file's PE tables, read beside the scan; none for a file that is no
  // PE file or whose headers could not be read.
  std::optional<PeTables> pe;
  // How slot i + 1 of modules is needed: by the file for its own modules,
  // by the module in via for those following found. Names the tables hold
  // that the bytes did not show as one (a character outside the scan's
  // names) follow the names found, each with its kind.
  std::vector<Need> needs;
  // The functions an importer takes from a module found beside it or in a
  // search folder that the module does not export (ordinals as "#N"), by
  // slot: sorted, at most kMostMissingFunctions named, and how many in all.
  // Such a module's state is kMissingFunctions.
  struct MissingFunctions {
    std::vector<std::string> names;
    std::size_t count = 0;
  };
  std::map<ListIndex, MissingFunctions> missingFunctions;
  // Slots 1 to directModules are the file's own modules; those after them
  // came from following modules (Options::transitive), via[i] the path of
  // the module that first named slot directModules + 1 + i. Their states
  // follow in resolution.modules.
  ListIndex directModules = 0;
  std::vector<std::string> via;
  // Whether the modules found were followed (Options::transitive), and by
  // the slot of each module followed, the slots of the modules it names in
  // turn, in the order its scan found them: those listed before it too,
  // each once. A module found twice by one path names the same.
  bool followed = false;
  std::map<ListIndex, std::vector<ListIndex>> named;
  Resolution resolution;
  // Which of resolution.searchFolders are the toolchain's: toolchainFolders
  // of them from toolchainFrom on.
  std::size_t toolchainFrom = 0;
  std::size_t toolchainFolders = 0;
  FileScan scan;  // readToEnd, the read error, one text per kVersionSelectors
  // Why resolution stopped before every entry had its state, if it did.
  std::error_code searchError;
  // The modules found that following could not scan to their end, and why:
  // what they need in turn is not listed.
  struct Unfollowed {
    std::string path;
    std::error_code error;
  };
  std::vector<Unfollowed> unfollowed;

  // The SHA-256 as 64 lower-case hex digits, when asked for and read; else
  // why not: an error, or the file changed while it was read or since its
  // facts were (its size, modification or birth time), so that the digest
  // would not be of the file the rest of the record describes.
  std::optional<std::string> sha256;
  std::error_code hashError;
  bool hashChanged = false;

  // Whether the inspection was stopped before its end (the front end's
  // event pump said so).
  bool stopped = false;
  // Why the inspection could not go on at all (no memory left for it).
  std::error_code failure;
};

// The folder's facts and both totals.
struct FolderRecord {
  std::string path;    // as inspected
  std::string folder;  // GetFolder(path): the folder inspected

  // The stages done: 1 once the own total is known (or could not be),
  // 2 the tree's, 3 the attributes.
  int stagesDone = 0;
  std::error_code error;  // why it could not be opened or walked
  // The totals: none when unknown; skipped counts entries that could not
  // be read (the total is then partial).
  std::optional<std::int64_t> ownSize;
  std::int64_t ownSkipped = 0;
  std::optional<std::int64_t> treeSize;
  std::int64_t treeSkipped = 0;
  // What the same walks counted: the regular files and folders directly in
  // the folder and in its whole tree, and the first unreadable entries'
  // paths. Known when the total beside them is.
  FolderCounts ownCounts;
  FolderCounts treeCounts;
  std::optional<platform::EntryStatus> status;
  std::array<bool, kAttributeCount> attributes{};

  bool stopped = false;
  std::error_code failure;  // as FileRecord's
};

// The facts of the file: names, link, size, dates, attributes. Runs no event
// pump; absorbs every error into the record.
void ReadFileFacts(FileRecord& record);
// One pass over the file for its modules and version texts, then their
// resolution beside it and in its Windows tree. The pump runs throughout;
// an error it throws reaches the caller and leaves what was found so far.
void ScanFileContents(FileRecord& record, const Options& options = {});
// Both stages, then the hash when asked for. Memory that runs out ends the
// inspection where it is: the record keeps what it had, failure ENOMEM.
FileRecord InspectFile(const std::string& path, const Options& options = {});

// The folder of path (any file inside it, or the folder itself written with
// its trailing separator): opened once, so both totals describe one folder;
// then its own total, its tree's total and its attributes; stageDone, when
// given, runs after each of the three, for a front end that shows each line
// as it comes. The pump runs throughout the walks; its error reaches the
// caller.
void InspectFolder(FolderRecord& record,
                   const std::function<void()>& stageDone = nullptr);
// The same as one record; memory that runs out ends it as InspectFile's.
FolderRecord InspectFolder(const std::string& path);

// --- What a record means ----------------------------------------------------
// Each verdict is decided here once, for the window and every report.

// Whether the inspection learnt all it set out to: false for a path that
// failed, a file not read to its end or changed while read, a module that
// could not be followed, a search or hash that failed, a partial or stopped
// walk.
bool IsComplete(const FileRecord& record);
bool IsComplete(const FolderRecord& record);
// The first error the record's own stages met, in their order; empty for
// none. A module that could not be followed is its own (unfollowed).
std::error_code RecordError(const FileRecord& record);
std::error_code RecordError(const FolderRecord& record);
// Whether a module in this state was found as a file: its list slot holds
// its path (for kWrongMachine, the path of the file that is not the
// module).
bool HasFile(ModuleState state);
// Whether a module in this state ships beside the program: found outside the
// system folders. Windows brings its own system modules, so those are
// neither shipped nor followed.
bool Ships(ModuleState state);
// Whether module slot of the record ships: found outside the system folders,
// not the file's own name and not one of Windows' own modules.
bool Ships(const FileRecord& record, ListIndex slot);
// How module slot of the record is needed; kText where no table says.
Need NeedOf(const FileRecord& record, ListIndex slot);
// The modules found nowhere, or only for another machine: those a table
// needs (imports, delay imports), which the program lacks, and the names
// only its bytes hold, which it may never load.
// Apart from them, the modules only this tree has, which a program must
// bring, and Windows' own modules this tree lacks, which Windows brings;
// names only the bytes hold included, the file's own never.
struct Missing {
  std::int64_t needed = 0;
  std::int64_t textOnly = 0;
  std::int64_t prefixOnly = 0;
  std::int64_t windowsOnly = 0;
};
Missing CountMissing(const FileRecord& record);
// Whether CountMissing counts module slot of the record, as needed or as a
// name only in the text.
bool IsMissing(const FileRecord& record, ListIndex slot);

// The modules of a followed record as a tree, one row a module in the order
// read top to bottom: the file's own modules at depth 0, under each module
// followed the modules it names. A module followed is expanded at its first
// row; any row of it after that is repeated (its modules are not listed
// again), so that a cycle ends.
struct TreeRow {
  ListIndex slot = 0;
  int depth = 0;
  // The row that names it; -1 for the file's own modules.
  std::ptrdiff_t parent = -1;
  bool repeated = false;
  // Whether a module IsMissing lies below the module (below its first row,
  // for a repeated one).
  bool lacksBelow = false;
};
std::vector<TreeRow> ModuleTree(const FileRecord& record);
// Where module slot of the record's list (1 on) was found; kNotSearched
// where resolution did not reach it (it was stopped, or a folder failed).
ModuleStatus StatusOf(const FileRecord& record, ListIndex slot);
ModuleState StateOf(const FileRecord& record, ListIndex slot);
// The entry of module slot's name that was no regular file, when one was
// met and the module was found nowhere else; else null.
const NotAFile* NotAFileOf(const FileRecord& record, ListIndex slot);

}  // namespace calvaro::records

#endif  // CALVARO_RECORDS_RECORDS_H_
