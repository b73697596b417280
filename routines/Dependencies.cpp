// The dependency scanner: ".DLL" and ".OCX" names in a file's raw bytes, and
// their resolution to files in the file's own folder or a system folder.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "routines/ByteFilters.h"
#include "routines/Calvaro.h"
#include "routines/WindowReader.h"

namespace calvaro {
namespace {

unsigned char FoldAscii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

std::string Folded(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    c = static_cast<char>(FoldAscii(static_cast<unsigned char>(c)));
  }
  return folded;
}

// The characters a module name may hold, either letter case.
constexpr std::array<bool, 256> kNameChars = [] {
  std::array<bool, 256> table{};
  for (char c : std::string_view("_.-0123456789")) {
    table[static_cast<unsigned char>(c)] = true;
  }
  for (int c = 'A'; c <= 'Z'; ++c) {
    table[static_cast<std::size_t>(c)] = true;
    table[static_cast<std::size_t>(c - 'A' + 'a')] = true;
  }
  return table;
}();

// The three letters after a dot, lower-cased, as one number. OR-ing 0x20
// lower-cases a letter, and only the two cases of a letter reach 'd', 'l',
// 'o', 'c' or 'x' that way, so no other byte can pass for them.
constexpr std::uint32_t Packed(char a, char b, char c) {
  return static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b) << 8 |
         static_cast<std::uint32_t>(c) << 16;
}
constexpr std::uint32_t kDll = Packed('d', 'l', 'l');
constexpr std::uint32_t kOcx = Packed('o', 'c', 'x');

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(static_cast<unsigned char>(a[i])) !=
        FoldAscii(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The list's names ignoring ASCII case: open addressing with linear probing.
// A cell keeps the start of its name folded, so testing a name usually reads
// one cache line; only names longer than that are compared with the list.
// It answers what FindInList answers for the same list.
class FoldedNameSet {
 public:
  explicit FoldedNameSet(const NameList& list) : list_(list) {
    Rehash(list.slots.size() * 2);
  }

  static std::uint64_t Hash(std::string_view name) {
    std::uint64_t hash = 0xcbf29ce484222325;  // FNV-1a over folded bytes
    for (char c : name) {
      hash = (hash ^ FoldAscii(static_cast<unsigned char>(c))) * 0x100000001b3;
    }
    return hash ^ (hash >> 29);
  }

  // Starts loading the cell where a search for hash begins.
  void Prefetch(std::uint64_t hash) const {
    __builtin_prefetch(&cells_[hash & mask_]);
  }

  bool Contains(std::string_view name, std::uint64_t hash) const {
    for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
      const Cell& cell = cells_[at];
      if (cell.slot == 0) return false;
      if (cell.tag == Tag(hash) && Matches(cell, name)) return true;
    }
  }

  // Records the list's slot (a vector position) of a name just appended.
  void Insert(std::size_t slot, std::uint64_t hash) {
    if ((count_ + 1) * 4 > cells_.size() * 3) {
      Rehash(cells_.size() * 2);  // places every slot, this one too
    } else {
      Place(slot, hash);
    }
  }

 private:
  static constexpr std::size_t kKept = 22;
  struct alignas(32) Cell {
    std::uint32_t tag = 0;
    // One more than the slot's position; 0 marks a free cell. A list cannot
    // reach 2^32 texts in the memory of a process that also scans.
    std::uint32_t slot = 0;
    std::uint16_t length = 0;  // of the name, at most 0xFFFF
    char folded[kKept] = {};   // its first bytes, folded
  };

  static std::uint32_t Tag(std::uint64_t hash) {
    return static_cast<std::uint32_t>(hash >> 32);
  }
  static std::uint16_t Length(std::string_view name) {
    return static_cast<std::uint16_t>(
        std::min<std::size_t>(name.size(), 0xFFFF));
  }

  bool Matches(const Cell& cell, std::string_view name) const {
    if (cell.length != Length(name)) return false;
    std::size_t kept = std::min(name.size(), kKept);
    for (std::size_t i = 0; i < kept; ++i) {
      if (static_cast<char>(FoldAscii(static_cast<unsigned char>(name[i]))) !=
          cell.folded[i]) {
        return false;
      }
    }
    return name.size() <= kKept ||
           EqualsIgnoringCase(list_.slots[cell.slot - 1], name);
  }

  void Place(std::size_t slot, std::uint64_t hash) {
    std::size_t at = hash & mask_;
    while (cells_[at].slot != 0) at = (at + 1) & mask_;
    Cell& cell = cells_[at];
    const std::string& name = list_.slots[slot];
    cell.tag = Tag(hash);
    cell.slot = static_cast<std::uint32_t>(slot + 1);
    cell.length = Length(name);
    for (std::size_t i = 0; i < std::min(name.size(), kKept); ++i) {
      cell.folded[i] =
          static_cast<char>(FoldAscii(static_cast<unsigned char>(name[i])));
    }
    ++count_;
  }

  void Rehash(std::size_t atLeast) {
    std::size_t size = 64;
    while (size < atLeast) size *= 2;
    cells_.assign(size, Cell());
    mask_ = size - 1;
    count_ = 0;
    for (std::size_t slot = 0; slot < list_.slots.size(); ++slot) {
      Place(slot, Hash(list_.slots[slot]));
    }
  }

  const NameList& list_;
  std::vector<Cell> cells_;
  std::size_t mask_ = 0;
  std::size_t count_ = 0;
};

