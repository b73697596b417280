// SPDX-License-Identifier: MIT

// The Windows tree a file belongs to, and the system folders Windows would
// search in it.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/Ascii.h"
#include "platform/Platform.h"
#include "routines/Calvaro.h"
#include "routines/RunCache.h"

namespace calvaro {
namespace {

// The entry of folder (which ends with a separator) called name in some
// ASCII case for which is(path) answers true, links followed: name as written
// when it is one, else all in upper case, else all in lower case (as Wine
// makes its folders), else the first other case in byte order (upper case
// before lower, position by position), as a listing sorted by name would meet
// them. Each case is looked up, or, with mayList, the folder listed where
// that costs less, as resolution decides: a lookup of a missing name costs
// about what four listed entries do, an entry some 32 bytes of the folder's
// reported size. The file's own folder is never listed here: resolution
// lists it at most once.
template <typename Test>
std::optional<std::string> FindEntry(const std::string& folder,
                                     std::string_view name, Test is,
                                     bool mayList = false) {
  for (const std::string& form :
       {std::string(name), UpperAsciiName(name), LowerAsciiName(name)}) {
    if (is(folder + form)) return folder + form;
  }
  std::string variant(name);
  std::optional<platform::Folder> open;
  std::int64_t listingBytes = 0;
  try {
    open = platform::Folder::Open(folder.empty() ? "." : folder);
    listingBytes = open->ListingBytes(folder);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  std::vector<std::size_t> letters;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (IsAsciiLetter(name[i])) letters.push_back(i);
  }
  const std::uint64_t count = std::uint64_t{1} << letters.size();
  if (mayList && listingBytes / (4 * 32) < static_cast<std::int64_t>(count)) {
    std::optional<std::string> first;
    try {
      platform::Listing listing(folder + "*.*", platform::kListingTypeBits);
      platform::Listing::Entry entry;
      while (listing.Next(entry)) {
        if (!IsOneCaseForm(entry.name, name) &&
            EqualsIgnoringCase(entry.name, name) &&
            (!first || entry.name < *first) && is(folder + entry.name)) {
          first = entry.name;
        }
      }
    } catch (const std::system_error&) {
      return std::nullopt;
    }
    if (!first) return std::nullopt;
    return folder + *first;
  }
  for (std::uint64_t m = 0; m < count; ++m) {
    for (std::size_t i = 0; i < letters.size(); ++i) {
      const char c = name[letters[i]];
      const bool lower = (m >> (letters.size() - 1 - i)) & 1;
      variant[letters[i]] = lower ? LowerAscii(c) : UpperAscii(c);
    }
    if (!IsOneCaseForm(variant, name) && open->MayHold(variant) &&
        is(folder + variant)) {
      return folder + variant;
    }
  }
  return std::nullopt;
}

std::optional<std::string> FindSubfolder(const std::string& folder,
                                         std::string_view name,
                                         bool mayList = false) {
  return FindEntry(folder, name, platform::IsFolderPath, mayList);
}

// Wine makes both folders in lower case, whatever the file system.
bool IsWinePrefix(const std::string& folder) {
  return platform::IsFolderPath(folder + "drive_c") &&
         platform::IsFolderPath(folder + "dosdevices");
}

std::optional<std::string> WindowsFolder(const std::string& driveC) {
  std::optional<std::string> windows = FindSubfolder(driveC, "Windows");
  if (windows) *windows += kNativeSeparator;
  return windows;
}

// With mayList, folder is an ancestor of the file's own folder. consulted
// receives the folders whose entries gave the answer.
bool IsInstallation(const std::string& folder, bool mayList,
                    std::vector<std::string>& consulted) {
  consulted = {folder};
  std::optional<std::string> windows =
      FindSubfolder(folder, "Windows", mayList);
  if (!windows) return false;
  consulted.push_back(*windows);
  std::optional<std::string> system32 =
      FindSubfolder(*windows + kNativeSeparator, "System32");
  if (system32) consulted.push_back(*system32);
  return system32.has_value();
}

// Whether folder is a Wine prefix, learnt once a run with a cache: the
// answer stands while its drive_c and dosdevices entries keep their stamps.
bool IsWinePrefixIn(RunCache* cache, const std::string& folder) {
  return Remembered<bool>(
      cache, "prefix:" + folder, [&] { return IsWinePrefix(folder); },
      [&](bool) {
        return std::vector<std::string>{folder + "drive_c",
                                        folder + "dosdevices"};
      });
}

// IsInstallation, learnt once a run with a cache while the folders it
// consulted keep their stamps. How it is learnt (mayList) changes only the
// cost, never the answer.
bool IsInstallationIn(RunCache* cache, const std::string& folder,
                      bool mayList) {
  std::vector<std::string> consulted;
  return Remembered<bool>(
      cache, "installation:" + folder,
      [&] { return IsInstallation(folder, mayList, consulted); },
      [&](bool) { return consulted; });
}

// The folder as an absolute path ending with a separator, "." and ".."
// parts taken away as written: the ancestors of the folder the user named,
// not of where its links lead, so a path through dosdevices/c: meets its
// prefix. No value for a text that names no folder here.
std::optional<std::string> AbsoluteFolder(std::string_view folder) {
  if (!folder.empty() &&
      folder.find(kNativeSeparator) == std::string_view::npos) {
    return std::nullopt;
  }
  std::string path;
  if (folder.empty() || folder.front() != kNativeSeparator) {
    try {
      path = platform::CurrentFolder() + kNativeSeparator;
    } catch (const std::system_error&) {
      return std::nullopt;
    }
  }
  path += folder;
  std::vector<std::string_view> parts;
  std::string_view rest = path;
  while (!rest.empty()) {
    const std::size_t cut = rest.find(kNativeSeparator);
    const std::string_view part = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view()
                                         : rest.substr(cut + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string absolute(1, kNativeSeparator);
  for (std::string_view part : parts) {
    absolute.append(part);
    absolute += kNativeSeparator;
  }
  return absolute;
}

// The nearest of folder and its ancestors for which is(candidate, whether
// it is an ancestor) answers true.
template <typename Test>
std::optional<std::string> NearestAncestor(const std::string& folder, Test is) {
  std::string candidate = folder;
  while (true) {
    if (is(candidate, candidate.size() < folder.size())) return candidate;
    if (candidate.size() <= 1) return std::nullopt;
    candidate.resize(candidate.rfind(kNativeSeparator, candidate.size() - 2) +
                     1);
  }
}

// The user's prefix: WINEPREFIX when set, which Wine takes only as an
// absolute path, else ~/.wine. A WINEPREFIX that names no prefix leaves
// none, and is told.
struct UserPrefixChoice {
  std::optional<std::string> fromVariable;  // a valid WINEPREFIX
  std::optional<std::string> home;          // ~/.wine, WINEPREFIX unset
  std::optional<std::string> bad;           // WINEPREFIX, no prefix
};

UserPrefixChoice UserPrefix(RunCache* cache = nullptr) {
  UserPrefixChoice choice;
  if (std::optional<std::string> prefix =
          platform::EnvironmentValue("WINEPREFIX")) {
    if (!prefix->empty() && prefix->front() == kNativeSeparator &&
        IsWinePrefixIn(cache, WithSeparator(*prefix))) {
      choice.fromVariable = WithSeparator(*prefix);
    } else {
      choice.bad = *prefix;
    }
    return choice;
  }
  if (std::optional<std::string> home = platform::HomeFolder()) {
    std::string folder = WithSeparator(*home) + ".wine" + kNativeSeparator;
    if (IsWinePrefixIn(cache, folder)) choice.home = folder;
  }
  return choice;
}

// The failure of a folder that holds the system folders: it exists but
// cannot be searched, so what it holds is unknown. A missing one is no
// failure: the tree just has no such folder.
std::optional<FolderFailure> SearchFailure(const std::string& folder) {
  try {
    platform::QueryLength(folder + ".");
    return std::nullopt;
  } catch (const std::system_error& error) {
    if (error.code() == std::errc::no_such_file_or_directory ||
        error.code() == std::errc::not_a_directory) {
      return std::nullopt;
    }
    return FolderFailure{folder, error.code()};
  }
}

// Windows' 64-bit machines, each of which runs x86 programs through WOW64:
// AMD64, ARM64 and IA-64.
bool Is64BitMachine(std::uint16_t machine) {
  return machine == kMachineX64 || machine == kMachineArm64 ||
         machine == 0x0200;
}

// Whether folder (ending with a separator) holds a module: a regular file,
// links followed, named "*.dll" in any case. The listing stops at the first;
// a link, or an entry whose kind it does not tell, is opened to know. A
// folder that cannot be listed holds none.
bool HoldsModule(const std::string& folder) {
  try {
    platform::Listing listing(folder + "*.dll", platform::kListingTypeBits);
    platform::Listing::Entry entry;
    while (listing.Next(entry)) {
      if (entry.kind == platform::EntryKind::kRegularFile) return true;
      if (entry.kind != platform::EntryKind::kSymlink &&
          entry.kind != platform::EntryKind::kUnknown) {
        continue;
      }
      try {
        platform::BinaryFile::Open(folder + entry.name);
        return true;
      } catch (const std::system_error&) {
      }
    }
  } catch (const std::system_error&) {
  }
  return false;
}

}  // namespace

std::optional<std::uint16_t> ProgramMachine(const std::string& path) {
  try {
    const platform::BinaryFile file = platform::BinaryFile::Open(path);
    unsigned char dos[0x40];
    if (file.ReadAt(0, reinterpret_cast<char*>(dos), sizeof dos) !=
            sizeof dos ||
        dos[0] != 'M' || dos[1] != 'Z') {
      return std::nullopt;
    }
    const std::uint32_t offset =
        std::uint32_t{dos[0x3C]} | std::uint32_t{dos[0x3D]} << 8 |
        std::uint32_t{dos[0x3E]} << 16 | std::uint32_t{dos[0x3F]} << 24;
    unsigned char pe[6];
    if (file.ReadAt(offset, reinterpret_cast<char*>(pe), sizeof pe) !=
            sizeof pe ||
        std::memcmp(pe, "PE\0\0", 4) != 0) {
      return std::nullopt;
    }
    return static_cast<std::uint16_t>(pe[4] | pe[5] << 8);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

bool IsX86Program(const std::string& path) {
  return ProgramMachine(path) == kMachineX86;
}

namespace {

// What a tree's drive C: holds of Windows' folders, and the entries whose
// stamps tell it still does.
struct TreeFolders {
  std::optional<std::string> windows;  // ending with a separator
  std::optional<std::string> system32;
  std::optional<std::string> wow64;
  std::optional<std::string> system;
  std::optional<bool> wow64Runs;  // WindowsTree::wow64
  // Drive C: or its Windows folder cannot be searched: none of the above.
  std::optional<FolderFailure> failure;
  std::vector<std::string> consulted;
};

TreeFolders FindTreeFolders(const std::string& driveC) {
  TreeFolders found;
  found.consulted.push_back(driveC);
  if ((found.failure = SearchFailure(driveC))) return found;
  found.windows = WindowsFolder(driveC);
  if (!found.windows) return found;
  const std::string& windows = *found.windows;
  found.consulted.push_back(windows);
  if ((found.failure = SearchFailure(windows))) {
    found.windows.reset();
    return found;
  }
  found.system32 = FindSubfolder(windows, "System32");
  found.wow64 = FindSubfolder(windows, "SysWOW64");
  found.system = FindSubfolder(windows, "System");
  for (const auto* folder : {&found.system32, &found.wow64, &found.system}) {
    if (*folder) found.consulted.push_back(**folder);
  }
  // ntdll.dll is the first module of every process, on every Windows NT and
  // in every Wine prefix: its machine is System32's.
  if (found.system32) {
    std::optional<std::uint16_t> machine;
    const std::optional<std::string> ntdll =
        FindEntry(*found.system32 + kNativeSeparator, "ntdll.dll",
                  [&machine](const std::string& path) {
                    machine = ProgramMachine(path);
                    return machine.has_value();
                  });
    if (ntdll) found.consulted.push_back(*ntdll);
    if (machine && Is64BitMachine(*machine)) {
      found.wow64Runs =
          found.wow64 && HoldsModule(*found.wow64 + kNativeSeparator);
    }
  }
  return found;
}

// The tree for a file in fileFolder; isX86, asked only where the tree has
// SysWOW64, tells whether the program is a 32-bit x86 one. With a run's
// cache, what each folder searched says is learnt once a run.
WindowsTree FindTree(std::string_view fileFolder,
                     const std::function<bool()>& isX86, RunCache* cache) {
  WindowsTree tree;
  std::string driveC;
  const std::optional<std::string> folder = AbsoluteFolder(fileFolder);
  std::optional<std::string> root;
  auto prefix = [cache](const std::string& candidate, bool) {
    return IsWinePrefixIn(cache, candidate);
  };
  auto installation = [cache](const std::string& candidate, bool mayList) {
    return IsInstallationIn(cache, candidate, mayList);
  };
  const UserPrefixChoice user = UserPrefix(cache);
  tree.badWinePrefix = user.bad;
  const std::optional<std::string> around =
      folder ? NearestAncestor(*folder, prefix) : std::nullopt;
  if ((root = user.fromVariable)) {
    // Inside it, it is also the prefix around the file.
    tree.kind = around == root ? WindowsTreeKind::kWinePrefix
                               : WindowsTreeKind::kUserPrefix;
    driveC = *root + "drive_c" + kNativeSeparator;
  } else if ((root = around)) {
    tree.kind = WindowsTreeKind::kWinePrefix;
    driveC = *root + "drive_c" + kNativeSeparator;
  } else if (folder && (root = NearestAncestor(*folder, installation))) {
    tree.kind = WindowsTreeKind::kInstallation;
    driveC = *root;
  } else if ((root = user.home)) {
    tree.kind = WindowsTreeKind::kUserPrefix;
    driveC = *root + "drive_c" + kNativeSeparator;
  } else {
    tree.knownDlls = KnownDllsOf(tree);
    return tree;
  }
  tree.root = *root;
  tree.knownDlls = KnownDllsOf(tree);
  const TreeFolders found = Remembered<TreeFolders>(
      cache, "tree folders:" + driveC, [&] { return FindTreeFolders(driveC); },
      [](const TreeFolders& folders) { return folders.consulted; });
  if ((tree.failure = found.failure)) return tree;
  if (!found.windows) return tree;
  if (found.wow64 && isX86()) {
    tree.systemFolders.push_back(*found.wow64 + kNativeSeparator);
  } else if (found.system32) {
    tree.systemFolders.push_back(*found.system32 + kNativeSeparator);
  }
  if (found.system) {
    tree.systemFolders.push_back(*found.system + kNativeSeparator);
  }
  tree.systemFolders.push_back(*found.windows);
  tree.wow64 = found.wow64Runs;
  return tree;
}

}  // namespace

namespace {

// The folder a drive letter of the tree stands for, ending with a
// separator: in a prefix, what dosdevices/x: leads to; in an installation,
// its root for C: alone.
std::optional<std::string> DriveFolder(const WindowsTree& tree, char letter) {
  letter = LowerAscii(letter);
  if (tree.kind == WindowsTreeKind::kInstallation) {
    if (letter == 'c') return tree.root;
    return std::nullopt;
  }
  if (tree.kind != WindowsTreeKind::kWinePrefix &&
      tree.kind != WindowsTreeKind::kUserPrefix) {
    return std::nullopt;
  }
  const std::string devices = tree.root + "dosdevices" + kNativeSeparator;
  const std::string drive = devices + letter + ':';
  std::optional<std::string> target;
  try {
    target = platform::LinkTarget(drive);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  if (!target)
    return platform::IsFolderPath(drive) ? AbsoluteFolder(drive) : std::nullopt;
  if (target->empty()) return std::nullopt;
  return AbsoluteFolder(
      target->front() == kNativeSeparator ? *target : devices + *target);
}

// The Windows path "X:\a\b" on the tree's drives, each part matched
// ignoring case as Windows matches it; none for an unknown drive.
std::optional<std::string> FromWindowsPath(const WindowsTree& tree,
                                           std::string_view path) {
  std::optional<std::string> folder = DriveFolder(tree, path[0]);
  if (!folder) return std::nullopt;
  std::string_view rest = path.substr(2);
  while (!rest.empty()) {
    const std::size_t cut = rest.find_first_of("\\/");
    const std::string_view part = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view()
                                         : rest.substr(cut + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (std::optional<std::string> up = AbsoluteFolder(*folder + "..")) {
        folder = up;
      }
      continue;
    }
    std::optional<std::string> found = FindSubfolder(*folder, part);
    *folder = (found ? *found : *folder + std::string(part)) + kNativeSeparator;
  }
  return folder;
}

}  // namespace

std::vector<std::string> WinePathFolders(const WindowsTree& tree) {
  std::vector<std::string> folders;
  const std::optional<std::string> variable =
      platform::EnvironmentValue("WINEPATH");
  if (!variable) return folders;
  std::string_view rest = *variable;
  while (true) {
    const std::size_t cut = rest.find(';');
    const std::string_view entry = rest.substr(0, cut);
    std::optional<std::string> folder;
    if (!entry.empty() && entry.front() == kNativeSeparator) {
      folder = AbsoluteFolder(entry);
    } else if (entry.size() >= 2 && IsAsciiLetter(entry[0]) &&
               entry[1] == ':') {
      folder = FromWindowsPath(tree, entry);
    }
    if (folder &&
        std::find(folders.begin(), folders.end(), *folder) == folders.end()) {
      folders.push_back(*folder);
    }
    if (cut == std::string_view::npos) break;
    rest = rest.substr(cut + 1);
  }
  return folders;
}

std::optional<std::string> BadWinePrefix() { return UserPrefix().bad; }

WindowsTree FindWindowsTree(std::string_view fileFolder,
                            const std::string& program) {
  return FindTree(
      fileFolder, [&] { return !program.empty() && IsX86Program(program); },
      nullptr);
}

WindowsTree FindWindowsTreeFor(std::string_view fileFolder,
                               std::optional<std::uint16_t> programMachine,
                               RunCache* cache) {
  return FindTree(
      fileFolder, [&] { return programMachine == kMachineX86; }, cache);
}

}  // namespace calvaro
