// SPDX-License-Identifier: MIT

// Vector filters that pick the few positions of a window worth a closer
// look, so the scanners compare bytes only there. AVX2 is used where the
// processor has it, SSE2 otherwise (every x86-64 has it); other processors
// get no vector pass and the callers' byte-by-byte loops do all the work.
#ifndef CALVARO_ROUTINES_BYTEFILTERS_H_
#define CALVARO_ROUTINES_BYTEFILTERS_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace calvaro::detail {

// The first letters of the keys a wide-key filter looks for, at most eight.
class LetterSet {
 public:
  void Add(unsigned char letter);
  std::size_t size() const { return count_; }
  unsigned char letter(std::size_t i) const { return letters_[i]; }
  // For nibble lookups: bit i is set where letter i has that low (high)
  // nibble, so a byte is a letter exactly where both lookups share a bit.
  const std::array<unsigned char, 16>& low() const { return low_; }
  const std::array<unsigned char, 16>& high() const { return high_; }
  // Whether the letters and '.' are ASCII with distinct low nibbles; then
  // byLowNibble() holds each at its low nibble, and at the other places a
  // value no byte with that low nibble looks up.
  bool dotApart() const { return count_ > 0 && dotApart_; }
  const std::array<unsigned char, 16>& byLowNibble() const {
    return byLowNibble_;
  }

 private:
  std::array<unsigned char, 8> letters_{};
  std::size_t count_ = 0;
  std::array<unsigned char, 16> low_{};
  std::array<unsigned char, 16> high_{};
  bool dotApart_ = true;
  std::array<unsigned char, 16> byLowNibble_{};
};

// A vector loop over positions from, from + 32, ... below to, each covering
// 32 positions; writes the offsets (from `from`) of the positions that pass
// into out and answers how many. Reads up to kReach bytes past a position.
using FilterLoop = std::size_t (*)(const unsigned char* bytes, std::size_t from,
                                   std::size_t to, const LetterSet& letters,
                                   std::uint16_t* out);
inline constexpr std::size_t kReach = 35;

// Dots followed by a 'D' or an 'O' in either case.
FilterLoop DotsLoop();
// One of the letters, with NULs one and three bytes later: where a widened
// key may start.
FilterLoop WideLettersLoop(const LetterSet& letters);

// Both filters in one loop: the dots DotsLoop passes into dots, the key
// starts WideLettersLoop passes into keys (their count into keyCount);
// answers the dots' count.
using DualLoop = std::size_t (*)(const unsigned char* bytes, std::size_t from,
                                 std::size_t to, const LetterSet& letters,
                                 std::uint16_t* dots, std::uint16_t* keys,
                                 std::size_t* keyCount);
DualLoop DotsAndWideLettersLoop(const LetterSet& letters);

// Calls visit(position) in increasing order for each position the loop
// passes, stopping when visit answers true; returns the first position not
// examined, from which the caller tests the tail byte by byte. The loop runs
// on spans of a window, so no call interrupts it.
template <class Visit>
std::size_t Filter(FilterLoop loop, std::string_view window,
                   const LetterSet& letters, Visit&& visit) {
  if (loop == nullptr || window.size() < kReach) return 0;
  constexpr std::size_t kSpan = 1024;
  std::array<std::uint16_t, kSpan> passed;
  const auto* bytes = reinterpret_cast<const unsigned char*>(window.data());
  const std::size_t last = window.size() - kReach;  // last start that fits
  std::size_t pos = 0;
  while (pos <= last) {
    std::size_t to = std::min(pos + kSpan, last + 1);
    std::size_t count = loop(bytes, pos, to, letters, passed.data());
    for (std::size_t i = 0; i < count; ++i) {
      if (visit(pos + passed[i])) return window.size();
    }
    pos += (to - pos + 31) / 32 * 32;
  }
  return pos;
}

// Filter with a DualLoop: visitDot(position) for each dot and
// visitKey(position) for each key start, each in increasing order, a span of
// dots before the span's key starts. Returns the first position not examined.
template <class VisitDot, class VisitKey>
std::size_t FilterBoth(DualLoop loop, std::string_view window,
                       const LetterSet& letters, VisitDot&& visitDot,
                       VisitKey&& visitKey) {
  if (loop == nullptr || window.size() < kReach) return 0;
  // Long spans keep the loop's set-up rare.
  constexpr std::size_t kSpan = 4096;
  std::array<std::uint16_t, kSpan> dots;
  std::array<std::uint16_t, kSpan> keys;
  const auto* bytes = reinterpret_cast<const unsigned char*>(window.data());
  const std::size_t last = window.size() - kReach;  // last start that fits
  std::size_t pos = 0;
  while (pos <= last) {
    std::size_t to = std::min(pos + kSpan, last + 1);
    std::size_t keyCount = 0;
    std::size_t dotCount =
        loop(bytes, pos, to, letters, dots.data(), keys.data(), &keyCount);
    for (std::size_t i = 0; i < dotCount; ++i) visitDot(pos + dots[i]);
    for (std::size_t i = 0; i < keyCount; ++i) visitKey(pos + keys[i]);
    pos += (to - pos + 31) / 32 * 32;
  }
  return pos;
}

}  // namespace calvaro::detail

#endif  // CALVARO_ROUTINES_BYTEFILTERS_H_
