// Byte coding of the tree file: 32-bit signed integers and IEEE 754 binary64 doubles, both stored
// little-endian whatever the host's byte order. Every value of a tree file goes through these
// functions; nothing is written or read by copying a struct.
//
// Layout of a tree file (B = block length; block i starts at byte i * B; unused bytes are zero):
//   block 0, header:  0 int32 B | 4 int32 node capacity | 8 double fill factor |
//                     16 double near-minimum-overlap factor | 24 double split factor |
//                     32 double reinsert factor
//   block 1 is the root, blocks 2, 3, ... the other nodes in breadth-first order.
//   index node:       0 int32 level (>= 1) | 4 int32 entry count | 8 int32 object count |
//                     12 double value sum | then per entry, 36 bytes from 20 + 36 i:
//                     int32 child block, double low x, low y, high x, high y
//   leaf node:        0 int32 level (0) | 4 int32 entry count | 8 double value sum |
//                     then per entry, 44 bytes from 16 + 44 i:
//                     int32 minus the object id, double value, low x, low y, high x, high y
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "common/check.h"

namespace rknn {

inline void EncodeFixed32(char* dst, int32_t value) {
  const auto u = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) {
    dst[i] = static_cast<char>((u >> (8 * i)) & 0xffu);
  }
}

inline int32_t DecodeFixed32(const char* src) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) {
    u |= static_cast<uint32_t>(static_cast<unsigned char>(src[i])) << (8 * i);
  }
  return static_cast<int32_t>(u);
}

inline void EncodeDouble(char* dst, double value) {
  const auto u = std::bit_cast<uint64_t>(value);
  for (int i = 0; i < 8; ++i) {
    dst[i] = static_cast<char>((u >> (8 * i)) & 0xffu);
  }
}

inline double DecodeDouble(const char* src) {
  uint64_t u = 0;
  for (int i = 0; i < 8; ++i) {
    u |= static_cast<uint64_t>(static_cast<unsigned char>(src[i])) << (8 * i);
  }
  return std::bit_cast<double>(u);
}

// Unsigned 64- and 32-bit values, little-endian, for the files kept beside the trees.
inline void EncodeFixed64(char* dst, uint64_t v) {
  EncodeFixed32(dst, static_cast<int32_t>(static_cast<uint32_t>(v & 0xffffffffu)));
  EncodeFixed32(dst + 4, static_cast<int32_t>(static_cast<uint32_t>(v >> 32)));
}

inline uint64_t DecodeFixed64(const char* src) {
  return static_cast<uint64_t>(static_cast<uint32_t>(DecodeFixed32(src))) |
         (static_cast<uint64_t>(static_cast<uint32_t>(DecodeFixed32(src + 4))) << 32);
}

inline uint32_t DecodeUnsigned32(const char* src) {
  return static_cast<uint32_t>(DecodeFixed32(src));
}

// FNV-1a over little-endian 64-bit words, a tail shorter than a word folded in byte by byte: the
// checksum of the payload of the files kept beside the trees.
inline uint64_t Checksum64(const char* data, std::size_t size) {
  uint64_t h = 0xcbf29ce484222325ull;
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    h ^= DecodeFixed64(data + i);
    h *= 0x100000001b3ull;
  }
  for (; i < size; ++i) {
    h ^= static_cast<unsigned char>(data[i]);
    h *= 0x100000001b3ull;
  }
  return h;
}

// Writes values one after another into a buffer of known size. Running past the end is a
// programming error (every layout is sized before it is written), hence a consistency check.
class ByteWriter {
 public:
  ByteWriter(char* data, std::size_t size) : m_data(data), m_size(size) {}

  void putFixed32(int32_t value) {
    RKNN_CHECK(m_size - m_pos >= 4 && m_pos <= m_size);
    EncodeFixed32(m_data + m_pos, value);
    m_pos += 4;
  }
  void putDouble(double value) {
    RKNN_CHECK(m_size - m_pos >= 8 && m_pos <= m_size);
    EncodeDouble(m_data + m_pos, value);
    m_pos += 8;
  }
  std::size_t position() const { return m_pos; }

 private:
  char* m_data;
  std::size_t m_size;
  std::size_t m_pos = 0;
};

// Reads values one after another from a buffer of known size. The tree loader checks every count
// against the block length before it reads, so a read past the end means the loader forgot a
// check: a consistency check, never an out-of-bounds read.
class ByteReader {
 public:
  ByteReader(const char* data, std::size_t size) : m_data(data), m_size(size) {}

  int32_t getFixed32() {
    RKNN_CHECK(m_pos <= m_size && m_size - m_pos >= 4);
    const int32_t value = DecodeFixed32(m_data + m_pos);
    m_pos += 4;
    return value;
  }
  double getDouble() {
    RKNN_CHECK(m_pos <= m_size && m_size - m_pos >= 8);
    const double value = DecodeDouble(m_data + m_pos);
    m_pos += 8;
    return value;
  }
  std::size_t position() const { return m_pos; }
  std::size_t remaining() const { return m_size - m_pos; }

 private:
  const char* m_data;
  std::size_t m_size;
  std::size_t m_pos = 0;
};

}  // namespace rknn
