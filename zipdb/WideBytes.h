// The wide instructions the scans of zipdb/ use (AVX2, with BMI): whether
// this build has them, the attribute of the code that uses them, and the
// test of 32 bytes at a time against a byte set (zipdb/ScanContract.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "zipdb/Database.h"
#include "zipdb/ScanContract.h"
#include "zipdb/ZipRecord.h"

// PIRO_PORTABLE_SCAN (the CMake option of that name) leaves the block scan
// out, so that the portable scan can be measured on its own.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(PIRO_PORTABLE_SCAN)
#define PIRO_BLOCK_SCAN 1
#include <immintrin.h>
// The block scan and everything it inlines that uses the wide instructions.
#define PIRO_WIDE [[gnu::target("avx2,bmi,bmi2")]]
#else
#define PIRO_BLOCK_SCAN 0
#define PIRO_WIDE
#endif

#if PIRO_BLOCK_SCAN

namespace piro::block_detail {

PIRO_WIDE inline std::uint64_t Bits(__m256i low, __m256i high) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
         static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32;
}
PIRO_WIDE inline __m256i Load(const std::uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// 32 bytes made ready for tests against byte sets.
struct WideBytes {
  __m256i Bytes;
  __m256i Flipped;  // top bit flipped: the index into the table of the upper half
  __m256i HighBit;  // the bit of each byte's high nibble
};

PIRO_WIDE inline WideBytes ReadyBytes(const std::uint8_t* p) {
  const __m256i bytes = Load(p);
  const __m256i bitOfNibble =
      _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16,
                       32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  return {bytes, _mm256_xor_si256(bytes, _mm256_set1_epi8(static_cast<char>(0x80))),
          _mm256_shuffle_epi8(bitOfNibble,
                              _mm256_and_si256(_mm256_srli_epi16(bytes, 4), _mm256_set1_epi8(15)))};
}

// A byte set's tables, loaded once for a whole scan.
struct WideSet {
  __m256i Below;
  __m256i Above;

  PIRO_WIDE explicit WideSet(const ByteSet& set)
      : Below(_mm256_broadcastsi128_si256(
            _mm_load_si128(reinterpret_cast<const __m128i*>(set.LowNibbles[0])))),
        Above(_mm256_broadcastsi128_si256(
            _mm_load_si128(reinterpret_cast<const __m128i*>(set.LowNibbles[1])))) {}

  // All ones for each byte not in the set. A shuffle index with its top bit
  // set gives 0: each low-nibble table answers only for its own half.
  PIRO_WIDE __m256i Outside(const WideBytes& b) const {
    const __m256i low =
        _mm256_or_si256(_mm256_shuffle_epi8(Below, b.Bytes), _mm256_shuffle_epi8(Above, b.Flipped));
    return _mm256_cmpeq_epi8(_mm256_and_si256(low, b.HighBit), _mm256_setzero_si256());
  }
};

// Whether a byte of the name at `name`, `length` bytes long, is in `set`.
// The 32 bytes from `name` must be readable, as they are in a checked
// stream with its padding.
PIRO_WIDE inline bool NameHolds(const WideSet& set, const std::uint8_t* name, std::size_t length) {
  static_assert(NameCapacity < 32 && CheckedStreamPadding >= 32);
  const auto outside =
      static_cast<std::uint32_t>(_mm256_movemask_epi8(set.Outside(ReadyBytes(name))));
  return (~outside & ((1u << length) - 1)) != 0;
}

// a + b + carry, the carry out (0 or 1) left in `carry`.
inline std::uint64_t AddWithCarry(std::uint64_t a, std::uint64_t b, unsigned char& carry) {
  unsigned long long sum;
  carry = _addcarry_u64(carry, a, b, &sum);
  return sum;
}

}  // namespace piro::block_detail

#endif  // PIRO_BLOCK_SCAN
