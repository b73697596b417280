// SPDX-License-Identifier: MIT

#include "routines/ModuleCollector.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "platform/Ascii.h"
#include "routines/ByteFilters.h"
#include "routines/Calvaro.h"
#include "routines/NameListSlots.h"

namespace calvaro {
namespace detail {
namespace {

// The characters a module name may hold, either letter case. '+' is among
// them for names such as libstdc++-6.dll, mingw-w64's C++ runtime.
constexpr std::array<bool, 256> kNameChars = [] {
  std::array<bool, 256> table{};
  for (char c : std::string_view("_.-+0123456789")) {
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

// EqualsIgnoringCase for texts of the same size, inline for the eight to
// sixteen bytes most module names have: two words, the second ending at the
// texts' end.
inline bool SameName(std::string_view a, std::string_view b) {
  const std::size_t size = a.size();
  if (size != b.size()) return false;
  if (size < 8 || size > 16) return EqualsIgnoringCase(a, b);
  using ascii_detail::Load;
  using ascii_detail::WordsEqualIgnoringCase;
  return WordsEqualIgnoringCase(Load<8>(a.data()), Load<8>(b.data())) &&
         WordsEqualIgnoringCase(Load<8>(a.data() + size - 8),
                                Load<8>(b.data() + size - 8));
}

#if defined(__x86_64__)
// Bit i set where the byte at bytes + i is a name character (kNameChars), for
// sixteen bytes; SSE2, which every x86-64 has. Signed comparisons: bytes from
// 0x80 on are negative and fall outside every range.
inline unsigned NameCharMask(const unsigned char* bytes) {
  const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i folded = _mm_or_si128(here, _mm_set1_epi8(0x20));
  const __m128i letter =
      _mm_and_si128(_mm_cmpgt_epi8(folded, _mm_set1_epi8('a' - 1)),
                    _mm_cmplt_epi8(folded, _mm_set1_epi8('z' + 1)));
  // '-', '.', '/' and the digits lie together; '/' is not a name character.
  const __m128i span = _mm_andnot_si128(
      _mm_cmpeq_epi8(here, _mm_set1_epi8('/')),
      _mm_and_si128(_mm_cmpgt_epi8(here, _mm_set1_epi8('-' - 1)),
                    _mm_cmplt_epi8(here, _mm_set1_epi8('9' + 1))));
  const __m128i single = _mm_or_si128(_mm_cmpeq_epi8(here, _mm_set1_epi8('_')),
                                      _mm_cmpeq_epi8(here, _mm_set1_epi8('+')));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letter, span), single)));
}
#endif

}  // namespace

FoldedNameSet::FoldedNameSet(const NameList& list, unsigned tagBitsAtMost)
    : list_(list), tagBitsAtMost_(tagBitsAtMost) {
  Rehash(list.slots.size() * 2);
}

std::uint64_t FoldedNameSet::Hash(std::string_view name) {
  constexpr std::uint64_t kFold = 0x2020202020202020;
  constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15;
  const char* bytes = name.data();
  const std::size_t size = name.size();
  std::uint64_t hash = size * kMultiplier;
  auto mix = [&](std::uint64_t word) {
    hash = (hash ^ (word | kFold)) * kMultiplier;
    hash ^= hash >> 29;
  };
  // Whole words, the last one ending at the name's end and overlapping the
  // one before it; below eight bytes, two such halves. The same positions
  // are read for every name of a length, so equal names hash alike.
  if (size >= 8) {
    std::size_t at = 0;
    for (; at + 8 < size; at += 8) mix(ascii_detail::Load<8>(bytes + at));
    mix(ascii_detail::Load<8>(bytes + size - 8));
  } else if (size >= 4) {
    mix(ascii_detail::Load<4>(bytes) | ascii_detail::Load<4>(bytes + size - 4)
                                           << 32);
  } else if (size > 0) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < size; ++i) {
      word |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
    }
    mix(word);
  }
  hash *= kMultiplier;
  return hash ^ (hash >> 32);
}

bool FoldedNameSet::Contains(std::string_view name, std::uint64_t hash) const {
  const std::uint32_t tag = Tag(hash);
  for (std::size_t at = Home(hash);; at = Next(at)) {
    const std::uint32_t cell = cells_[at];
    if (cell == 0) return false;
    if ((cell & tagMask_) != tag) continue;
    if (SameName(SlotText(list_, (cell & slotMask_) - 1), name)) return true;
  }
}

void FoldedNameSet::Insert(std::size_t slot, std::uint64_t hash) {
  if ((count_ + 1) * 4 > size_ * 3) {
    // Half as large again, not twice: a table just grown stays at least
    // half full, so a million names cost 5.3 to 8 MB of cells.
    Rehash(size_ + size_ / 2);  // places every slot, this one too
  } else if (slot >= mostSlots_) {
    // A list grown past the set (names appended without it) needs more
    // slot bits: the same size, a narrower tag.
    Rehash(size_);
  } else {
    Place(slot, hash);
  }
}

