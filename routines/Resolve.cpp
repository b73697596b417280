// SPDX-License-Identifier: MIT

// Resolution of module names to files in the file's own folder or a system
// folder.
#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/Ascii.h"
#include "routines/Calvaro.h"
#include "routines/ModuleCollector.h"
#include "routines/RunCache.h"
#include "routines/WindowsModules.h"

namespace calvaro {
namespace {

// No separator, no wildcard ('*', '?') and no NUL: a name that only one of
// a folder's own entries can be.
bool IsPlain(std::string_view name) {
  static constexpr std::array<bool, 256> kNotPlain = [] {
    std::array<bool, 256> table{};
    for (char c : {kNativeSeparator, '*', '?', '\0'}) {
      table[static_cast<unsigned char>(c)] = true;
    }
    return table;
  }();
  for (const char c : name) {
    if (kNotPlain[static_cast<unsigned char>(c)]) return false;
  }
  return true;
}

// A lookup of a missing name costs about what listing four entries does,
// and an entry takes some 32 bytes of a folder's reported size: a folder
// of N reported bytes is probed while its names need fewer than N / 128
// lookups. Either way the answer is the same; only the cost differs.
constexpr std::int64_t kListingBytesPerLookup = 4 * 32;
// And never more lookups than this, about a fifth of a second with nothing
// cached, whatever size a folder reports: what the cases of a name of the
// most letters probed take.
constexpr std::int64_t kMostLookups = std::int64_t{1} << kMostProbedLetters;

// A listing's buffer: about twice the folder's reported size holds its
// entries as the system hands them over, so a wide folder is read in a few
// calls, not hundreds, and a small one does not pay for a large buffer.
constexpr std::int64_t kLeastListingBuffer = std::int64_t{32} << 10;
constexpr std::int64_t kMostListingBuffer = std::int64_t{1} << 20;

// The longest entry name a folder may hold, in bytes.
constexpr std::size_t kMostEntryName = 255;

std::size_t Letters(std::string_view name) {
  return static_cast<std::size_t>(
      std::count_if(name.begin(), name.end(), IsAsciiLetter));
}

// The lookups a plain name's other cases take: 2^letters - 1, or more than
// any folder's budget for a name with more letters than are ever probed.
std::int64_t OtherCases(std::string_view name) {
  if (!IsPlain(name)) return 0;
  const std::size_t letters = Letters(name);
  return letters > kMostProbedLetters ? kMostLookups + 1
                                      : (std::int64_t{1} << letters) - 1;
}

// A hash of a name that names equal ignoring ASCII case share.
std::uint64_t FoldedHash(std::string_view name) {
  return detail::FoldedNameSet::Hash(name);
}

// One folder searched for modules. A folder text may end in a part that is
// not a folder of this platform (the tail after its last native separator):
// its entries are then the names of the listed folder that begin with that
// tail. A text without any native separator but the empty one (the current
// folder) names no folder here at all.
class FolderIndex {
 public:
  explicit FolderIndex(std::string folder, RunCache* cache = nullptr)
      : folder_(std::move(folder)), cache_(cache) {
    std::size_t cut = folder_.rfind(kNativeSeparator);
    cut = cut == std::string::npos ? 0 : cut + 1;
    listed_ = folder_.substr(0, cut);
    tail_ = folder_.substr(cut);
    nowhere_ = !folder_.empty() && cut == 0;
  }

  const std::string& folder() const { return folder_; }
  bool nowhere() const { return nowhere_; }
  bool read() const { return read_; }

  // With a run's cache, the folder's listing kept there answers as if the
  // folder had been read, while the folder keeps its stamp.
  void UseKept() {
    if (cache_ == nullptr || consulted_) return;
    consulted_ = true;
    kept_ = cache_->Find<FolderNames>(ListingKey(listed_));
    if (kept_) {
      read_ = true;
      search_ = Search::kListing;
    }
  }

  // Whether folder + name exists. An error of that one path (a name too
  // long, a part that cannot be searched) means the name cannot be there;
  // an error of the folder itself reaches the caller.
  bool Holds(const std::string& name) {
    try {
      return FileExists(folder_ + name, true);
    } catch (const std::system_error&) {
      if (!checked_) {
        failing_ = FolderFails();
        checked_ = true;
      }
      if (failing_) throw;
      return false;
    }
  }

