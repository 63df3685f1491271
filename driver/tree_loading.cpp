// Tree opening for the query program.
#include "driver/tree_loading.h"

#include <fstream>
#include <vector>

#include "common/errors.h"
#include "index/diskfile.h"
#include "index/rtree.h"

namespace rknn {

std::unique_ptr<CRTree> openLoadedTree(const std::string& fileName) {
  // Checked here so that a missing tree is a one-line message naming the file. A FIFO in the
  // tree's place would block the probe below forever, so it is refused first.
  refuseSpecialFile(fileName);
  if (!std::ifstream(fileName, std::ios::binary)) {
    throw InputError(fileName + ": cannot open tree file");
  }
  std::vector<char> name(fileName.begin(), fileName.end());
  name.push_back('\0');
  auto tree = std::make_unique<CRTree>(name.data());
  tree->m_file->open(false);
  tree->loadTree();
  return tree;
}

}  // namespace rknn
