// The module collector: ".DLL" and ".OCX" names in successive read windows,
// appended to a name list without repeating a name in any letter case.
#ifndef CALVARO_ROUTINES_MODULECOLLECTOR_H_
#define CALVARO_ROUTINES_MODULECOLLECTOR_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "routines/Calvaro.h"

namespace calvaro::detail {

// The list's names ignoring ASCII case: open addressing with linear probing.
// A cell keeps the start of its name folded, so testing a name usually reads
// one cache line; only names longer than that are compared with the list.
// It answers what FindInList answers for the same list.
class FoldedNameSet {
 public:
  explicit FoldedNameSet(const NameList& list);

  static std::uint64_t Hash(std::string_view name);

  // Starts loading the cell where a search for hash begins.
  void Prefetch(std::uint64_t hash) const {
    __builtin_prefetch(&cells_[hash & mask_]);
  }

  bool Contains(std::string_view name, std::uint64_t hash) const;

  // Records the list's slot (a vector position) of a name just appended.
  void Insert(std::size_t slot, std::uint64_t hash);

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

  bool Matches(const Cell& cell, std::string_view name) const;
  void Place(std::size_t slot, std::uint64_t hash);
  void Rehash(std::size_t atLeast);

  const NameList& list_;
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
  // Appends to list, skipping names it holds in any case.
  explicit ModuleCollector(NameList& list);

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
  struct Found {
    std::size_t start;
    std::size_t length;
    std::uint64_t hash;
    bool ocx;
  };

  std::size_t RunStart(std::size_t dot);
  bool Add(std::string_view name, std::uint64_t hash);

  NameList& list_;
  FoldedNameSet known_;
  std::string_view window_;
  bool startsFile_ = false;
  std::size_t lastDot_ = std::string_view::npos;
  std::size_t lastStart_ = 0;
  std::vector<Found> found_;
};

}  // namespace calvaro::detail

#endif  // CALVARO_ROUTINES_MODULECOLLECTOR_H_
