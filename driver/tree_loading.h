// Opening a tree file the way the query program needs it: whole tree in memory, file open for
// reading for the rest of the run.
#pragma once

#include <memory>
#include <string>

class CRTree;

namespace rknn {

// Throws rknn::InputError when the file cannot be opened or is damaged.
std::unique_ptr<CRTree> openLoadedTree(const std::string& fileName);

}  // namespace rknn
