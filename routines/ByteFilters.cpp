// SPDX-License-Identifier: MIT

#include "routines/ByteFilters.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "routines/TestKnobs.h"

namespace calvaro::detail {
namespace {

#if defined(__x86_64__)

// Appends the set bits of a 32-position mask as offsets.
inline std::size_t Emit(unsigned mask, std::size_t offset, std::uint16_t* out,
                        std::size_t count) {
  for (; mask != 0; mask &= mask - 1) {
    out[count++] = static_cast<std::uint16_t>(
        offset + static_cast<unsigned>(__builtin_ctz(mask)));
  }
  return count;
}

__attribute__((target("avx2"))) std::size_t DotsAvx2(const unsigned char* bytes,
                                                     std::size_t from,
                                                     std::size_t to,
                                                     const LetterSet&,
                                                     std::uint16_t* out) {
  const __m256i dot = _mm256_set1_epi8('.');
  const __m256i lower = _mm256_set1_epi8(0x20);
  const __m256i d = _mm256_set1_epi8('d');
  const __m256i o = _mm256_set1_epi8('o');
  std::size_t count = 0;
  for (std::size_t pos = from; pos < to; pos += 32) {
    const unsigned char* at = bytes + pos;
    __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    if (_mm256_testz_si256(here, here)) continue;  // zeros: no dot
    __m256i next = _mm256_or_si256(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1)), lower);
    __m256i hits =
        _mm256_and_si256(_mm256_cmpeq_epi8(here, dot),
                         _mm256_or_si256(_mm256_cmpeq_epi8(next, d),
                                         _mm256_cmpeq_epi8(next, o)));
    auto mask = static_cast<unsigned>(_mm256_movemask_epi8(hits));
    if (mask != 0) count = Emit(mask, pos - from, out, count);
  }
  return count;
}

std::size_t DotsSse2(const unsigned char* bytes, std::size_t from,
                     std::size_t to, const LetterSet&, std::uint16_t* out) {
  const __m128i dot = _mm_set1_epi8('.');
  const __m128i lower = _mm_set1_epi8(0x20);
  const __m128i d = _mm_set1_epi8('d');
  const __m128i o = _mm_set1_epi8('o');
  auto half = [&](const unsigned char* at) {
    __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    __m128i next = _mm_or_si128(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1)), lower);
    __m128i hits = _mm_and_si128(
        _mm_cmpeq_epi8(here, dot),
        _mm_or_si128(_mm_cmpeq_epi8(next, d), _mm_cmpeq_epi8(next, o)));
    return static_cast<unsigned>(_mm_movemask_epi8(hits));
  };
  std::size_t count = 0;
  for (std::size_t pos = from; pos < to; pos += 32) {
    unsigned mask = half(bytes + pos) | half(bytes + pos + 16) << 16;
    if (mask != 0) count = Emit(mask, pos - from, out, count);
  }
  return count;
}

// Wide keys: the NUL test ORs the bytes one and three after a position and
// compares once; the letter test is one comparison for a single letter, else
// two nibble lookups whose results share a bit exactly at the set's letters.
// The AVX2 loops pass over groups of zeros at once: files hold long runs.
__attribute__((target("avx2"))) std::size_t WideOneAvx2(
    const unsigned char* bytes, std::size_t from, std::size_t to,
    const LetterSet& letters, std::uint16_t* out) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i letter = _mm256_set1_epi8(static_cast<char>(letters.letter(0)));
  std::size_t count = 0;
  for (std::size_t pos = from; pos < to; pos += 32) {
    const unsigned char* at = bytes + pos;
    __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    if (_mm256_testz_si256(here, here)) continue;  // zeros: no letter
    __m256i nuls = _mm256_cmpeq_epi8(
        _mm256_or_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1)),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 3))),
        zero);
    __m256i hits = _mm256_and_si256(nuls, _mm256_cmpeq_epi8(here, letter));
    auto mask = static_cast<unsigned>(_mm256_movemask_epi8(hits));
    if (mask != 0) count = Emit(mask, pos - from, out, count);
  }
  return count;
}

