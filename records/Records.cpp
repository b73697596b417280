// SPDX-License-Identifier: MIT

#include "records/Records.h"

#include <algorithm>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/Ascii.h"

namespace calvaro::records {
namespace {

// The eight boxes from the entry's one status, as HasAttribute gives each;
// none set where the entry cannot be queried.
std::array<bool, kAttributeCount> Attributes(
    const std::optional<platform::EntryStatus>& status) {
  std::array<bool, kAttributeCount> set{};
  if (!status) return set;
  for (int i = 0; i < kAttributeCount; ++i) {
    set[static_cast<std::size_t>(i)] = WordHasAttribute(status->attributes, i);
  }
  return set;
}

std::optional<platform::EntryStatus> Status(const std::string& path,
                                            std::error_code& error) {
  try {
    return platform::QueryEntry(path);
  } catch (const std::system_error& failure) {
    error = failure.code();
    return std::nullopt;
  }
}

// The moment where its date is known.
std::optional<platform::UnixTime> Known(FileTime time,
                                        const platform::UnixTime& moment) {
  if (!IsKnownDate(time)) return std::nullopt;
  return moment;
}

// The names a file's tables hold, folded to lower case, with how each is
// needed: its own names first, then imports over delay imports.
std::unordered_map<std::string, Need> TableNames(
    const std::optional<PeTables>& pe, std::string_view fileName) {
  std::unordered_map<std::string, Need> names;
  names.emplace(LowerAsciiName(fileName), Need::kSelf);
  if (!pe) return names;
  if (!pe->exportName.empty()) {
    names.emplace(LowerAsciiName(pe->exportName), Need::kSelf);
  }
  for (const PeImport& import : pe->imports) {
    names.emplace(LowerAsciiName(import.module), Need::kImport);
  }
  for (const PeImport& import : pe->delayImports) {
    names.emplace(LowerAsciiName(import.module), Need::kDelayImport);
  }
  return names;
}

// How the file with tables pe and name fileName needs each name of list from
// slot first on, appended to needs; then the names its import and
// delay-import directories hold that those slots lack, appended to list and
// to needs with their kind.
void Classify(const std::optional<PeTables>& pe, std::string_view fileName,
              NameList& list, ListIndex first, std::vector<Need>& needs) {
  std::unordered_map<std::string, Need> names = TableNames(pe, fileName);
  std::unordered_set<std::string> seen;
  for (ListIndex slot = first; slot <= UpperBound(list); ++slot) {
    std::string folded = LowerAsciiName(ListItem(list, slot));
    const auto found = names.find(folded);
    needs.push_back(found == names.end() ? Need::kText : found->second);
    seen.insert(std::move(folded));
  }
  if (!pe) return;
  for (const auto* directory : {&pe->imports, &pe->delayImports}) {
    for (const PeImport& import : *directory) {
      std::string folded = LowerAsciiName(import.module);
      const Need need = names.at(folded);
      if (need == Need::kSelf || !seen.insert(std::move(folded)).second) {
        continue;
      }
      AddToList(list, import.module, false);
      needs.push_back(need);
    }
  }
}

// The tables of path; none where it is no PE file or cannot be read.
std::optional<PeTables> TablesOf(const std::string& path) {
  try {
    return ReadPeTables(path);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

// The functions the importer with tables importer takes from module name,
// from both its directories.
std::vector<std::string> ImportedFrom(const PeTables& importer,
                                      std::string_view name) {
  std::vector<std::string> functions;
  for (const auto* directory : {&importer.imports, &importer.delayImports}) {
    for (const PeImport& import : *directory) {
      if (EqualsIgnoringCase(import.module, name)) {
        functions.insert(functions.end(), import.functions.begin(),
                         import.functions.end());
      }
    }
  }
  return functions;
}

// Checks the modules of slots first to the list's end that were found beside
// the importer or in a search folder against what importer takes from each:
// one that does not export it all is not the module the loader needs.
// System modules are Windows' own and left unchecked.
void CheckExports(FileRecord& record, ListIndex first,
                  const std::optional<PeTables>& importer) {
  if (!importer) return;
  auto lackingOf = [](const PeTables& module,
                      const std::vector<std::string>& wanted) {
    std::set<std::string> lacking;
    for (const std::string& function : wanted) {
      if (!PeExports(module, function)) lacking.insert(function);
    }
    return lacking;
  };
  for (ListIndex slot = first; slot <= UpperBound(record.modules); ++slot) {
    const auto i = static_cast<std::size_t>(slot - 1);
    if (i >= record.resolution.modules.size() || !Ships(record, slot)) {
      continue;
    }
    // Found, the slot holds the module's path.
    std::string path(ListItem(record.modules, slot));
    const std::string name = GetFileName(path, false);
    const std::vector<std::string> wanted = ImportedFrom(*importer, name);
    if (wanted.empty()) continue;
    std::optional<PeTables> module = TablesOf(path);
    if (!module) continue;
    std::set<std::string> lacking = lackingOf(*module, wanted);
    // A toolchain holds one runtime per thread model under the same name:
    // the copy the importer can use is the one that exports what it takes,
    // and of those the one that needs the fewest modules in turn (a win32
    // program's libstdc++ needs no libwinpthread).
    ModuleStatus& status = record.resolution.modules[i];
    if (status.state == ModuleState::kSearchFolder &&
        status.folder() >= record.toolchainFrom &&
        status.folder() < record.toolchainFrom + record.toolchainFolders) {
      auto cost = [](const PeTables& tables, std::size_t lackingCount) {
        return std::pair(lackingCount,
                         tables.imports.size() + tables.delayImports.size());
      };
      auto best = cost(*module, lacking.size());
      for (std::size_t f = record.toolchainFrom;
           f < record.toolchainFrom + record.toolchainFolders; ++f) {
        if (f == status.folder()) continue;
        const std::string other = record.resolution.searchFolders[f] + name;
        if (!FileExists(other, false) ||
            ProgramMachine(other) != record.resolution.machine) {
          continue;
        }
        std::optional<PeTables> tables = TablesOf(other);
        if (!tables) continue;
        std::set<std::string> otherLacking = lackingOf(*tables, wanted);
        const auto otherCost = cost(*tables, otherLacking.size());
        if (otherCost < best) {
          best = otherCost;
          path = other;
          module = std::move(tables);
          lacking = std::move(otherLacking);
          status.SetFolder(static_cast<std::uint16_t>(f));
        }
      }
      SetListItem(record.modules, slot, path);
    }
    if (lacking.empty()) continue;
    FileRecord::MissingFunctions& missing = record.missingFunctions[slot];
    missing.count = lacking.size();
    for (const std::string& function : lacking) {
      if (missing.names.size() == kMostMissingFunctions) break;
      missing.names.push_back(function);
    }
    record.resolution.modules[i].state = ModuleState::kMissingFunctions;
  }
}

// Scans each module found outside the system folders, in the order they
// were found, once each by its path, and appends the modules it names that
// the list lacks in any case: each resolved in that module's own folder
// first, then in the program's system and search folders. Windows never
// needs a system module's own imports shipped, so those are not followed.
// What each module names, listed before or not, goes into record.named.
void FollowModules(FileRecord& record, const Options& options) {
  record.followed = true;
  std::map<std::string, ListIndex> scanned;
  std::unordered_map<std::string, ListIndex> listed;
  for (ListIndex k = 1; k <= UpperBound(record.foundNames); ++k) {
    listed.emplace(LowerAsciiName(ListItem(record.foundNames, k)), k);
  }
  // The modules to follow known so far, and how many of them were.
  std::int64_t known = 0;
  std::int64_t done = 0;
  auto count = [&](ListIndex first) {
    for (ListIndex slot = first; slot <= UpperBound(record.modules); ++slot) {
      if (Ships(record, slot)) ++known;
    }
  };
  count(1);
  for (ListIndex slot = 1; slot <= UpperBound(record.modules); ++slot) {
    if (!Ships(record, slot)) continue;
    if (options.following) options.following(done, known);
    ++done;
    const std::string module(ListItem(record.modules, slot));
    const auto [first, fresh] = scanned.emplace(module, slot);
    if (!fresh) {
      const auto before = record.named.find(first->second);
      if (before != record.named.end()) {
        const std::vector<ListIndex> same = before->second;
        record.named[slot] = same;
      }
      continue;
    }
    NameList named;
    const FileScan scan = ScanFile(module, named, {});
    if (scan.error || !scan.readToEnd) {
      record.unfollowed.push_back(
          {module, scan.error ? scan.error
                              : std::make_error_code(std::errc::io_error)});
    }
    // How the module needs each name is its own tables' word.
    const std::optional<PeTables>& tables = scan.pe;
    std::vector<Need> needs;
    Classify(tables, GetFileName(module, false), named, 1, needs);
    const ListIndex firstNew = UpperBound(record.modules) + 1;
    std::vector<ListIndex>& children = record.named[slot];
    std::unordered_set<ListIndex> child;
    for (ListIndex k = 1; k <= UpperBound(named); ++k) {
      const std::string_view name = ListItem(named, k);
      const Need need = needs[static_cast<std::size_t>(k - 1)];
      // A module's own name is no module it needs.
      if (need == Need::kSelf) continue;
      const auto [at, added] =
          listed.emplace(LowerAsciiName(name), UpperBound(record.modules) + 1);
      if (added) {
        AddToList(record.modules, name, false);
        AddToList(record.foundNames, name, false);
        record.needs.push_back(need);
        record.via.push_back(module);
      }
      if (child.insert(at->second).second) children.push_back(at->second);
    }
    std::vector<ModuleStatus> states;
    std::vector<NotAFile> passed;
    const std::size_t base = record.resolution.modules.size();
    ResolveModulesIn(GetFolder(module), record.resolution, record.modules,
                     firstNew, states, &record.resolution.failure,
                     options.cache, &passed);
    for (NotAFile& entry : passed) entry.module += base;
    record.resolution.notFiles.insert(record.resolution.notFiles.end(),
                                      passed.begin(), passed.end());
    record.resolution.modules.insert(record.resolution.modules.end(),
                                     states.begin(), states.end());
    CheckExports(record, firstNew, tables);
    count(firstNew);
  }
  if (options.following) options.following(done, known);
}

// Whether the file still has the size, modification and birth times its
// facts read; a file that cannot be queried now has not. A record without
// facts to compare has nothing to tell.
bool StillAsRead(const FileRecord& record) {
  if (!record.status) return true;
  std::error_code ignored;
  const std::optional<platform::EntryStatus> now = Status(record.path, ignored);
  return now && now->size == record.status->size &&
         now->lastWrite == record.status->lastWrite &&
         now->creation == record.status->creation;
}

// Runs the stages of a whole-record inspection. Memory that runs out on
// the way (a hostile file's names, a huge tree) ends them there: the record
// keeps what the stages before learnt and says why it ends, so a batch goes
// on with the next path. The pump's own errors pass.
template <typename Stages>
void UntilMemoryRunsOut(std::error_code& failure, const Stages& stages) {
  try {
    stages();
  } catch (const std::bad_alloc&) {
    failure = std::make_error_code(std::errc::not_enough_memory);
  }
}

}  // namespace

void ReadFileFacts(FileRecord& record) {
  const std::string& path = record.path;
  record.folder = GetFolder(path);
  record.name = GetFileName(path, false);
  record.extension = GetExtension(path);
  try {
    record.linkTarget = platform::LinkTarget(path);
  } catch (const std::system_error&) {
    // A link that cannot be read is shown as a plain name.
  }
  try {
    record.size = GetFileSize(path, false);
  } catch (const std::system_error&) {
    // Vanished since it was chosen, or a name the platform cannot take.
  }
  record.status = Status(path, record.statusError);
  // The path as written: a vanished "*.dll" is unknown, not another file.
  // Dates and moments come from the one status, so they agree.
  FindRecord times;
  if (const auto& status = record.status) {
    times.creationTime = status->creationTime;
    times.lastAccessTime = status->lastAccessTime;
    times.lastWriteTime = status->lastWriteTime;
    record.created = Known(status->creationTime, status->creation);
    record.lastWrite = Known(status->lastWriteTime, status->lastWrite);
    record.lastAccess = Known(status->lastAccessTime, status->lastAccess);
  }
  record.dates = FormatFileDates(times);
  record.attributes = Attributes(record.status);
  record.factsRead = true;
}

void ScanFileContents(FileRecord& record, const Options& options) {
  record.modules = NameList();
  record.scan = ScanFile(record.path, record.modules, kVersionSelectors);
  record.pe = std::move(record.scan.pe);
  record.needs.clear();
  Classify(record.pe, record.name, record.modules, 1, record.needs);
  // Following modules needs the names as found, to tell a new one.
  if (options.keepFoundNames || options.transitive) {
    record.foundNames = record.modules;
  }
  record.directModules = UpperBound(record.modules);
  record.scanEnded = true;
  // Between the phases too, a stop asked for is seen at once.
  platform::RunEventPump();
  try {
    // The file's own names are no module it needs: never searched. The list
    // is resolved whole, so they are put back as found, not searched.
    std::vector<std::pair<ListIndex, std::string>> own;
    for (ListIndex slot = 1; slot <= UpperBound(record.modules); ++slot) {
      if (NeedOf(record, slot) == Need::kSelf) {
        own.emplace_back(slot, ListItem(record.modules, slot));
      }
    }
    // Windows' own system folder, which here stands for those of the file's
    // Windows tree. The tables read above give the machine: the file is not
    // read again.
    const std::optional<std::uint16_t> machine =
        record.pe ? std::optional<std::uint16_t>(record.pe->machine)
                  : std::nullopt;
    // The toolchain's runtime folders come after the caller's.
    std::vector<std::string> searchFolders = options.searchFolders;
    record.toolchainFrom = searchFolders.size();
    record.toolchainFolders = 0;
    if (options.toolchain) {
      const std::string triplet = options.toolchain->empty()
                                      ? ToolchainTriplet(machine)
                                      : *options.toolchain;
      if (!triplet.empty()) {
        const Toolchain toolchain = FindToolchain(triplet);
        record.toolchainFolders = toolchain.folders.size();
        searchFolders.insert(searchFolders.end(), toolchain.folders.begin(),
                             toolchain.folders.end());
      }
    }
    ResolveProgramModules(record.path, machine, kSystemFolderText,
                          record.modules, 1, record.resolution, searchFolders,
                          options.cache);
    for (const auto& [slot, name] : own) {
      SetListItem(record.modules, slot, name);
      const auto i = static_cast<std::size_t>(slot - 1);
      if (i < record.resolution.modules.size()) {
        record.resolution.modules[i] = ModuleStatus{};
      }
    }
    CheckExports(record, 1, record.pe);
    if (options.transitive) FollowModules(record, options);
  } catch (const std::system_error& error) {
    // A folder could not be searched; the entries not reached stay bare
    // and not searched.
    record.searchError = error.code();
  }
  platform::RunEventPump();
  record.scanned = true;
}

FileRecord InspectFile(const std::string& path, const Options& options) {
  FileRecord record;
  UntilMemoryRunsOut(record.failure, [&] {
    record.path = path;
    ReadFileFacts(record);
    ScanFileContents(record, options);
    if (options.hash) {
      try {
        record.sha256 = FileSha256(path);
        // The digest stands beside the facts and the scan only for the file
        // they describe: one that moved since its facts were read (between
        // the scan and the hash, say) gets none either.
        if (record.sha256 && !StillAsRead(record)) record.sha256.reset();
        record.hashChanged = !record.sha256;
      } catch (const std::system_error& error) {
        record.hashError = error.code();
      }
    }
  });
  return record;
}

void InspectFolder(FolderRecord& record,
                   const std::function<void()>& stageDone) {
  record.folder = GetFolder(record.path);
  const std::string& folder = record.folder;
  // Opened once: both totals describe this folder, even if its path is
  // swapped for another between the two walks.
  std::optional<platform::Folder> open;
  try {
    // A bare name has no folder part: it lies in the working folder.
    open.emplace(platform::Folder::Open(folder.empty() ? "./" : folder));
  } catch (const std::system_error& error) {
    record.error = error.code();
  }
  auto total = [&](bool includeSubfolders, std::optional<std::int64_t>& size,
                   std::int64_t& skipped, FolderCounts& counts) {
    if (!open) return;
    try {
      size = GetFolderSize(*open, folder, includeSubfolders, false, &skipped,
                           &counts);
    } catch (const std::system_error& error) {
      record.error = error.code();
    }
  };
  auto done = [&] {
    ++record.stagesDone;
    if (stageDone) stageDone();
  };
  total(false, record.ownSize, record.ownSkipped, record.ownCounts);
  done();
  total(true, record.treeSize, record.treeSkipped, record.treeCounts);
  done();
  // What the window has always shown: the boxes of the folder text, which
  // for a bare name (no folder part) names nothing.
  std::error_code ignored;
  record.status = Status(folder, ignored);
  record.attributes = Attributes(record.status);
  done();
}

FolderRecord InspectFolder(const std::string& path) {
  FolderRecord record;
  UntilMemoryRunsOut(record.failure, [&] {
    record.path = path;
    InspectFolder(record);
  });
  return record;
}

bool IsComplete(const FileRecord& record) {
  return record.factsRead && record.scanned && !record.stopped &&
         !record.failure && record.status && record.scan.readToEnd &&
         !record.scan.error && !record.searchError &&
         record.unfollowed.empty() && !record.hashError && !record.hashChanged;
}

bool IsComplete(const FolderRecord& record) {
  return record.stagesDone == 3 && !record.stopped && !record.failure &&
         !record.error && record.ownSkipped == 0 && record.treeSkipped == 0;
}

std::error_code RecordError(const FileRecord& record) {
  for (const std::error_code& error :
       {record.failure, record.statusError, record.scan.error,
        record.searchError, record.hashError}) {
    if (error) return error;
  }
  return {};
}

std::error_code RecordError(const FolderRecord& record) {
  return record.failure ? record.failure : record.error;
}

bool HasFile(ModuleState state) {
  return state == ModuleState::kOwnFolder ||
         state == ModuleState::kSystemFolder ||
         state == ModuleState::kPrefixOnly ||
         state == ModuleState::kSearchFolder ||
         state == ModuleState::kWrongMachine ||
         state == ModuleState::kMissingFunctions;
}

bool Ships(ModuleState state) {
  return state == ModuleState::kOwnFolder ||
         state == ModuleState::kSearchFolder;
}

bool Ships(const FileRecord& record, ListIndex slot) {
  // A copy of one of Windows' own modules beside a program is no module the
  // program must bring: every Windows has it.
  return Ships(StateOf(record, slot)) && NeedOf(record, slot) != Need::kSelf &&
         !IsWindowsModule(
             GetFileName(std::string(ListItem(record.modules, slot)), false));
}

Missing CountMissing(const FileRecord& record) {
  Missing missing;
  for (ListIndex slot = 1; slot <= UpperBound(record.modules); ++slot) {
    const ModuleState state = StateOf(record, slot);
    if (NeedOf(record, slot) != Need::kSelf) {
      missing.prefixOnly += state == ModuleState::kPrefixOnly;
      missing.windowsOnly += state == ModuleState::kWindowsOnly;
    }
    if (!IsMissing(record, slot)) continue;
    if (NeedOf(record, slot) == Need::kText) {
      ++missing.textOnly;
    } else {
      ++missing.needed;
    }
  }
  return missing;
}

bool IsMissing(const FileRecord& record, ListIndex slot) {
  const ModuleState state = StateOf(record, slot);
  return (state == ModuleState::kMissing ||
          state == ModuleState::kWrongMachine ||
          state == ModuleState::kMissingFunctions) &&
         NeedOf(record, slot) != Need::kSelf;
}

std::vector<TreeRow> ModuleTree(const FileRecord& record) {
  const ListIndex last = UpperBound(record.modules);
  // Which modules reach one that is missing, through what they name: from
  // each missing module up to those that name it, and on.
  std::vector<bool> lacks(
      static_cast<std::size_t>(std::max<ListIndex>(last, 0)) + 1);
  std::unordered_map<ListIndex, std::vector<ListIndex>> namedBy;
  for (const auto& [slot, children] : record.named) {
    for (ListIndex child : children) namedBy[child].push_back(slot);
  }
  std::vector<ListIndex> up;
  for (ListIndex slot = 1; slot <= last; ++slot) {
    if (IsMissing(record, slot)) up.push_back(slot);
  }
  while (!up.empty()) {
    const ListIndex slot = up.back();
    up.pop_back();
    const auto by = namedBy.find(slot);
    if (by == namedBy.end()) continue;
    for (ListIndex parent : by->second) {
      const auto i = static_cast<std::size_t>(parent);
      if (!lacks[i]) {
        lacks[i] = true;
        up.push_back(parent);
      }
    }
  }
  std::vector<TreeRow> rows;
  std::vector<bool> shown(lacks.size());
  // Depth first, without recursion: a chain may be long. Each entry is a
  // slot to show and the row that names it.
  std::vector<std::pair<ListIndex, std::ptrdiff_t>> pending;
  for (ListIndex slot = std::min(record.directModules, last); slot >= 1;
       --slot) {
    pending.emplace_back(slot, -1);
  }
  while (!pending.empty()) {
    const auto [slot, parent] = pending.back();
    pending.pop_back();
    const auto i = static_cast<std::size_t>(slot);
    TreeRow row;
    row.slot = slot;
    row.parent = parent;
    row.depth =
        parent < 0 ? 0 : rows[static_cast<std::size_t>(parent)].depth + 1;
    // Only a module that names others has anything not to repeat; one that
    // names none shows its state wherever it is needed.
    const auto children = record.named.find(slot);
    const bool names = children != record.named.end();
    row.repeated = shown[i] && names;
    row.lacksBelow = lacks[i];
    shown[i] = true;
    rows.push_back(row);
    if (row.repeated || !names) continue;
    const auto at = static_cast<std::ptrdiff_t>(rows.size() - 1);
    for (auto child = children->second.rbegin();
         child != children->second.rend(); ++child) {
      if (*child >= 1 && *child <= last) pending.emplace_back(*child, at);
    }
  }
  return rows;
}

Need NeedOf(const FileRecord& record, ListIndex slot) {
  const auto i = static_cast<std::size_t>(slot - 1);
  return slot >= 1 && i < record.needs.size() ? record.needs[i] : Need::kText;
}

ModuleStatus StatusOf(const FileRecord& record, ListIndex slot) {
  const auto i = static_cast<std::size_t>(slot - 1);
  return slot >= 1 && i < record.resolution.modules.size()
             ? record.resolution.modules[i]
             : ModuleStatus{};
}

const NotAFile* NotAFileOf(const FileRecord& record, ListIndex slot) {
  if (slot < 1 || HasFile(StateOf(record, slot))) return nullptr;
  const auto i = static_cast<std::size_t>(slot - 1);
  const std::vector<NotAFile>& passed = record.resolution.notFiles;
  const auto found =
      std::lower_bound(passed.begin(), passed.end(), i,
                       [](const NotAFile& entry, std::size_t module) {
                         return entry.module < module;
                       });
  return found != passed.end() && found->module == i ? &*found : nullptr;
}

ModuleState StateOf(const FileRecord& record, ListIndex slot) {
  return StatusOf(record, slot).state;
}

}  // namespace calvaro::records
