// Sort-tile-recursive packing, written straight into the tree file's layout (index/node.cpp's
// toBytes, index/rtree.cpp's saveTree): the tree is never built as node objects, so a packed tree
// costs its points and a few bytes per node, not the tens of bytes per entry a tree in memory has.
#include "index/pack.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

#include "common/check.h"
#include "common/errors.h"
#include "index/atomic_file.h"
#include "index/coding.h"
#include "index/diskfile.h"
#include "index/rtree.h"

namespace rknn {

namespace {

struct Box {
  double lx, ly, hx, hy;
};

// A node of the packed tree: its rectangle, its entries (points of the sorted array for a leaf,
// nodes of the level below for an index node: [first, first + count)) and its aggregates.
struct PackedNode {
  Box box;
  std::size_t first;
  long count;
  long objects;
  double value;
};

// The number of slices for `entries` entries in nodes of `capacity`: ceil(sqrt(nodes needed)).
std::size_t sliceCount(std::size_t entries, std::size_t capacity) {
  const std::size_t nodes = (entries + capacity - 1) / capacity;
  auto s = static_cast<std::size_t>(std::sqrt(static_cast<double>(nodes)));
  while (s * s < nodes) ++s;
  while (s > 1 && (s - 1) * (s - 1) >= nodes) --s;
  return std::max<std::size_t>(1, s);
}

// Sorts items by lessX, cuts them into slices, sorts each slice by lessY and calls
// node(first, count) for each run of up to `capacity` items of a slice, in order.
template <class T, class LessX, class LessY, class Node>
void tile(std::vector<T>& items, std::size_t capacity, LessX lessX, LessY lessY, Node node) {
  const std::size_t n = items.size();
  const std::size_t perSlice = sliceCount(n, capacity) * capacity;
  std::sort(items.begin(), items.end(), lessX);
  for (std::size_t begin = 0; begin < n; begin += perSlice) {
    const std::size_t end = std::min(n, begin + perSlice);
    std::sort(items.begin() + static_cast<std::ptrdiff_t>(begin),
              items.begin() + static_cast<std::ptrdiff_t>(end), lessY);
    for (std::size_t first = begin; first < end; first += capacity) {
      node(first, std::min(capacity, end - first));
    }
  }
}

Box combine(const Box& a, const Box& b) {
  return {std::min(a.lx, b.lx), std::min(a.ly, b.ly), std::max(a.hx, b.hx), std::max(a.hy, b.hy)};
}

// The leaves over the points (reordered into leaf order).
std::vector<PackedNode> packLeaves(std::vector<PackPoint>& points, std::size_t capacity) {
  std::vector<PackedNode> leaves;
  leaves.reserve((points.size() + capacity - 1) / capacity);
  auto byX = [](const PackPoint& a, const PackPoint& b) {
    if (a.x != b.x) return a.x < b.x;
    if (a.y != b.y) return a.y < b.y;
    return a.id < b.id;
  };
  auto byY = [](const PackPoint& a, const PackPoint& b) {
    if (a.y != b.y) return a.y < b.y;
    if (a.x != b.x) return a.x < b.x;
    return a.id < b.id;
  };
  tile(points, capacity, byX, byY, [&](std::size_t first, std::size_t count) {
    Box box{points[first].x, points[first].y, points[first].x, points[first].y};
    double value = 0;
    for (std::size_t i = first; i < first + count; ++i) {
      box = combine(box, {points[i].x, points[i].y, points[i].x, points[i].y});
      value += 1.0;  // every point's value, as the builder inserts it
    }
    leaves.push_back({box, first, static_cast<long>(count), static_cast<long>(count), value});
  });
  return leaves;
}

// The parents of `below`, which is reordered so that each parent's children are consecutive.
std::vector<PackedNode> packParents(std::vector<PackedNode>& below, std::size_t capacity) {
  std::vector<std::size_t> order(below.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // By the centres (doubled: the sum of the sides orders them as the centre does).
  auto cx = [&](std::size_t i) { return below[i].box.lx + below[i].box.hx; };
  auto cy = [&](std::size_t i) { return below[i].box.ly + below[i].box.hy; };
  auto byX = [&](std::size_t a, std::size_t b) {
    if (cx(a) != cx(b)) return cx(a) < cx(b);
    if (cy(a) != cy(b)) return cy(a) < cy(b);
    return a < b;
  };
  auto byY = [&](std::size_t a, std::size_t b) {
    if (cy(a) != cy(b)) return cy(a) < cy(b);
    if (cx(a) != cx(b)) return cx(a) < cx(b);
    return a < b;
  };
  std::vector<PackedNode> parents;
  parents.reserve((below.size() + capacity - 1) / capacity);
  tile(order, capacity, byX, byY, [&](std::size_t first, std::size_t count) {
    Box box = below[order[first]].box;
    long objects = 0;
    double value = 0;
    for (std::size_t i = first; i < first + count; ++i) {
      const PackedNode& child = below[order[i]];
      box = combine(box, child.box);
      objects += child.objects;
      value += child.value;
    }
    parents.push_back({box, first, static_cast<long>(count), objects, value});
  });
  std::vector<PackedNode> reordered;
  reordered.reserve(below.size());
  for (std::size_t i : order) reordered.push_back(below[i]);
  below.swap(reordered);
  return parents;
}

// The blocks after the header go out in large writes, not one write per block.
class BlockWriter {
 public:
  BlockWriter(CDiskFile& out, long blockLength)
      : m_out(out), m_blockLength(static_cast<std::size_t>(blockLength)) {
    m_blocksPerWrite = std::max<std::size_t>(1, (std::size_t{1} << 20) / m_blockLength);
    m_buffer.reserve(m_blocksPerWrite * m_blockLength);
  }
  // A zeroed block at the end of the buffer to fill.
  char* next() {
    if (m_buffer.size() == m_blocksPerWrite * m_blockLength) flush();
    m_buffer.resize(m_buffer.size() + m_blockLength, 0);
    return m_buffer.data() + m_buffer.size() - m_blockLength;
  }
  void flush() {
    if (m_buffer.empty()) return;
    errno = 0;
    m_out.m_dataFile.write(m_buffer.data(), static_cast<std::streamsize>(m_buffer.size()));
    if (!m_out.m_dataFile) {
      const int reason = errno;
      throw InputError(m_out.getFileName() + ": cannot write the tree file" +
                       (reason != 0 ? std::string(": ") + std::strerror(reason) : ""));
    }
    m_buffer.clear();
  }

 private:
  CDiskFile& m_out;
  std::size_t m_blockLength;
  std::size_t m_blocksPerWrite;
  std::vector<char> m_buffer;
};

}  // namespace

void writePackedTree(const std::string& fileName, long blockLength,
                     std::vector<PackPoint>& points) {
  // The header an inserted tree of this block length has (its block length and capacity, and
  // the builder's tuning values, which a packed tree records though it did not use them).
  CRTree shape(fileName, blockLength, kBuilderFillFactor, kBuilderNearMinimumOverlapFactor,
               kBuilderSplitFactor, kBuilderReinsertFactor);
  const auto capacity = static_cast<std::size_t>(shape.getNodeCapacity());
  const long length = shape.getBlockLength();
  RKNN_CHECK(points.size() <= static_cast<std::size_t>(INT32_MAX));

  // Levels from the leaves up; the last holds the root alone. No points: one empty leaf.
  std::vector<std::vector<PackedNode>> levels;
  levels.push_back(packLeaves(points, capacity));
  if (levels[0].empty()) levels[0].push_back({{0, 0, 0, 0}, 0, 0, 0, 0.0});
  while (levels.back().size() > 1) {
    std::vector<PackedNode> parents = packParents(levels.back(), capacity);
    levels.push_back(std::move(parents));
  }
  // Breadth-first block numbers: the root is block 1, each level follows the one above, and a
  // node's children, consecutive in their level, take consecutive blocks.
  std::vector<std::size_t> firstBlock(levels.size());
  std::size_t next = 1;
  for (std::size_t l = levels.size(); l-- > 0;) {
    firstBlock[l] = next;
    next += levels[l].size();
  }
  RKNN_CHECK(next - 1 <= static_cast<std::size_t>(INT32_MAX));

  AtomicFile target(fileName);
  try {
    CDiskFile out(target.tempPath(), length);
    out.open(true);
    shape.writeHeader(out);
    BlockWriter blocks(out, length);
    for (std::size_t l = levels.size(); l-- > 0;) {
      for (const PackedNode& node : levels[l]) {
        ByteWriter w(blocks.next(), static_cast<std::size_t>(length));
        w.putFixed32(static_cast<int32_t>(l));
        w.putFixed32(static_cast<int32_t>(node.count));
        if (l == 0) {
          w.putDouble(node.value);
          for (std::size_t i = node.first; i < node.first + static_cast<std::size_t>(node.count);
               ++i) {
            const PackPoint& p = points[i];
            w.putFixed32(-p.id);
            w.putDouble(1.0);
            w.putDouble(p.x);
            w.putDouble(p.y);
            w.putDouble(p.x);
            w.putDouble(p.y);
          }
        } else {
          RKNN_CHECK(node.objects <= INT32_MAX);
          w.putFixed32(static_cast<int32_t>(node.objects));
          w.putDouble(node.value);
          const std::vector<PackedNode>& below = levels[l - 1];
          for (std::size_t c = node.first; c < node.first + static_cast<std::size_t>(node.count);
               ++c) {
            w.putFixed32(static_cast<int32_t>(firstBlock[l - 1] + c));
            w.putDouble(below[c].box.lx);
            w.putDouble(below[c].box.ly);
            w.putDouble(below[c].box.hx);
            w.putDouble(below[c].box.hy);
          }
        }
      }
    }
    blocks.flush();
    out.closeWritten(target.tempPath());
  } catch (const InputError& e) {
    // The user knows the tree by its final name, not by the temporary one the message names.
    std::string message = e.what();
    if (message.rfind(target.tempPath(), 0) == 0) {
      message = fileName + message.substr(target.tempPath().size());
    }
    throw InputError(message);
  }
  target.commit();
}

}  // namespace rknn