  // The first file, other than entry as written, all upper or all lower
  // case, whose name equals the plain name entry ignoring ASCII case, in
  // byte order. The folder answers either from one listing of every entry or
  // by looking up each other case of each name, whichever costs less for the
  // names of list from first on; that is decided at the first name in none
  // of those three forms there, and both give the same answer. A name of
  // more letters than are ever probed has the folder listed, which then
  // answers for the names after it too.
  std::optional<std::string> FindOtherCase(const std::string& entry,
                                           const NameList& list,
                                           ListIndex first) {
    if (search_ == Search::kUndecided) Decide(list, first);
    if (search_ == Search::kProbing && Letters(entry) > kMostProbedLetters) {
      search_ = Search::kListing;
    }
    if (search_ == Search::kProbing) return Probe(entry);
    if (!read_) Read(list, first);
    for (std::string_view name : Find(entry)) {
      if (!IsOneCaseForm(name, entry) && Holds(std::string(name))) {
        return std::string(name);
      }
    }
    return std::nullopt;
  }

  // The names, as on disk, that equal name ignoring ASCII case, in byte
  // order; only names that were wanted when the folder was read.
  std::vector<std::string_view> Find(std::string_view name) const {
    return Find(name, FoldedHash(name));
  }
  // The same, given the name's FoldedHash.
  std::vector<std::string_view> Find(std::string_view name,
                                     std::uint64_t hash) const {
    std::vector<std::string_view> matches;
    if (kept_) {
      // The listed names of this folder that begin with the tail as written.
      for (std::string_view listed : kept_->Find(tail_ + std::string(name))) {
        if (listed.starts_with(tail_)) {
          matches.push_back(listed.substr(tail_.size()));
        }
      }
      return matches;
    }
    auto found = names_.find(hash);
    if (found != names_.end()) {
      for (const std::string& listed : found->second) {
        if (EqualsIgnoringCase(listed, name)) matches.push_back(listed);
      }
    }
    return matches;
  }

 private:
  enum class Search { kUndecided, kListing, kProbing };

  // Probing when every other case of every name still to resolve costs no
  // more lookups than the folder's size allows. A folder that cannot be
  // opened or queried is left to the listing, which says what it says.
  void Decide(const NameList& list, ListIndex first) {
    search_ = Search::kListing;
    try {
      // Kept for the listing too, which reads this descriptor.
      opened_ = platform::Folder::Open(ListedPath());
      const platform::Folder& folder = *opened_;
      listingBytes_ = folder.ListingBytes(folder_);
      // A folder another file of the run needed searched too is listed
      // once for all of them.
      if (cache_ != nullptr && cache_->Fits(listingBytes_) &&
          cache_->NoteAsk(ListingKey(listed_)) > 1) {
        return;
      }
      const std::int64_t budget =
          std::min(listingBytes_ / kListingBytesPerLookup, kMostLookups);
      std::int64_t lookups = 0;
      for (ListIndex i = first; i <= UpperBound(list); ++i) {
        if ((i - first + 1) % kWalkPumpInterval == 0) {
          platform::RunEventPump();
        }
        const std::string_view name = ListItem(list, i);
        // The name being resolved was not there in its own forms; a later
        // one that may be costs only the three lookups that settle it.
        if (i > first && IsPlain(name)) {
          lookups += 3;
          if (MayHoldAForm(folder, name)) continue;
        }
        lookups += OtherCases(name);
        if (lookups > budget) return;
      }
      search_ = Search::kProbing;
    } catch (const std::system_error&) {
    }
  }

  // Whether the folder may hold name as written, all upper or all lower
  // case.
  bool MayHoldAForm(const platform::Folder& folder,
                    std::string_view name) const {
    const std::string asWritten = tail_ + std::string(name);
    return folder.MayHold(asWritten) ||
           folder.MayHold(UpperAsciiName(asWritten)) ||
           folder.MayHold(LowerAsciiName(asWritten));
  }

  // Looks up each other case of entry in byte order (upper case before
  // lower, position by position), as a listing sorted by name would meet
  // them; the first that exists and passes the existence test is the one.
  // entry has at most kMostProbedLetters letters.
  std::optional<std::string> Probe(const std::string& entry) {
    std::vector<std::size_t> letters;
    for (std::size_t i = 0; i < entry.size(); ++i) {
      if (IsAsciiLetter(entry[i])) letters.push_back(i);
    }
    const std::uint64_t count = std::uint64_t{1} << letters.size();
    std::string variant = entry;
    std::string relative = tail_ + entry;
    for (std::uint64_t m = 0; m < count; ++m) {
      for (std::size_t i = 0; i < letters.size(); ++i) {
        const bool lower = (m >> (letters.size() - 1 - i)) & 1;
        const char c = entry[letters[i]];
        variant[letters[i]] = lower ? LowerAscii(c) : UpperAscii(c);
        relative[tail_.size() + letters[i]] = variant[letters[i]];
      }
      if (IsOneCaseForm(variant, entry)) continue;
      if (++lookups_ % kWalkPumpInterval == 0) platform::RunEventPump();
      if (opened_->MayHold(relative) && Holds(variant)) return variant;
    }
    return std::nullopt;
  }