void FoldedNameSet::Place(std::size_t slot, std::uint64_t hash) {
  std::size_t at = Home(hash);
  while (cells_[at] != 0) at = Next(at);
  cells_[at] = Tag(hash) | static_cast<std::uint32_t>(slot + 1);
  ++count_;
}

void FoldedNameSet::Rehash(std::size_t atLeast) {
  const std::size_t slots = list_.slots.size();
  // A list grown past the set gets room for all its names, at most half the
  // cells full.
  std::size_t size = std::max<std::size_t>(atLeast, 64);
  if (slots * 4 >= size * 3) size = 2 * slots;
  // The slot numbers up to the next growth, when the list grows only by the
  // names inserted, fit below the tag: 1 + 3/4 of the cells, and the list's.
  const std::size_t most = std::max(slots, size * 3 / 4) + 1;
  const unsigned slotBits =
      std::min<unsigned>(static_cast<unsigned>(std::bit_width(most)), 32);
  const unsigned tagBits = std::min(32 - slotBits, tagBitsAtMost_);
  tagMask_ = tagBits == 0 ? 0 : ~std::uint32_t{0} << (32 - tagBits);
  slotMask_ = ~tagMask_;
  // The largest number below the tag: a cell holds its slot's position + 1.
  mostSlots_ = (std::size_t{1} << (32 - tagBits)) - 1;
  // The old cells go first, so growing never holds both tables.
  cells_ = std::vector<std::uint32_t>();
  cells_.assign(size, 0);
  size_ = size;
  count_ = 0;
  // Names are hashed a batch ahead of their placing, so the cells they go to
  // are loading meanwhile.
  constexpr std::size_t kBatch = 16;
  std::uint64_t hashes[kBatch];
  for (std::size_t first = 0; first < slots; first += kBatch) {
    const std::size_t count = std::min(kBatch, slots - first);
    for (std::size_t i = 0; i < count; ++i) {
      hashes[i] = Hash(SlotText(list_, first + i));
      Prefetch(hashes[i]);
    }
    for (std::size_t i = 0; i < count; ++i) Place(first + i, hashes[i]);
  }
}

bool FrozenNameSet::Folded(std::string_view name, Cell& cell) {
  const std::size_t size = name.size();
  if (size == 0 || size > kInline) return false;
    // OR-ing 0x20 keeps name characters apart but for a letter's cases;
    // other characters could meet one, so they leave the name in the arena.
#if defined(__x86_64__)
  unsigned char bytes[16] = {};
  std::memcpy(bytes, name.data(), size);
  if ((NameCharMask(bytes) & ((1u << size) - 1)) != (1u << size) - 1) {
    return false;
  }
  // Each byte OR-ed with 0x20, the padding left zero.
  std::uint64_t words[2];
  std::memcpy(words, bytes, sizeof words);
  constexpr std::uint64_t kFold = 0x2020202020202020;
  const auto within = [size](std::size_t first) {
    if (size >= first + 8) return ~std::uint64_t{0};
    if (size <= first) return std::uint64_t{0};
    return (std::uint64_t{1} << (8 * (size - first))) - 1;
  };
  words[0] |= kFold & within(0);
  words[1] |= kFold & within(8);
  std::memcpy(cell.bytes, words, sizeof words);
#else
  for (std::size_t i = 0; i < size; ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (!kNameChars[c]) return false;
    cell.bytes[i] = static_cast<unsigned char>(c | 0x20);
  }
#endif
  cell.bytes[kInline] = static_cast<unsigned char>(size);
  return true;
}

FrozenNameSet::Cell FrozenNameSet::PointerCell(const Pointed& pointed) {
  Cell cell;
  std::memcpy(&cell.bytes[0], &pointed.bytes, sizeof pointed.bytes);
  std::memcpy(&cell.bytes[8], &pointed.check, sizeof pointed.check);
  std::memcpy(&cell.bytes[12], &pointed.length, sizeof pointed.length);
  cell.bytes[kInline] = kPointer;
  return cell;
}

FrozenNameSet::Pointed FrozenNameSet::PointedOf(const Cell& cell) {
  Pointed pointed;
  std::memcpy(&pointed.bytes, &cell.bytes[0], sizeof pointed.bytes);
  std::memcpy(&pointed.check, &cell.bytes[8], sizeof pointed.check);
  std::memcpy(&pointed.length, &cell.bytes[12], sizeof pointed.length);
  return pointed;
}

FrozenNameSet::FrozenNameSet(const NameList& list) {
  const std::size_t names = list.slots.size();
  std::size_t size = 64;
  while (size < names + names / 4) size *= 2;
  cells_.resize(size);
  mask_ = size - 1;
  for (std::size_t slot = 0; slot < names; ++slot) {
    const std::string_view name =
        ListItem(list, list.lower + static_cast<ListIndex>(slot));
    // A text too long for the length field is no module name and is never
    // met again as one.
    if (name.empty() || name.size() > 0xFFFF) continue;
    const std::uint64_t hash = FoldedNameSet::Hash(name);
    // Any text may stand in the list: only one of name characters goes in a
    // cell.
    Cell cell;
    if (Folded(name, cell)) {
      if (HoldsCell(cell, hash)) continue;
    } else {
      if (HoldsPointed(name, hash)) continue;
      cell = PointerCell({name.data(), static_cast<std::uint32_t>(hash >> 32),
                          static_cast<std::uint16_t>(name.size())});
    }
    std::size_t at = hash & mask_;
    while (cells_[at].bytes[kInline] != 0) at = (at + 1) & mask_;
    cells_[at] = cell;
    ++count_;
  }
}

