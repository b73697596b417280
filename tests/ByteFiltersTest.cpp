// SPDX-License-Identifier: MIT

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "routines/ByteFilters.h"
#include "routines/TestKnobs.h"
#include "tests/ScanSupport.h"

namespace calvaro {
namespace {

using detail::LetterSet;
using testing::ForEachFilterLoop;

struct Passed {
  std::vector<std::size_t> dots;
  std::vector<std::size_t> keys;
};

// The two filters' rules, position by position, below end.
Passed Expected(std::string_view window, const LetterSet& letters,
                std::size_t end) {
  Passed passed;
  const auto* bytes = reinterpret_cast<const unsigned char*>(window.data());
  for (std::size_t pos = 0; pos < end; ++pos) {
    const unsigned next = bytes[pos + 1] | 0x20u;
    if (bytes[pos] == '.' && (next == 'd' || next == 'o')) {
      passed.dots.push_back(pos);
    }
    bool letter = false;
    for (std::size_t i = 0; i < letters.size(); ++i) {
      letter = letter || bytes[pos] == letters.letter(i);
    }
    if (letter && bytes[pos + 1] == 0 && bytes[pos + 3] == 0) {
      passed.keys.push_back(pos);
    }
  }
  return passed;
}

// Bytes drawn mostly from those the filters tell apart: dots, the extension
// letters in both cases, NULs, the set's letters, the same with bit 7 set,
// and bytes sharing a low nibble with them.
std::string Bytes(std::size_t size, const LetterSet& letters,
                  std::mt19937& random) {
  std::string chosen = std::string(".dDoOlLcCxX\x80\xAE\xC4\xE4\x1E\x3E", 16);
  chosen += std::string(4, '\0');
  for (std::size_t i = 0; i < letters.size(); ++i) {
    chosen += static_cast<char>(letters.letter(i));
    chosen += static_cast<char>(letters.letter(i) ^ 0x80);
    chosen += static_cast<char>(letters.letter(i) ^ 0x10);
  }
  std::string bytes(size, '\0');
  for (char& byte : bytes) {
    std::uint32_t draw = static_cast<std::uint32_t>(random());
    byte = (draw & 3) != 0 ? chosen[(draw >> 2) % chosen.size()]
                           : static_cast<char>(draw >> 24);
  }
  return bytes;
}

// The bytes kept a few places either side of span and step edges (4096 and
// 32 apart, counted from shift), zeros elsewhere.
std::string AmidZeros(const std::string& bytes, std::size_t shift) {
  std::string sparse(bytes.size(), '\0');
  for (std::size_t edge = shift; edge < bytes.size() + 4096; edge += 4096) {
    for (std::size_t near : {edge, edge + 32, edge + 4064}) {
      for (std::size_t i = near >= 4 ? near - 4 : 0;
           i < near + 4 && i < bytes.size(); ++i) {
        sparse[i] = bytes[i];
      }
    }
  }
  const std::size_t tail = std::min<std::size_t>(bytes.size(), 40);
  sparse.replace(bytes.size() - tail, tail, bytes, bytes.size() - tail, tail);
  return sparse;
}

TEST(ByteFiltersTest, BothFiltersPassWhatTheRulesPass) {
  const std::vector<std::string> sets = {
      "PCFLOI",    // the keys' first letters
      "P",         // one letter
      "AQ",        // letters sharing a low nibble
      "N",         // a letter sharing the dot's low nibble
      "\xC3P",     // a byte outside ASCII
      "ABCDEFGH",  // as many letters as a set holds
  };
  ForEachFilterLoop([&] {
    for (const std::string& text : sets) {
      LetterSet letters;
      for (char c : text) letters.Add(static_cast<unsigned char>(c));
      const detail::DualLoop loop = detail::DotsAndWideLettersLoop(letters);
      if (loop == nullptr) return;  // no vector loop on this processor
      std::mt19937 random(7);
      for (std::size_t size :
           {std::size_t{34}, std::size_t{35}, std::size_t{67}, std::size_t{100},
            std::size_t{4200}, std::size_t{30000}}) {
        // Offsets from a 32-byte boundary move the unaligned loads; odd
        // shifts make the bytes zeros but near the loop's span and step
        // edges, which the loop passes over a span at a time.
        for (std::size_t shift = 0; shift < 4; ++shift) {
          std::string storage = Bytes(size + shift, letters, random);
          if (shift % 2 == 1) storage = AmidZeros(storage, shift);
          const std::string_view window =
              std::string_view(storage).substr(shift);
          Passed got;
          const std::size_t end = detail::FilterBoth(
              loop, window, letters,
              [&](std::size_t dot) { got.dots.push_back(dot); },
              [&](std::size_t key) { got.keys.push_back(key); });
          SCOPED_TRACE(::testing::Message()
                       << "set " << text << ", size " << size << ", shift "
                       << shift << ", avx2 " << detail::UseAvx2());
          if (window.size() < detail::kReach) {
            EXPECT_EQ(end, 0u);
            continue;
          }
          // Every position that fits was examined, none past the window.
          EXPECT_GE(end, window.size() - detail::kReach + 1);
          EXPECT_LE(end, window.size() - 3);
          const Passed want = Expected(window, letters, end);
          EXPECT_EQ(got.dots, want.dots);
          EXPECT_EQ(got.keys, want.keys);
        }
      }
    }
  });
}

}  // namespace
}  // namespace calvaro
