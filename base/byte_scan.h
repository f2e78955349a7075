// Sixteen bytes at a time, for the hot loops over bytes: the search for the first byte of a
// kind (the serial library's line ends, the plain window's printable check, the settings item
// reader's stops), and the radar image's rows.
#ifndef NIMBATH_BASE_BYTE_SCAN_H_
#define NIMBATH_BASE_BYTE_SCAN_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace nimbath {

// Sixteen bytes compared at once: GCC's and Clang's vectors (SSE2 on x86-64, NEON on ARM).
using Bytes16 = std::uint8_t __attribute__((vector_size(16)));

// The index of the first byte of data[0, n) that is_hit accepts, or n. hits(Bytes16) marks the
// same bytes of sixteen at once (a lane of all ones for a hit, zero for the others); the last
// n % 16 bytes, and every byte on a big-endian machine, are asked one by one.
template <typename Hits, typename IsHit>
std::size_t FindFirstByte(const void* data, std::size_t n, Hits hits, IsHit is_hit) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 16 <= n; i += 16) {
      Bytes16 chunk;
      std::memcpy(&chunk, bytes + i, 16);
      const auto marked = hits(chunk);
      static_assert(sizeof marked == 16);
      std::uint64_t half[2];
      std::memcpy(half, &marked, 16);
      if (half[0] != 0) return i + static_cast<std::size_t>(std::countr_zero(half[0])) / 8;
      if (half[1] != 0) return i + 8 + static_cast<std::size_t>(std::countr_zero(half[1])) / 8;
    }
  }
  while (i < n && !is_hit(bytes[i])) ++i;
  return i;
}

}  // namespace nimbath

#endif  // NIMBATH_BASE_BYTE_SCAN_H_