bool FrozenNameSet::Contains(std::string_view name, std::uint64_t hash) const {
  const std::size_t size = name.size();
  if (size < 4 || size > kInline) {
    Cell key;
    return Folded(name, key) ? HoldsCell(key, hash) : HoldsPointed(name, hash);
  }
  // The name's cell from overlapping loads, as Hash makes them.
  using ascii_detail::Load;
  constexpr std::uint64_t kFold = 0x2020202020202020;
  const char* bytes = name.data();
  std::uint64_t want[2];
  if (size >= 8) {
    want[0] = Load<8>(bytes) | kFold;
    // Bytes 8 on: the top ones of the word that ends the name.
    want[1] = size == 8
                  ? 0
                  : (Load<8>(bytes + size - 8) | kFold) >> (8 * (16 - size));
  } else {
    const std::uint64_t word =
        Load<4>(bytes) | (Load<4>(bytes + size - 4) >> (8 * (8 - size)) << 32);
    want[0] = (word | kFold) & ((std::uint64_t{1} << (8 * size)) - 1);
    want[1] = 0;
  }
  want[1] |= std::uint64_t{size} << 56;
  for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
    std::uint64_t have[2];
    std::memcpy(have, cells_[at].bytes, sizeof have);
    if (((have[0] ^ want[0]) | (have[1] ^ want[1])) == 0) return true;
    if (cells_[at].bytes[kInline] == 0) return false;
  }
}

bool FrozenNameSet::HoldsCell(const Cell& key, std::uint64_t hash) const {
  for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
    if (std::memcmp(cells_[at].bytes, key.bytes, sizeof key.bytes) == 0) {
      return true;
    }
    if (cells_[at].bytes[kInline] == 0) return false;
  }
}

// A name no cell can hold equals no name held in a cell.
bool FrozenNameSet::HoldsPointed(std::string_view name,
                                 std::uint64_t hash) const {
  const auto check = static_cast<std::uint32_t>(hash >> 32);
  for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
    const Cell& cell = cells_[at];
    if (cell.bytes[kInline] == 0) return false;
    if (cell.bytes[kInline] != kPointer) continue;
    const Pointed pointed = PointedOf(cell);
    if (pointed.check == check && pointed.length == name.size() &&
        EqualsIgnoringCase({pointed.bytes, pointed.length}, name)) {
      return true;
    }
  }
}

ModuleCollector::ModuleCollector(NameList& list, const FrozenNameSet* earlier)
    : list_(list), earlier_(earlier), known_(list) {}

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
  dlls_.clear();
  ocxs_.clear();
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
  if (earlier_ != nullptr) earlier_->Prefetch(hash);
  (letters == kOcx ? ocxs_ : dlls_)
      .push_back(Found{hash, static_cast<std::uint32_t>(start),
                       static_cast<std::uint32_t>(length)});
}

void ModuleCollector::EndWindow() {
  // The names were queued with their cells loading; now the ".DLL" names in
  // order, then the ".OCX" names.
  for (const std::vector<Found>* names : {&dlls_, &ocxs_}) {
    for (const Found& name : *names) {
      Add(window_.substr(name.start, name.length), name.hash);
    }
  }
  dlls_.clear();
  ocxs_.clear();
  window_ = {};
}

bool ModuleCollector::Add(std::string_view name) {
  return Add(name, FoldedNameSet::Hash(name));
}

// Start of the run of name characters that ends at the dot, found sixteen
// bytes at a time backwards. A run reaching back to the previous candidate
// dot starts where that one's run starts, so a long run holding many dots is
// walked once, not once per dot.
std::size_t ModuleCollector::RunStart(std::size_t dot) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(window_.data());
  const bool chained = lastDot_ < dot;
  std::size_t start = dot;
#if defined(__x86_64__)
  while (start >= 16) {
    const unsigned others = ~NameCharMask(bytes + start - 16) & 0xFFFF;
    if (others != 0) {
      // Just after the last byte that is not a name character.
      start = start - 16 + (32 - static_cast<unsigned>(__builtin_clz(others)));
      break;
    }
    start -= 16;
    if (chained && start <= lastDot_) break;
  }
  if (start < 16)
#endif
  {
    while (start > 0 && kNameChars[bytes[start - 1]]) --start;
  }
  // Every byte from start to the dot is a name character, so a run holding
  // the last dot starts where its run does.
  if (chained && start <= lastDot_) start = lastStart_;
  lastDot_ = dot;
  lastStart_ = start;
  return start;
}

bool ModuleCollector::Add(std::string_view name, std::uint64_t hash) {
  if (earlier_ != nullptr && earlier_->Contains(name, hash)) return false;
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