__attribute__((target("avx2"))) std::size_t WideManyAvx2(
    const unsigned char* bytes, std::size_t from, std::size_t to,
    const LetterSet& letters, std::uint16_t* out) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i low = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(letters.low().data())));
  const __m256i high = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(letters.high().data())));
  std::size_t count = 0;
  for (std::size_t pos = from; pos < to; pos += 32) {
    const unsigned char* at = bytes + pos;
    __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    if (_mm256_testz_si256(here, here)) continue;  // zeros: no letter
    __m256i nuls = _mm256_cmpeq_epi8(
        _mm256_or_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1)),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 3))),
        zero);
    __m256i shared = _mm256_and_si256(
        _mm256_shuffle_epi8(low, _mm256_and_si256(here, nibble)),
        _mm256_shuffle_epi8(
            high, _mm256_and_si256(_mm256_srli_epi16(here, 4), nibble)));
    __m256i hits = _mm256_andnot_si256(_mm256_cmpeq_epi8(shared, zero), nuls);
    auto mask = static_cast<unsigned>(_mm256_movemask_epi8(hits));
    if (mask != 0) count = Emit(mask, pos - from, out, count);
  }
  return count;
}

std::size_t WideSse2(const unsigned char* bytes, std::size_t from,
                     std::size_t to, const LetterSet& letters,
                     std::uint16_t* out) {
  const __m128i zero = _mm_setzero_si128();
  __m128i wanted[8];
  for (std::size_t i = 0; i < 8; ++i) {
    // Places beyond the set repeat its first letter.
    wanted[i] = _mm_set1_epi8(
        static_cast<char>(letters.letter(i < letters.size() ? i : 0)));
  }
  const std::size_t kinds = letters.size();
  auto half = [&](const unsigned char* at) {
    __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    __m128i nuls = _mm_cmpeq_epi8(
        _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1)),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 3))),
        zero);
    __m128i letter = _mm_cmpeq_epi8(here, wanted[0]);
    for (std::size_t i = 1; i < kinds; ++i) {
      letter = _mm_or_si128(letter, _mm_cmpeq_epi8(here, wanted[i]));
    }
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(nuls, letter)));
  };
  std::size_t count = 0;
  for (std::size_t pos = from; pos < to; pos += 32) {
    unsigned mask = half(bytes + pos) | half(bytes + pos + 16) << 16;
    if (mask != 0) count = Emit(mask, pos - from, out, count);
  }
  return count;
}

// Both filters with one lookup per byte, 64 bytes a step, for a set whose
// letters and the dot differ in their low nibbles (the version keys' first
// letters do): the table holds, at each low nibble, the one byte of the set
// with it, so a byte is in the set exactly where it equals its lookup. The
// few steps with a dot or a key start take the exact split into the two.
__attribute__((target("avx2"), always_inline)) inline __m256i DualHits(
    const unsigned char* at, __m256i table, __m256i extensions) {
  const __m256i dot = _mm256_set1_epi8('.');
  const __m256i lower = _mm256_set1_epi8(0x20);
  __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
  __m256i third = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 3));
  __m256i inSet = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, here), here);
  __m256i nuls =
      _mm256_cmpeq_epi8(_mm256_or_si256(next, third), _mm256_setzero_si256());
  // OR-ing 0x20 takes 'D' and 'O' to 'd' and 'o' and no other byte there.
  __m256i folded = _mm256_or_si256(next, lower);
  __m256i extension =
      _mm256_cmpeq_epi8(_mm256_shuffle_epi8(extensions, folded), folded);
  // A dot needs its extension letter, a letter its two NULs.
  __m256i follows =
      _mm256_blendv_epi8(nuls, extension, _mm256_cmpeq_epi8(here, dot));
  return _mm256_and_si256(inSet, follows);
}