// Collects the module names of successive windows into one list.
class ModuleCollector {
 public:
  explicit ModuleCollector(NameList& list) : list_(list), known_(list) {}

  void Scan(std::string_view chunk, bool chunkStartsFile) {
    chunk_ = chunk;
    startsFile_ = chunkStartsFile;
    lastDot_ = std::string_view::npos;
    found_.clear();
    const auto* bytes = reinterpret_cast<const unsigned char*>(chunk.data());
    const std::size_t size = chunk.size();
    std::size_t at =
        detail::Filter(detail::DotsLoop(), chunk, {}, [this](std::size_t dot) {
          Candidate(dot);
          return false;
        });
    for (; at + 4 <= size; ++at) {
      if (bytes[at] == '.') Candidate(at);
    }
    // The names were queued with their cells loading; now the ".DLL" names
    // in order, then the ".OCX" names.
    for (bool ocx : {false, true}) {
      for (const Found& name : found_) {
        if (name.ocx == ocx) Add(name);
      }
    }
  }

 private:
  struct Found {
    std::size_t start;
    std::size_t length;
    std::uint64_t hash;
    bool ocx;
  };

  void Candidate(std::size_t dot) {
    if (dot + 4 > chunk_.size()) return;
    const auto* bytes = reinterpret_cast<const unsigned char*>(chunk_.data());
    std::uint32_t letters = Packed(static_cast<char>(bytes[dot + 1] | 0x20),
                                   static_cast<char>(bytes[dot + 2] | 0x20),
                                   static_cast<char>(bytes[dot + 3] | 0x20));
    if (letters != kDll && letters != kOcx) return;
    std::size_t start = RunStart(dot);
    // A run that reaches the window's first byte may be the tail of a name
    // cut by the window's edge; only the file's first byte has nothing before.
    if (start == 0 && !startsFile_) return;
    if (start == dot) return;  // no name character before the dot
    std::size_t length = dot + 4 - start;
    std::uint64_t hash = FoldedNameSet::Hash(chunk_.substr(start, length));
    known_.Prefetch(hash);
    found_.push_back(Found{start, length, hash, letters == kOcx});
  }

  // Start of the run of name characters that ends at the dot. A run reaching
  // back to the previous candidate dot starts where that one's run starts, so
  // a long run holding many dots is walked once, not once per dot.
  std::size_t RunStart(std::size_t dot) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(chunk_.data());
    std::size_t start = dot;
    while (start > 0 && kNameChars[bytes[start - 1]]) {
      --start;
      if (start == lastDot_) {
        start = lastStart_;
        break;
      }
    }
    lastDot_ = dot;
    lastStart_ = start;
    return start;
  }

  void Add(const Found& found) {
    std::string_view name = chunk_.substr(found.start, found.length);
    if (known_.Contains(name, found.hash)) return;
    AddToList(list_, name, false);
    known_.Insert(list_.slots.size() - 1, found.hash);
  }

  NameList& list_;
  FoldedNameSet known_;
  std::string_view chunk_;
  bool startsFile_ = false;
  std::size_t lastDot_ = std::string_view::npos;
  std::size_t lastStart_ = 0;
  std::vector<Found> found_;
};

// The entries of one folder by folded name, read on first need. A folder
// text may end in a part that is not a folder of this platform (the tail
// after its last native separator, "C:\Windows\System\" whole): entries are
// then names of the listed folder that begin with that tail.
class FolderIndex {
 public:
  explicit FolderIndex(std::string folder) : folder_(std::move(folder)) {}

