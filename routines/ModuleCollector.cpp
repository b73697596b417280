#include "routines/ModuleCollector.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "routines/ByteFilters.h"
#include "routines/Calvaro.h"

namespace calvaro {
namespace detail {
namespace {

unsigned char FoldAscii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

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

std::uint32_t Tag(std::uint64_t hash) {
  return static_cast<std::uint32_t>(hash >> 32);
}

std::uint16_t Length(std::string_view name) {
  return static_cast<std::uint16_t>(std::min<std::size_t>(name.size(), 0xFFFF));
}

}  // namespace

FoldedNameSet::FoldedNameSet(const NameList& list) : list_(list) {
  Rehash(list.slots.size() * 2);
}

std::uint64_t FoldedNameSet::Hash(std::string_view name) {
  std::uint64_t hash = 0xcbf29ce484222325;  // FNV-1a over folded bytes
  for (char c : name) {
    hash = (hash ^ FoldAscii(static_cast<unsigned char>(c))) * 0x100000001b3;
  }
  return hash ^ (hash >> 29);
}

bool FoldedNameSet::Contains(std::string_view name, std::uint64_t hash) const {
  for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
    const Cell& cell = cells_[at];
    if (cell.slot == 0) return false;
    if (cell.tag == Tag(hash) && Matches(cell, name)) return true;
  }
}

void FoldedNameSet::Insert(std::size_t slot, std::uint64_t hash) {
  if ((count_ + 1) * 4 > cells_.size() * 3) {
    Rehash(cells_.size() * 2);  // places every slot, this one too
  } else {
    Place(slot, hash);
  }
}

bool FoldedNameSet::Matches(const Cell& cell, std::string_view name) const {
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

void FoldedNameSet::Place(std::size_t slot, std::uint64_t hash) {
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

void FoldedNameSet::Rehash(std::size_t atLeast) {
  std::size_t size = 64;
  while (size < atLeast) size *= 2;
  cells_.assign(size, Cell());
  mask_ = size - 1;
  count_ = 0;
  for (std::size_t slot = 0; slot < list_.slots.size(); ++slot) {
    Place(slot, Hash(list_.slots[slot]));
  }
}

ModuleCollector::ModuleCollector(NameList& list) : list_(list), known_(list) {}

void ModuleCollector::Scan(std::string_view window, bool windowStartsFile) {
  BeginWindow(window, windowStartsFile);
  const auto* bytes = reinterpret_cast<const unsigned char*>(window.data());
  const std::size_t size = window.size();
  std::size_t at = Filter(DotsLoop(), window, {}, [this](std::size_t dot) {
    Candidate(dot);
    return false;
  });
  for (; at + 4 <= size; ++at) {
    if (bytes[at] == '.') Candidate(at);
  }
  EndWindow();
}

void ModuleCollector::BeginWindow(std::string_view window,
                                  bool windowStartsFile) {
  window_ = window;
  startsFile_ = windowStartsFile;
  lastDot_ = std::string_view::npos;
  found_.clear();
}

void ModuleCollector::Candidate(std::size_t dot) {
  if (dot + 4 > window_.size()) return;
  const auto* bytes = reinterpret_cast<const unsigned char*>(window_.data());
  std::uint32_t letters = Packed(static_cast<char>(bytes[dot + 1] | 0x20),
                                 static_cast<char>(bytes[dot + 2] | 0x20),
                                 static_cast<char>(bytes[dot + 3] | 0x20));
  if (bytes[dot] != '.' || (letters != kDll && letters != kOcx)) return;
  std::size_t start = RunStart(dot);
  if (start == 0 && !startsFile_) return;
  if (start == dot) return;  // no name character before the dot
  std::size_t length = dot + 4 - start;
  // No file system this program reads holds a longer file name.
  if (length > kMaxModuleName) return;
  std::uint64_t hash = FoldedNameSet::Hash(window_.substr(start, length));
  known_.Prefetch(hash);
  found_.push_back(Found{start, length, hash, letters == kOcx});
}

void ModuleCollector::EndWindow() {
  // The names were queued with their cells loading; now the ".DLL" names in
  // order, then the ".OCX" names.
  for (bool ocx : {false, true}) {
    for (const Found& name : found_) {
      if (name.ocx == ocx) {
        Add(window_.substr(name.start, name.length), name.hash);
      }
    }
  }
  found_.clear();
  window_ = {};
}

bool ModuleCollector::Add(std::string_view name) {
  return Add(name, FoldedNameSet::Hash(name));
}

// Start of the run of name characters that ends at the dot. A run reaching
// back to the previous candidate dot starts where that one's run starts, so a
// long run holding many dots is walked once, not once per dot.
std::size_t ModuleCollector::RunStart(std::size_t dot) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(window_.data());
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

bool ModuleCollector::Add(std::string_view name, std::uint64_t hash) {
  if (known_.Contains(name, hash)) return false;
  AddToList(list_, name, false);
  known_.Insert(list_.slots.size() - 1, hash);
  return true;
}

}  // namespace detail

void ScanChunkForModules(std::string_view chunk, NameList& list,
                         bool chunkStartsFile) {
  detail::ModuleCollector(list).Scan(chunk, chunkStartsFile);
}

}  // namespace calvaro
