// Small trees put together by hand, node by node, so that a test knows every node, its number
// and its rectangle, and can derive node-read counts on paper. Shared by the range-count and
// SIX tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "geometry/point.h"
#include "geometry/rectangle.h"
#include "index/node.h"
#include "index/rtree.h"
#include "run/experiment.h"
#include "run/query_record.h"
#include "tests/support/point_records.h"

namespace rknn::testing {

using Leaf = std::vector<PointRecord>;

// An index root over one leaf per group. The numbers are those of a loaded tree: the root 0, the
// leaves 2, 3, ... in entry order (breadth-first blocks). Nothing is written to disk.
inline std::unique_ptr<CRTree> twoLevelTree(const std::vector<Leaf>& leaves) {
  auto tree = std::make_unique<CRTree>(std::string("hand-made-tree-never-saved"), 1024, 0.5, 32,
                                       0.4, 0.3);
  auto root = std::make_unique<CIndexNode>(1, tree.get());
  long id = 2;
  for (const Leaf& group : leaves) {
    auto leaf = std::make_unique<CLeafNode>(tree.get());
    leaf->m_id = id++;
    for (const PointRecord& p : group) {
      double point[2] = {p.x, p.y};
      leaf->insertEntry(std::make_unique<CEntry>(-p.id, new CRectangle(point), 1, 1.0));
    }
    root->insertEntry(std::move(leaf));
  }
  tree->m_root = std::move(root);
  return tree;
}

// The run state of a program run over hand-made trees: Ftree and Utree, facilityTable, and one
// record per query location. Counters, buffer and switches start from resetRunState().
inline void setUpHandMadeRun(const std::vector<Leaf>& facilityLeaves,
                             const std::vector<Leaf>& userLeaves,
                             const std::vector<CPoint>& queries) {
  resetRunState();
  ex().Ftree = twoLevelTree(facilityLeaves);
  ex().Utree = twoLevelTree(userLeaves);
  int largest = 0;
  for (const Leaf& leaf : facilityLeaves) {
    for (const PointRecord& p : leaf) largest = p.id > largest ? p.id : largest;
  }
  ex().max_Facilities = largest;
  ex().facilityTable.reset(largest);
  for (const Leaf& leaf : facilityLeaves) {
    for (const PointRecord& p : leaf) ex().facilityTable.set(p.id, CPoint(p.x, p.y));
  }
  ex().numQ = static_cast<int>(queries.size());
  ex().queryTable.resize(queries.size() + 1);
  for (size_t q = 1; q <= queries.size(); ++q) {
    ex().queryTable[q] = std::make_unique<queryInfo>();
    ex().queryTable[q]->loc = std::make_unique<CPoint>(queries[q - 1]);
  }
}

}  // namespace rknn::testing