  // Lists the folder once, keeping only the entries whose folded hash one of
  // the names from first on shares: what is kept grows with the names asked
  // for, not with the folder. A folder that is not there lists nothing; one
  // that cannot be read throws.
  void Read(const NameList& list, ListIndex first) {
    if (cache_ != nullptr && opened_ && cache_->Fits(listingBytes_)) {
      ReadWhole();
      return;
    }
    // A bit filter of the names' hashes, two bits a name in a table of eight
    // to sixteen bits a name: an entry it lets through by chance (at most
    // about one in twenty) is only kept, and a million names take 1 to 2 MB
    // here, allocated once.
    const auto count = static_cast<std::size_t>(
        std::max<ListIndex>(UpperBound(list) - first + 1, 0));
    std::size_t bits = 64;
    while (bits < count * 8) bits *= 2;
    std::vector<std::uint64_t> wanted(bits / 64);
    const std::uint64_t mask = bits - 1;
    auto want = [&](std::uint64_t hash) {
      for (std::uint64_t at : {hash & mask, (hash >> 32) & mask}) {
        wanted[at >> 6] |= std::uint64_t{1} << (at & 63);
      }
    };
    auto wants = [&](std::uint64_t hash) {
      for (std::uint64_t at : {hash & mask, (hash >> 32) & mask}) {
        if ((wanted[at >> 6] >> (at & 63) & 1) == 0) return false;
      }
      return true;
    };
    // The lengths of the entries the names would be: most entries of a wide
    // folder have none of them, and are passed over unhashed.
    std::bitset<kMostEntryName + 1> lengths;
    for (ListIndex i = first; i <= UpperBound(list); ++i) {
      // Hundreds of thousands of names take a while to hash: the pump keeps
      // running meanwhile.
      if ((i - first + 1) % kWalkPumpInterval == 0) platform::RunEventPump();
      const std::string_view name = ListItem(list, i);
      want(FoldedHash(name));
      if (tail_.size() + name.size() <= kMostEntryName) {
        lengths.set(tail_.size() + name.size());
      }
    }
    if (!opened_) {
      try {
        opened_ = platform::Folder::Open(ListedPath());
      } catch (const std::system_error& error) {
        if (error.code() != std::errc::no_such_file_or_directory &&
            error.code() != std::errc::not_a_directory) {
          throw;
        }
      }
    }
    if (opened_) {
      const std::int64_t bytes =
          2 * std::min(listingBytes_, kMostListingBuffer);
      std::vector<char> buffer(static_cast<std::size_t>(
          std::clamp(bytes, kLeastListingBuffer, kMostListingBuffer)));
      platform::FolderEntries entries(*opened_, buffer, false);
      const std::string context = ListedPath();
      std::string_view name;
      platform::EntryKind kind;
      for (std::int64_t seen = 1; entries.Next(name, kind, context); ++seen) {
        if (seen % kWalkPumpInterval == 0) platform::RunEventPump();
        if (name.size() > kMostEntryName || !lengths[name.size()] ||
            !name.starts_with(tail_)) {
          continue;
        }
        name.remove_prefix(tail_.size());
        const std::uint64_t hash = FoldedHash(name);
        if (wants(hash)) names_[hash].emplace_back(name);
      }
    }
    for (auto& [hash, names] : names_) std::sort(names.begin(), names.end());
    read_ = true;
  }

  // Lists every name, for the run's cache: kept there while the folder
  // keeps the stamp it had once listed.
  void ReadWhole() {
    const RunCache::Clock::time_point started = RunCache::Clock::now();
    std::shared_ptr<FolderNames> names =
        ReadFolderNames(*opened_, listingBytes_, ListedPath());
    const std::size_t bytes = names->Bytes();
    kept_ = names;
    cache_->Keep(ListingKey(listed_), {{ListedPath(), opened_->Stamp()}},
                 std::move(names), bytes, started);
    read_ = true;
  }