__attribute__((target("avx2"))) inline void EmitDual(
    const unsigned char* at, __m256i hits, std::size_t offset,
    std::uint16_t* dots, std::size_t& dotCount, std::uint16_t* keys,
    std::size_t& keyCount) {
  __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  auto isDot = static_cast<unsigned>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(here, _mm256_set1_epi8('.'))));
  auto mask = static_cast<unsigned>(_mm256_movemask_epi8(hits));
  if ((mask & isDot) != 0) {
    dotCount = Emit(mask & isDot, offset, dots, dotCount);
  }
  if ((mask & ~isDot) != 0) {
    keyCount = Emit(mask & ~isDot, offset, keys, keyCount);
  }
}

// Whether the bytes from begin to end (a multiple of 32 apart) are all zero:
// files hold long runs of zeros, where nothing passes. The test stops at the
// first byte that is not, so elsewhere it costs one load.
__attribute__((target("avx2"))) bool AllZero(const unsigned char* begin,
                                             const unsigned char* end) {
  for (; begin < end; begin += 32) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(begin));
    if (!_mm256_testz_si256(v, v)) return false;
  }
  return true;
}

__attribute__((target("avx2"))) std::size_t DualNibbleAvx2(
    const unsigned char* bytes, std::size_t from, std::size_t to,
    const LetterSet& letters, std::uint16_t* dots, std::uint16_t* keys,
    std::size_t* keyCount) {
  const __m256i table = _mm256_broadcastsi128_si256(_mm_loadu_si128(
      reinterpret_cast<const __m128i*>(letters.byLowNibble().data())));
  // 'd' and 'o' at their low nibbles, as the table above.
  const __m256i extensions = _mm256_setr_epi8(
      -128, -127, -126, -125, 'd', -123, -122, -121, -120, -119, -118, -117,
      -116, -115, -114, 'o', -128, -127, -126, -125, 'd', -123, -122, -121,
      -120, -119, -118, -117, -116, -115, -114, 'o');
  *keyCount = 0;
  if (AllZero(bytes + from, bytes + from + (to - from + 31) / 32 * 32)) {
    return 0;
  }
  std::size_t dotCount = 0;
  std::size_t found = 0;
  std::size_t pos = from;
  // 128 bytes a step where they fit, for one test and one branch per step,
  // then 64.
  for (; pos + 96 < to; pos += 128) {
    const unsigned char* at = bytes + pos;
    __m256i h0 = DualHits(at, table, extensions);
    __m256i h1 = DualHits(at + 32, table, extensions);
    __m256i h2 = DualHits(at + 64, table, extensions);
    __m256i h3 = DualHits(at + 96, table, extensions);
    __m256i any =
        _mm256_or_si256(_mm256_or_si256(h0, h1), _mm256_or_si256(h2, h3));
    if (_mm256_testz_si256(any, any)) continue;
    const std::size_t offset = pos - from;
    EmitDual(at, h0, offset, dots, dotCount, keys, found);
    EmitDual(at + 32, h1, offset + 32, dots, dotCount, keys, found);
    EmitDual(at + 64, h2, offset + 64, dots, dotCount, keys, found);
    EmitDual(at + 96, h3, offset + 96, dots, dotCount, keys, found);
  }
  for (; pos + 32 < to; pos += 64) {
    const unsigned char* at = bytes + pos;
    __m256i low = DualHits(at, table, extensions);
    __m256i high = DualHits(at + 32, table, extensions);
    __m256i both = _mm256_or_si256(low, high);
    if (_mm256_testz_si256(both, both)) continue;
    EmitDual(at, low, pos - from, dots, dotCount, keys, found);
    EmitDual(at + 32, high, pos - from + 32, dots, dotCount, keys, found);
  }
  if (pos < to) {
    EmitDual(bytes + pos, DualHits(bytes + pos, table, extensions), pos - from,
             dots, dotCount, keys, found);
  }
  *keyCount = found;
  return dotCount;
}

