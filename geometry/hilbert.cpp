// Hilbert index by bit transposition, Gray coding and a rotation/flip walk over the levels.
#include "geometry/hilbert.h"

#include <bit>
#include <cstdint>

namespace {

// A shift by 64 or more is undefined in C++, so a full word gets its mask without shifting; below
// that, lowMask(3) is 7.
std::uint64_t lowMask(unsigned bits) {
  return bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
}

}  // namespace

// With nDims 2, nBits 2 and packed 0011, coordinate 0 is 3 and coordinate 1 is 0; bits 0 and 2 get
// set, giving 0101.
std::uint64_t bitTranspose(unsigned nDims, unsigned nBits, std::uint64_t packed) {
  const std::uint64_t coordMask = lowMask(nBits);
  std::uint64_t t = 0;
  for (unsigned d = 0; d < nDims; ++d) {
    const std::uint64_t c = (packed >> (d * nBits)) & coordMask;
    for (unsigned j = 0; j < nBits; ++j) {
      t |= ((c >> j) & 1) << (j * nDims + d);
    }
  }
  return t;
}

std::uint64_t hilbert_c2i(unsigned nDims, unsigned nBits, const std::uint64_t* coord) {
  if (nDims <= 1) return coord[0];
  const unsigned n = nDims;
  const unsigned nbits = n * nBits;

  // Unmasked packing: the spill of a coordinate that reaches 2^nBits is part of the key.
  std::uint64_t packed = 0;
  // The highest dimension goes in first, so coordinate 0 ends up in the lowest bits, where
  // bitTranspose looks for it.
  for (unsigned d = n; d-- > 0;) packed = (packed << nBits) | coord[d];

  std::uint64_t index = bitTranspose(n, nBits, packed);
  if (nBits > 1) {
    const std::uint64_t ndOnes = lowMask(n);
    std::uint64_t t = index ^ (index >> n);  // Gray step
    unsigned rotation = 0;
    std::uint64_t flip = 0;
    index = 0;
    // Runs from the coarsest level to the finest, because each level's flip and rotation come from
    // the levels above it.
    for (unsigned j = nBits; j-- > 0;) {
      const std::uint64_t v = flip ^ ((t >> (j * n)) & ndOnes);
      const std::uint64_t h = ((v >> rotation) | (v << (n - rotation))) & ndOnes;
      index = (index << n) | h;
      flip = std::uint64_t{1} << rotation;
      const std::uint64_t low = h & (~h + 1) & (ndOnes >> 1);
      // The step is at most n and rotation starts below n, so a single subtraction brings it back
      // into range.
      rotation += (low != 0 ? static_cast<unsigned>(std::countr_zero(low)) + 1 : 0) + 1;
      if (rotation >= n) rotation -= n;
    }
    // The division leaves a one at every nth bit: for n 2 and nBits 3, 63 / 3 is 010101, and the
    // shifted mask is 001010.
    const std::uint64_t everyNth = lowMask(nbits) / ndOnes;
    index ^= everyNth >> 1;
  }
  // Undoes the Gray code by folding each bit into all lower ones with doubling shifts: 1000
  // becomes 1100, then 1111.
  for (unsigned s = 1; s < nbits; s *= 2) index ^= index >> s;
  return index;
}