  std::string ListedPath() const { return listed_.empty() ? "." : listed_; }

  // Whether the folder itself cannot be searched: what every name's test
  // needs of it. A folder that does not exist holds nothing, which is no
  // failure.
  bool FolderFails() const {
    try {
      platform::QueryLength(listed_ + ".");
      return false;
    } catch (const std::system_error& error) {
      return error.code() != std::errc::no_such_file_or_directory &&
             error.code() != std::errc::not_a_directory;
    }
  }

  std::string folder_;
  RunCache* cache_ = nullptr;
  bool consulted_ = false;  // whether the cache was asked
  // The folder's every name, from the run's cache or listed for it.
  std::shared_ptr<const FolderNames> kept_;
  std::string listed_;  // the folder a listing reads
  std::string tail_;
  bool nowhere_ = false;
  bool read_ = false;
  bool checked_ = false;
  bool failing_ = false;
  Search search_ = Search::kUndecided;
  // The folder looked up in or listed, open since the choice between them.
  std::optional<platform::Folder> opened_;
  std::int64_t listingBytes_ = 0;  // its reported size
  std::int64_t lookups_ = 0;
  // Kept entries by folded hash; names sharing a hash share a vector.
  std::unordered_map<std::uint64_t, std::vector<std::string>> names_;
};

// The name of a file in the folder that matches entry ignoring case: entry
// itself when it exists as written, else entry all in upper case, else all
// in lower case, else the first other match in byte order that exists. Names
// are mostly written as on disk or in one case throughout, so three lookups
// settle them whatever the folder's size; only a name in none of those forms
// makes the folder be listed or each other case looked up. Once the folder
// was listed, the listing answers for plain names it lacks. The names of
// list from first on are those still to resolve. plain is IsPlain(entry),
// hash its FoldedHash: asked once a name, not once a folder.
std::optional<std::string> FindModule(FolderIndex& index,
                                      const std::string& entry, bool plain,
                                      std::uint64_t hash, const NameList& list,
                                      ListIndex first) {
  if (index.nowhere()) return std::nullopt;
  index.UseKept();
  const bool listedAbsent =
      plain && index.read() && index.Find(entry, hash).empty();
  if (listedAbsent) return std::nullopt;
  if (index.Holds(entry)) return entry;
  // Only a plain name can be there in another case: a wildcard already
  // matches every case, and a separator reaches past the folder's entries.
  if (!plain) return std::nullopt;
  for (std::string form : {UpperAsciiName(entry), LowerAsciiName(entry)}) {
    if (form != entry && index.Holds(form)) return form;
  }
  return index.FindOtherCase(entry, list, first);
}

// Whether the system folder text is Windows' own, which on this platform
// stands for the system folders of a Windows tree.
bool NamesWindowsSystem(std::string_view text) {
  if (!text.empty() && text.back() != kForeignSeparator) {
    return EqualsIgnoringCase(
        text, kSystemFolderText.substr(0, kSystemFolderText.size() - 1));
  }
  return EqualsIgnoringCase(text, kSystemFolderText);
}

// The tree's known DLLs, asked of every name: a bit a hash's low bits
// passes over at once the names that are none of them.
class KnownDlls {
 public:
  explicit KnownDlls(const WindowsTree& tree) : names_(tree.knownDlls) {
    for (const std::string& name : names_)
      filter_.set(FoldedHash(name) & kMask);
  }
  // Whether the name, in lower case, with its FoldedHash, is one of them.
  bool Holds(std::string_view folded, std::uint64_t hash) const {
    return filter_.test(hash & kMask) &&
           std::binary_search(names_.begin(), names_.end(), folded);
  }

