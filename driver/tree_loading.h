// Opening a tree file the way the query program needs it: whole tree in memory, file open for
// reading for the rest of the run, and the data inside the unit square.
#pragma once

#include <memory>
#include <string>

class CRTree;
class CRectangle;

namespace rknn {

// The smallest rectangle around every data entry of a loaded tree (an empty rectangle for an
// empty tree).
CRectangle dataExtent(const CRTree& tree);

// Throws rknn::InputError naming `fileName` when the tree's data reaches outside [0, 1] x [0, 1].
void requireInsideUnitSquare(const CRTree& tree, const std::string& fileName);

// Throws rknn::InputError when the file cannot be opened, is damaged, or holds points outside
// the unit square.
std::unique_ptr<CRTree> openLoadedTree(const std::string& fileName);

}  // namespace rknn
