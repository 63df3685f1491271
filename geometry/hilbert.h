// The Hilbert index of a point given by integer grid coordinates, used to order influence objects
// along a Hilbert curve. Arithmetic is on unsigned 64-bit words; nDims * nBits <= 64.
#pragma once

#include <cstdint>

// Transposes the packed coordinates: bit j of coordinate d (bits d*nBits ... of `packed`) goes
// to bit j*nDims + d of the result, so each level's nDims bits form one group.
std::uint64_t bitTranspose(unsigned nDims, unsigned nBits, std::uint64_t packed);

// Hilbert index of coord[0..nDims-1], each meant to be below 2^nBits. The packing is not masked:
// a coordinate equal to 2^nBits spills into the next coordinate's lowest bit.
std::uint64_t hilbert_c2i(unsigned nDims, unsigned nBits, const std::uint64_t* coord);