 private:
  static constexpr std::uint64_t kMask = 4095;
  const std::vector<std::string>& names_;
  std::bitset<kMask + 1> filter_;
};

// The own folder first, then each system folder in order, then the search
// folders; every entry from first on gets its state in modules as soon as it
// is settled. With windowsRules (the tree stands for Windows' own system
// folder), a known DLL is looked for in the system folders alone, as the
// loader maps it from there whatever lies beside the program, and a module
// found there that is not Windows' own is the tree's alone: a copy in a
// search folder, which a program can bring, takes its place. A folder that
// fails stops resolution, and failure names it.
bool Resolve(std::string_view fileFolder, const WindowsTree& tree,
             std::span<const std::string> searchFolders,
             std::optional<std::uint16_t> machine, bool windowsRules,
             NameList& list, ListIndex first,
             std::vector<ModuleStatus>& modules,
             std::optional<FolderFailure>& failure, RunCache* cache,
             std::vector<NotAFile>& notFiles) {
  std::vector<FolderIndex> folders;
  folders.emplace_back(WithSeparator(std::string(fileFolder)), cache);
  for (const std::string& folder : tree.systemFolders) {
    folders.emplace_back(folder, cache);
  }
  for (const std::string& folder : searchFolders) {
    folders.emplace_back(folder, cache);
  }
  const std::size_t firstSearch = 1 + tree.systemFolders.size();
  const ListIndex upper = UpperBound(list);
  modules.assign(
      static_cast<std::size_t>(std::max<ListIndex>(upper - first + 1, 0)),
      ModuleStatus{});
  if (windowsRules && tree.failure) {
    failure = tree.failure;
    throw std::system_error(tree.failure->error, tree.failure->folder);
  }
  bool allFound = true;
  // How many names are settled, for a pump that shows it; the folders'
  // own loops run the pump with the count they started from.
  platform::Progress progress;
  progress.modulesTotal = static_cast<std::int64_t>(modules.size());
  platform::SetProgress(progress);
  const KnownDlls knownDlls(tree);
  for (ListIndex k = first; k <= upper; ++k) {
    const std::string entry(ListItem(list, k));
    // Folded once for the lookups in Windows' tables; the hash and whether
    // the name is plain serve every folder.
    const std::string folded = windowsRules ? LowerAsciiName(entry) : "";
    const std::uint64_t hash = FoldedHash(entry);
    const bool plain = IsPlain(entry);
    const bool windows =
        windowsRules && detail::IsFoldedWindowsModule(folded, hash);
    // Settled only once every folder has answered: an error on the way
    // leaves it not searched.
    ModuleStatus status;
    status.knownDll = windowsRules && knownDlls.Holds(folded, hash);
    // The first PE file of the name that is of another machine than the
    // program's. A file that is no PE file is passed over too, as the
    // loader passes over what it cannot load.
    std::optional<std::string> unfit;
    std::uint16_t unfitMachine = 0;
    // A module not Windows' own, found in a system folder.
    std::optional<std::string> treeOnly;
    std::size_t treeOnlyFolder = 0;
    bool found = false;
    for (std::size_t f = status.knownDll ? 1 : 0; f < folders.size(); ++f) {
      const bool system = f >= 1 && f < firstSearch;
      if (status.knownDll && !system) break;
      if (treeOnly && system) continue;
      std::optional<std::string> name;
      try {
        name = FindModule(folders[f], entry, plain, hash, list, k);
      } catch (const std::system_error& error) {
        failure = FolderFailure{folders[f].folder(), error.code()};
        throw;
      }
      if (!name) continue;
      const std::string path = folders[f].folder() + *name;
      // Only a regular file can be a module: a FIFO, device or socket of
      // the name is never opened, a folder never read.
      std::optional<platform::EntryStatus> entryStatus;
      try {
        entryStatus = platform::QueryEntry(path);
      } catch (const std::system_error&) {
        continue;
      }
      if (entryStatus->type != platform::EntryStatus::Type::kRegularFile) {
        const std::size_t index = static_cast<std::size_t>(k - first);
        if (notFiles.empty() || notFiles.back().module != index) {
          notFiles.push_back({index, path, entryStatus->type});
        }
        continue;
      }
      if (machine) {
        const std::optional<std::uint16_t> fileMachine = ProgramMachine(path);
        if (fileMachine != machine) {
          if (fileMachine && !unfit) {
            unfit = path;
            unfitMachine = *fileMachine;
          }
          continue;
        }
      }
      if (system && windowsRules && !windows) {
        treeOnly = path;
        treeOnlyFolder = f - 1;
        continue;
      }
      SetListItem(list, k, path);
      if (f == 0) {
        status.state = ModuleState::kOwnFolder;
      } else if (system) {
        status.state = ModuleState::kSystemFolder;
        status.SetFolder(static_cast<std::uint16_t>(f - 1));
      } else {
        status.state = ModuleState::kSearchFolder;
        status.SetFolder(static_cast<std::uint16_t>(f - firstSearch));
      }
      found = true;
      break;
    }
    if (!found) {
      if (treeOnly) {
        SetListItem(list, k, *treeOnly);
        status.state = ModuleState::kPrefixOnly;
        status.SetFolder(static_cast<std::uint16_t>(treeOnlyFolder));
        found = true;
      } else if (windowsRules ? detail::IsFoldedApiSet(folded)
                              : IsApiSetName(entry)) {
        status.state = ModuleState::kApiSet;
      } else if (windows) {
        status.state = ModuleState::kWindowsOnly;
      } else if (unfit) {
        SetListItem(list, k, *unfit);
        status.state = ModuleState::kWrongMachine;
        status.SetMachine(unfitMachine);
      } else {
        status.state = ModuleState::kMissing;
      }
    }
    modules[static_cast<std::size_t>(k - first)] = status;
    allFound = allFound && found;
    ++progress.modulesDone;
    platform::SetProgress(progress);
    platform::RunEventPump();
  }
  return allFound;
}

// The folders a system folder text stands for.
WindowsTree SystemFolders(std::string_view fileFolder,
                          std::string_view systemFolder,
                          std::optional<std::uint16_t> machine,
                          RunCache* cache = nullptr) {
  if (NamesWindowsSystem(systemFolder)) {
    return FindWindowsTreeFor(fileFolder, machine, cache);
  }
  WindowsTree tree;
  FolderIndex folder(WithSeparator(std::string(systemFolder)));
  if (!folder.nowhere()) tree.systemFolders.push_back(folder.folder());
  return tree;
}

}  // namespace

bool ResolveDependencies(std::string_view fileFolder,
                         std::string_view systemFolder, NameList& list,
                         ListIndex firstIndex) {
  std::vector<ModuleStatus> modules;
  std::optional<FolderFailure> failure;
  std::vector<NotAFile> notFiles;
  return Resolve(fileFolder,
                 SystemFolders(fileFolder, systemFolder, std::nullopt), {},
                 std::nullopt, NamesWindowsSystem(systemFolder), list,
                 firstIndex, modules, failure, nullptr, notFiles);
}

bool ResolveFileModules(const std::string& path, std::string_view systemFolder,
                        NameList& list, ListIndex firstIndex,
                        Resolution& resolution,
                        std::span<const std::string> searchFolders,
                        RunCache* cache) {
  return ResolveProgramModules(path, ProgramMachine(path), systemFolder, list,
                               firstIndex, resolution, searchFolders, cache);
}

bool ResolveProgramModules(const std::string& path,
                           std::optional<std::uint16_t> machine,
                           std::string_view systemFolder, NameList& list,
                           ListIndex firstIndex, Resolution& resolution,
                           std::span<const std::string> searchFolders,
                           RunCache* cache) {
  const std::string fileFolder = GetFolder(path);
  resolution.modules.clear();
  resolution.failure.reset();
  resolution.notFiles.clear();
  resolution.tree = SystemFolders(fileFolder, systemFolder, machine, cache);
  resolution.windowsRules = NamesWindowsSystem(systemFolder);
  resolution.searchFolders.clear();
  for (const std::string& folder : searchFolders) {
    resolution.searchFolders.push_back(WithSeparator(folder));
  }
  resolution.winePathFolders = 0;
  if (resolution.windowsRules) {
    // Wine adds WINEPATH to the program's search path, after the system
    // folders; a folder given twice is searched once, where first given.
    for (std::string& folder : WinePathFolders(resolution.tree)) {
      if (std::find(resolution.searchFolders.begin(),
                    resolution.searchFolders.end(),
                    folder) == resolution.searchFolders.end()) {
        resolution.searchFolders.push_back(std::move(folder));
        ++resolution.winePathFolders;
      }
    }
  }
  resolution.machine = machine;
  return Resolve(fileFolder, resolution.tree, resolution.searchFolders,
                 resolution.machine, resolution.windowsRules, list, firstIndex,
                 resolution.modules, resolution.failure, cache,
                 resolution.notFiles);
}

bool ResolveModulesIn(std::string_view ownFolder, const Resolution& program,
                      NameList& list, ListIndex firstIndex,
                      std::vector<ModuleStatus>& modules,
                      std::optional<FolderFailure>* failure, RunCache* cache,
                      std::vector<NotAFile>* notFiles) {
  std::optional<FolderFailure> met;
  std::vector<NotAFile> passed;
  try {
    const bool all = Resolve(ownFolder, program.tree, program.searchFolders,
                             program.machine, program.windowsRules, list,
                             firstIndex, modules, met, cache, passed);
    if (notFiles) *notFiles = std::move(passed);
    return all;
  } catch (const std::system_error&) {
    if (failure) *failure = met;
    if (notFiles) *notFiles = std::move(passed);
    throw;
  }
}

}  // namespace calvaro
