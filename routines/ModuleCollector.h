// SPDX-License-Identifier: MIT

// The module collector: ".DLL" and ".OCX" names in successive read windows,
// appended to a name list without repeating a name in any letter case.
#ifndef CALVARO_ROUTINES_MODULECOLLECTOR_H_
#define CALVARO_ROUTINES_MODULECOLLECTOR_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "routines/Calvaro.h"

namespace calvaro::detail {

// The list's names ignoring ASCII case: open addressing with linear probing.
// A cell is one 32-bit word: the list's slot number in its low bits, as many
// as the table's largest slot number needs, and in the bits left above it a
// tag of the name's hash (11 or 12 bits at a million names), so a probe reads
// one cache line and rarely a name that does not match; 5.3 to 8 bytes a
// name. Without tag bits left every probe compares names: slower, never
// wrong. It answers what FindInList answers for the same list.
class FoldedNameSet {
 public:
  // tagBitsAtMost caps the tag below what the slot numbers leave (for tests
  // of tags that collide; 0: names compared at every probe).
  explicit FoldedNameSet(const NameList& list, unsigned tagBitsAtMost = 32);

  // Eight bytes at a time, each folded by OR-ing 0x20: exact on the name
  // characters and never splitting the two cases of an ASCII letter, so names
  // equal ignoring case always hash alike.
  static std::uint64_t Hash(std::string_view name);

  // Starts loading the cell where a search for hash begins.
  void Prefetch(std::uint64_t hash) const {
    __builtin_prefetch(&cells_[Home(hash)]);
  }

  bool Contains(std::string_view name, std::uint64_t hash) const;

  // Records the list's slot (a position from its lower bound) of a name just
  // appended.
  void Insert(std::size_t slot, std::uint64_t hash);

  // The bits of a cell the tag has now.
  unsigned TagBits() const {
    return static_cast<unsigned>(std::popcount(tagMask_));
  }

 private:
  // The high end of the hash, in the cell's tag bits. The home comes from
  // the other end.
  std::uint32_t Tag(std::uint64_t hash) const {
    return static_cast<std::uint32_t>(hash >> 32) & tagMask_;
  }
  // Where a search for hash begins: its low half scaled to the table, which
  // need not be a power of two.
  std::size_t Home(std::uint64_t hash) const {
    return static_cast<std::size_t>(((hash & 0xFFFFFFFF) * size_) >> 32);
  }
  std::size_t Next(std::size_t at) const {
    return at + 1 == size_ ? 0 : at + 1;
  }
  void Place(std::size_t slot, std::uint64_t hash);
  void Rehash(std::size_t atLeast);

  const NameList& list_;
  // One more than the slot's position under ~tagMask_, 0 marking a free
  // cell; a list cannot reach 2^32 texts in the memory of a process that
  // also scans.
  std::vector<std::uint32_t> cells_;
  std::size_t size_ = 0;  // cells, fewer than 2^32
  std::size_t count_ = 0;
  unsigned tagBitsAtMost_;
  std::uint32_t tagMask_ = 0;
  std::uint32_t slotMask_ = ~std::uint32_t{0};
  std::size_t mostSlots_ = 0;  // the slot numbers the cells can hold
};

// A frozen copy of a list's names ignoring ASCII case, for threads that only
// read it while the list grows on. A name of at most kInline name
// characters is held in its cell, folded, so that a lookup reads one cache
// line and no text; a longer one points at the list's arena bytes, which
// never move. It holds the names of the list as it was when built: a cell
// of 16 bytes in a table at most four fifths full, 20 to 40 bytes a name.
class FrozenNameSet {
 public:
  explicit FrozenNameSet(const NameList& list);

  std::size_t size() const { return count_; }
  void Prefetch(std::uint64_t hash) const {
    __builtin_prefetch(&cells_[hash & mask_]);
  }
  // name is made of name characters, as every name the collector finds is.
  bool Contains(std::string_view name, std::uint64_t hash) const;

 private:
  static constexpr std::size_t kInline = 15;
  // Byte kInline of a cell: 0 for a free cell, the length of a name held
  // in the cell (its folded bytes before it, zeros after them), or kPointer.
  static constexpr std::uint8_t kPointer = 0xFF;
  struct alignas(16) Cell {
    unsigned char bytes[kInline + 1] = {};
  };
  // A pointer cell's fields, in its first bytes: the text's address, the
  // hash's high half and the text's length.
  struct Pointed {
    const char* bytes = nullptr;
    std::uint32_t check = 0;
    std::uint16_t length = 0;
  };
  // The cell that holds name, when it can: its folded name characters,
  // zeros after them, its length last.
  static bool Folded(std::string_view name, Cell& cell);
  static Cell PointerCell(const Pointed& pointed);
  static Pointed PointedOf(const Cell& cell);
  bool HoldsCell(const Cell& key, std::uint64_t hash) const;
  bool HoldsPointed(std::string_view name, std::uint64_t hash) const;

  std::vector<Cell> cells_;
  std::size_t mask_ = 0;
  std::size_t count_ = 0;
};

// Collects the module names of successive windows into one list: a window is
// opened with BeginWindow, its dots are passed in increasing order with
// Candidate, and EndWindow appends the window's ".DLL" names in order of
// appearance, then its ".OCX" names. A name is a run of name characters
// before the dot, at most kMaxModuleName bytes with its extension; a run that
// reaches the window's first byte is taken only when the window starts the
// file, as it may be the tail of a name cut by the window's edge.
class ModuleCollector {
 public:
  // Appends to list, skipping names it holds in any case and, when given,
  // the names of earlier: names met before, whose first occurrence is
  // elsewhere.
  explicit ModuleCollector(NameList& list,
                           const FrozenNameSet* earlier = nullptr);

  // From the next window on, skips the names of earlier instead.
  void SkipEarlier(const FrozenNameSet* earlier) { earlier_ = earlier; }
  // BeginWindow, every dot of the window, then EndWindow.
  void Scan(std::string_view window, bool windowStartsFile);
  // The window lasts until EndWindow.
  void BeginWindow(std::string_view window, bool windowStartsFile);
  // A '.' at this offset of the current window; any dot may be passed.
  void Candidate(std::size_t dot);
  void EndWindow();
  // Appends name unless the list holds it in any case (merging per-run
  // lists); true when it was appended.
  bool Add(std::string_view name);

 private:
  // A name queued until the window ends, its cells loading meanwhile.
  struct Found {
    std::uint64_t hash;
    std::uint32_t start;   // within a window, which is far shorter than 2^32
    std::uint32_t length;  // at most kMaxModuleName
  };

  std::size_t RunStart(std::size_t dot);
  bool Add(std::string_view name, std::uint64_t hash);

  NameList& list_;
  const FrozenNameSet* earlier_;
  FoldedNameSet known_;
  std::string_view window_;
  bool startsFile_ = false;
  std::size_t lastDot_ = std::string_view::npos;
  std::size_t lastStart_ = 0;
  std::vector<Found> dlls_;  // the window's ".DLL" names, in order
  std::vector<Found> ocxs_;  // and its ".OCX" names
};

}  // namespace calvaro::detail

#endif  // CALVARO_ROUTINES_MODULECOLLECTOR_H_