std::size_t DualSse2(const unsigned char* bytes, std::size_t from,
                     std::size_t to, const LetterSet& letters,
                     std::uint16_t* dots, std::uint16_t* keys,
                     std::size_t* keyCount) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i dot = _mm_set1_epi8('.');
  const __m128i lower = _mm_set1_epi8(0x20);
  const __m128i d = _mm_set1_epi8('d');
  const __m128i o = _mm_set1_epi8('o');
  __m128i wanted[8];
  for (std::size_t i = 0; i < 8; ++i) {
    // Places beyond the set repeat its first letter.
    wanted[i] = _mm_set1_epi8(
        static_cast<char>(letters.letter(i < letters.size() ? i : 0)));
  }
  const std::size_t kinds = letters.size();
  unsigned keyHalf = 0;
  auto half = [&](const unsigned char* at) {
    __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
    __m128i folded = _mm_or_si128(next, lower);
    __m128i dotHits = _mm_and_si128(
        _mm_cmpeq_epi8(here, dot),
        _mm_or_si128(_mm_cmpeq_epi8(folded, d), _mm_cmpeq_epi8(folded, o)));
    __m128i nuls = _mm_cmpeq_epi8(
        _mm_or_si128(next,
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 3))),
        zero);
    __m128i letter = _mm_cmpeq_epi8(here, wanted[0]);
    for (std::size_t i = 1; i < kinds; ++i) {
      letter = _mm_or_si128(letter, _mm_cmpeq_epi8(here, wanted[i]));
    }
    keyHalf =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(nuls, letter)));
    return static_cast<unsigned>(_mm_movemask_epi8(dotHits));
  };
  std::size_t dotCount = 0;
  std::size_t found = 0;
  for (std::size_t pos = from; pos < to; pos += 32) {
    unsigned dotMask = half(bytes + pos);
    unsigned keyMask = keyHalf;
    dotMask |= half(bytes + pos + 16) << 16;
    keyMask |= keyHalf << 16;
    if (dotMask != 0) dotCount = Emit(dotMask, pos - from, dots, dotCount);
    if (keyMask != 0) found = Emit(keyMask, pos - from, keys, found);
  }
  *keyCount = found;
  return dotCount;
}

#endif  // __x86_64__

}  // namespace

void LetterSet::Add(unsigned char letter) {
  for (std::size_t i = 0; i < count_; ++i) {
    if (letters_[i] == letter) return;
  }
  auto bit = static_cast<unsigned char>(1u << count_);
  letters_[count_++] = letter;
  low_[letter & 0x0F] |= bit;
  high_[letter >> 4] |= bit;
  if (count_ == 1) {
    // Places no byte can match: a byte with that low nibble and bit 7 looks
    // up 0, any other differs in bit 7.
    for (std::size_t n = 0; n < 16; ++n) {
      byLowNibble_[n] = static_cast<unsigned char>(n | 0x80);
    }
    byLowNibble_['.' & 0x0F] = '.';
  }
  const std::size_t place = letter & 0x0F;
  dotApart_ = dotApart_ && letter < 0x80 && byLowNibble_[place] >= 0x80;
  byLowNibble_[place] = letter;
}

bool& UseAvx2() {
#if defined(__x86_64__)
  static bool use = __builtin_cpu_supports("avx2");
#else
  static bool use = false;
#endif
  return use;
}

FilterLoop DotsLoop() {
#if defined(__x86_64__)
  return UseAvx2() ? &DotsAvx2 : &DotsSse2;
#else
  return nullptr;
#endif
}

FilterLoop WideLettersLoop(const LetterSet& letters) {
#if defined(__x86_64__)
  if (!UseAvx2()) return &WideSse2;
  return letters.size() == 1 ? &WideOneAvx2 : &WideManyAvx2;
#else
  (void)letters;
  return nullptr;
#endif
}

}  // namespace calvaro::detail

namespace calvaro::detail {

DualLoop DotsAndWideLettersLoop(const LetterSet& letters) {
#if defined(__x86_64__)
  if (UseAvx2() && letters.dotApart()) return &DualNibbleAvx2;
  return &DualSse2;
#else
  (void)letters;
  return nullptr;
#endif
}

}  // namespace calvaro::detail