  const std::string& folder() const { return folder_; }
  bool read() const { return read_; }

  // The names, as on disk, that equal name ignoring ASCII case, in byte
  // order.
  const std::vector<std::string>* Find(std::string_view name) {
    if (!read_) Read();
    auto found = names_.find(Folded(name));
    return found == names_.end() ? nullptr : &found->second;
  }

 private:
  void Read() {
    std::size_t cut = folder_.rfind(kNativeSeparator);
    cut = cut == std::string::npos ? 0 : cut + 1;
    const std::string_view tail = std::string_view(folder_).substr(cut);
    // "*.*" lists every entry; the full mask saves a query per entry, which
    // FileExists makes for the few that matter.
    platform::Listing listing(folder_.substr(0, cut) + "*.*",
                              platform::kListingTypeBits);
    platform::Listing::Entry entry;
    while (listing.Next(entry)) {
      std::string_view name = entry.name;
      if (!name.starts_with(tail)) continue;
      name.remove_prefix(tail.size());
      names_[Folded(name)].emplace_back(name);
    }
    for (auto& [folded, names] : names_) std::sort(names.begin(), names.end());
    read_ = true;
  }

  std::string folder_;
  bool read_ = false;
  std::map<std::string, std::vector<std::string>> names_;
};

// The name of a file in the folder that matches entry ignoring case: entry
// itself when it exists as written, else the first other match in byte
// order that exists. The folder is listed only when entry is not there as
// written; from then on the listing answers for plain names it lacks.
std::optional<std::string> FindModule(FolderIndex& index,
                                      const std::string& entry) {
  bool plain = entry.find(kNativeSeparator) == std::string::npos &&
               !platform::HasWildcards(entry);
  bool listedAbsent = plain && index.read() && index.Find(entry) == nullptr;
  if (!listedAbsent && FileExists(index.folder() + entry, true)) return entry;
  if (const std::vector<std::string>* names = index.Find(entry)) {
    for (const std::string& name : *names) {
      if (name != entry && FileExists(index.folder() + name, true)) {
        return name;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

void ScanChunkForModules(std::string_view chunk, NameList& list,
                         bool chunkStartsFile) {
  ModuleCollector(list).Scan(chunk, chunkStartsFile);
}

bool GetDependencies(const std::string& path, NameList& list) {
  // Only the platform's calls sit inside the try blocks: an error of the
  // event pump passes to the caller.
  std::optional<platform::BinaryFile> file;
  std::optional<detail::WindowReader> reader;
  try {
    if (list.slots.empty()) return false;  // a list without bounds
    // Opening decides: any regular file is read, hidden and system ones too.
    file.emplace(platform::BinaryFile::Open(path));
    reader.emplace(*file);
  } catch (const std::system_error&) {
    return false;
  }
  ModuleCollector collector(list);
  for (;;) {
    std::string_view window;
    try {
      if (!reader->Next(window)) return true;
    } catch (const std::system_error&) {
      return false;
    }
    collector.Scan(window, reader->index() == 0);
    platform::RunEventPump();
  }
}

FileScan ScanFile(const std::string& path, NameList& list,
                  std::span<const int> selectors) {
  // TODO(scan): one pass over the file.
  FileScan scan;
  try {
    platform::BinaryFile::Open(path);
  } catch (const std::system_error& error) {
    scan.error = error.code();
  }
  scan.readToEnd = GetDependencies(path, list);
  scan.versions = GetVersionStrings(path, selectors);
  return scan;
}

bool ResolveDependencies(std::string_view fileFolder,
                         std::string_view systemFolder, NameList& list,
                         ListIndex firstIndex) {
  // The file's own folder first, then the system folder.
  std::array<FolderIndex, 2> folders = {
      FolderIndex(WithSeparator(std::string(fileFolder))),
      FolderIndex(WithSeparator(std::string(systemFolder)))};
  bool allFound = true;
  for (ListIndex k = firstIndex; k <= UpperBound(list); ++k) {
    std::string& entry =
        list.slots.at(static_cast<std::size_t>(k - list.lower));
    bool found = false;
    for (FolderIndex& folder : folders) {
      if (std::optional<std::string> name = FindModule(folder, entry)) {
        entry = folder.folder() + *name;
        found = true;
        break;
      }
    }
    if (!found) allFound = false;
  }
  return allFound;
}

}  // namespace calvaro
