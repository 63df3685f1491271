// A packed tree: every point placed at once by sort-tile-recursive packing instead of inserted one
// at a time, written in the very file format of an inserted tree (header, then one node per block
// in breadth-first order). For data too large to insert in reasonable time; its nodes are not an
// inserted tree's, so neither are its node reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rknn {

struct PackPoint {
  double x, y;
  int32_t id;  // the object id, 1 or greater
};

// Sort-tile-recursive, level by level: the entries of a level (points, then the nodes just made)
// sorted by x (then y, then id, or the node's place, so that the result never depends on the
// input's order beyond the ties it cannot tell apart) into ceil(sqrt(P)) vertical slices of
// ceil(sqrt(P)) nodes' worth each (P = the nodes the level needs at full capacity), each slice
// sorted by y (then x) and cut into full nodes; the last node of a slice takes what is left.
// Writes the tree of `points` (reordered on the way) to fileName through a temporary file
// renamed into place, with the header an inserted tree of that block length has (block length 0:
// the smallest block, as for insertion). Throws rknn::InputError naming the file when it cannot
// write it.
void writePackedTree(const std::string& fileName, long blockLength, std::vector<PackPoint>& points);

}  // namespace rknn
