// R*-tree insertion: choosing the subtree (least enlargement above level 1, near-minimum overlap
// among the children of a level-1 node), forced reinsertion on the first overflow of a level
// during one insertion, and the margin-driven split, with the tree's tie-breaks. Rectangles and
// aggregate counts of every node on the insertion path are exact when an insertion returns.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "common/check.h"
#include "geometry/rectangle.h"
#include "index/node.h"
#include "index/rtree.h"

long CNode::CSplitEntry::m_sortDim = 0;

namespace {

int compareValues(double a, double b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace

int CNode::CReinsertEntry::compare(const CReinsertEntry& a, const CReinsertEntry& b) {
  return compareValues(a.m_distance, b.m_distance);
}

int CNode::CSplitEntry::compareLow(const CSplitEntry& a, const CSplitEntry& b) {
  return compareValues(a.m_mbr->getLow(m_sortDim), b.m_mbr->getLow(m_sortDim));
}

int CNode::CSplitEntry::compareHigh(const CSplitEntry& a, const CSplitEntry& b) {
  return compareValues(a.m_mbr->getHigh(m_sortDim), b.m_mbr->getHigh(m_sortDim));
}

int CIndexNode::COverlapEntry::compare(const COverlapEntry& a, const COverlapEntry& b) {
  return compareValues(a.m_enlargement, b.m_enlargement);
}

// ---- Top-level entry points ------------------------------------------------------------------

void CRTree::insertData(long id, double* point, double value) {
  insertData(id, new CRectangle(point), value);
}

void CRTree::insertData(long id, double* low, double* high, double value) {
  insertData(id, new CRectangle(low, high), value);
}

void CRTree::insertData(long id, CRectangle* mbr, double value) {
  RKNN_CHECK(m_root != nullptr);
  auto entry = std::make_unique<CEntry>(-id, mbr, 1, value);
  ReinsertFlags flags(m_root->m_level);
  CStack<CNode*> path;
  CNode* leaf = m_root->chooseSubtree(entry->m_mbr, 0, path);
  leaf->insertData(std::move(entry), path, flags);
}

void CRTree::insertData(std::unique_ptr<CEntry> entry, long level, ReinsertFlags& flags) {
  CStack<CNode*> path;
  CNode* node = m_root->chooseSubtree(entry->m_mbr, level, path);
  node->insertData(std::move(entry), path, flags);
}

void CRTree::growRoot(std::unique_ptr<CNode> sibling) {
  auto root = std::make_unique<CIndexNode>(m_root->m_level + 1, this);
  root->insertEntry(std::move(m_root));
  root->insertEntry(std::move(sibling));
  m_root = std::move(root);
}

// ---- Choosing the subtree --------------------------------------------------------------------

CNode* CIndexNode::chooseSubtree(CRectangle* r, long level, CStack<CNode*>& path) {
  RKNN_CHECK(level <= m_level);
  CIndexNode* node = this;
  while (true) {
    if (node->m_level == level) {
      return node;
    }
    path.push(node);
    if (node->m_level == 1) {
      return node->findLeastOverlap(r);
    }
    node = static_cast<CIndexNode*>(node->findLeastEnlargement(r));
  }
}

CNode* CIndexNode::findLeastEnlargement(CRectangle* r) {
  CRectangle grown;
  long best = -1;
  double bestEnlargement = 0.0;
  double bestArea = 0.0;
  for (long i = 0; i < m_numEntries; ++i) {
    const CRectangle* mbr = getEntry(i)->m_mbr;
    grown.combine(mbr, r);
    const double area = mbr->getArea();
    const double enlargement = grown.getArea() - area;
    if (best < 0 || enlargement < bestEnlargement ||
        (enlargement == bestEnlargement && area < bestArea)) {
      best = i;
      bestEnlargement = enlargement;
      bestArea = area;
    }
  }
  return getChild(best);
}

CNode* CIndexNode::findLeastOverlap(CRectangle* r) {
  const long n = m_numEntries;
  // The enlarged rectangles live in one array for the duration of the call.
  std::vector<CRectangle> enlarged(static_cast<std::size_t>(n));
  std::vector<COverlapEntry> items(static_cast<std::size_t>(n));
  long least = -1;
  for (long i = 0; i < n; ++i) {
    COverlapEntry& item = items[static_cast<std::size_t>(i)];
    item.m_position = i;
    item.m_mbr = getEntry(i)->m_mbr;
    item.m_enlarged = &enlarged[static_cast<std::size_t>(i)];
    item.m_enlarged->combine(item.m_mbr, r);
    item.m_area = item.m_mbr->getArea();
    item.m_enlargedArea = item.m_enlarged->getArea();
    item.m_enlargement = item.m_enlargedArea - item.m_area;
    if (least < 0 || item.m_enlargement < items[static_cast<std::size_t>(least)].m_enlargement ||
        (item.m_enlargement == items[static_cast<std::size_t>(least)].m_enlargement &&
         item.m_area < items[static_cast<std::size_t>(least)].m_area)) {
      least = i;
    }
  }
  // r fits inside some child: no overlap can grow.
  if (items[static_cast<std::size_t>(least)].m_enlargement <= 0) {
    return getChild(items[static_cast<std::size_t>(least)].m_position);
  }

  // Only the children that grow least are candidates once there are more than the factor.
  long numCandidates = n;
  std::vector<COverlapEntry> candidates = items;
  if (static_cast<double>(n) > m_tree->getNearMinimumOverlapFactor()) {
    std::sort(candidates.begin(), candidates.end(),
              [](const COverlapEntry& a, const COverlapEntry& b) {
                return COverlapEntry::compare(a, b) < 0;
              });
    numCandidates = static_cast<long>(m_tree->getNearMinimumOverlapFactor());
  }

  long best = -1;
  double bestOverlap = 0.0;
  for (long c = 0; c < numCandidates; ++c) {
    const COverlapEntry& cand = candidates[static_cast<std::size_t>(c)];
    double overlap = 0.0;
    for (long k = 0; k < n; ++k) {
      if (k == cand.m_position) {
        continue;
      }
      const CRectangle* other = items[static_cast<std::size_t>(k)].m_mbr;
      const double grownOverlap = cand.m_enlarged->getIntersectArea(other);
      if (grownOverlap != 0.0) {
        overlap += grownOverlap - cand.m_mbr->getIntersectArea(other);
      }
    }
    bool better = best < 0 || overlap < bestOverlap;
    if (!better && overlap == bestOverlap) {
      const COverlapEntry& b = candidates[static_cast<std::size_t>(best)];
      better = cand.m_enlargement < b.m_enlargement ||
               (cand.m_enlargement == b.m_enlargement && cand.m_area < b.m_area);
    }
    if (better) {
      best = c;
      bestOverlap = overlap;
    }
  }
  return getChild(candidates[static_cast<std::size_t>(best)].m_position);
}

// ---- Putting an entry into a node ------------------------------------------------------------

void CNode::insertEntry(std::unique_ptr<CEntry> entry) {
  m_mbr->combine(entry->m_mbr);
  m_aggCount += entry->m_aggCount;
  m_aggValue += entry->m_aggValue;
  m_entries.push_back(std::move(entry));
  m_numEntries = static_cast<long>(m_entries.size());
}

void CNode::recompute() {
  m_mbr->setEmpty();
  m_aggCount = 0;
  m_aggValue = 0.0;
  for (const std::unique_ptr<CEntry>& e : m_entries) {
    m_mbr->combine(e->m_mbr);
    m_aggCount += e->m_aggCount;
    m_aggValue += e->m_aggValue;
  }
}

void CNode::adjustTree(CStack<CNode*>& path, CEntry* entry, bool recount) {
  while (!path.isEmpty()) {
    CNode* node = path.pop();
    if (recount) {
      node->recompute();
    } else {
      node->m_mbr->setEmpty();
      for (const std::unique_ptr<CEntry>& e : node->m_entries) {
        node->m_mbr->combine(e->m_mbr);
      }
      node->m_aggCount += entry->m_aggCount;
      node->m_aggValue += entry->m_aggValue;
    }
  }
}

void CNode::adjustTree(CNode* /*splitNode*/, std::unique_ptr<CNode> sibling, CStack<CNode*>& path,
                       ReinsertFlags& flags) {
  recompute();
  insertData(std::move(sibling), path, flags);
}

void CNode::insertData(std::unique_ptr<CEntry> entry, CStack<CNode*>& path, ReinsertFlags& flags) {
  const long capacity = m_tree->getNodeCapacity();
  if (m_numEntries < capacity) {
    CEntry* added = entry.get();
    insertEntry(std::move(entry));
    if (!path.isEmpty()) {
      adjustTree(path, added, true);
    }
    return;
  }

  if (!path.isEmpty() && !flags.isSet(m_level)) {
    // Forced reinsertion: the entries farthest from the node's centre leave and come back in,
    // which often lets them settle in a better node instead of splitting this one.
    flags.set(m_level);
    std::vector<long> reinsertList;
    std::vector<long> keepList;
    chooseReinsertNode(entry->m_mbr, reinsertList, keepList);
    std::vector<std::unique_ptr<CEntry>> all = std::move(m_entries);
    all.push_back(std::move(entry));
    m_entries.clear();
    m_entries.reserve(static_cast<std::size_t>(capacity));
    for (long position : keepList) {
      m_entries.push_back(std::move(all[static_cast<std::size_t>(position)]));
    }
    m_numEntries = static_cast<long>(m_entries.size());
    recompute();
    adjustTree(path, this, true);
    for (long position : reinsertList) {
      m_tree->insertData(std::move(all[static_cast<std::size_t>(position)]), m_level, flags);
    }
    return;
  }

  std::unique_ptr<CNode> sibling = split(std::move(entry));
  if (!path.isEmpty()) {
    CNode* parent = path.pop();
    parent->adjustTree(this, std::move(sibling), path, flags);
  } else {
    m_tree->growRoot(std::move(sibling));
  }
}

void CNode::chooseReinsertNode(CRectangle* r, std::vector<long>& reinsertList,
                               std::vector<long>& keepList) {
  const long capacity = m_tree->getNodeCapacity();
  CRectangle nodeCentre;
  m_mbr->getCenter(&nodeCentre);
  std::vector<CReinsertEntry> items(static_cast<std::size_t>(capacity + 1));
  CRectangle centre;
  for (long i = 0; i <= capacity; ++i) {
    const CRectangle* mbr = i < capacity ? getEntry(i)->m_mbr : r;
    mbr->getCenter(&centre);
    items[static_cast<std::size_t>(i)] = {i, centre.getDist(&nodeCentre)};
  }
  std::sort(items.begin(), items.end(), [](const CReinsertEntry& a, const CReinsertEntry& b) {
    return CReinsertEntry::compare(a, b) < 0;
  });
  const long n = capacity + 1;
  const auto p = static_cast<long>(std::ceil(static_cast<double>(n) * m_tree->getReinsertFactor()));
  reinsertList.clear();
  keepList.clear();
  for (long i = n - 1; i >= n - p; --i) {
    reinsertList.push_back(items[static_cast<std::size_t>(i)].m_position);
  }
  for (long i = n - p - 1; i >= 0; --i) {
    keepList.push_back(items[static_cast<std::size_t>(i)].m_position);
  }
}

// ---- Splitting -------------------------------------------------------------------------------

namespace {

using SplitEntry = CNode::CSplitEntry;

// Prefix and suffix MBRs of a sorted sequence, so that every distribution's two group
// rectangles are at hand without recombining the groups. Combining is a per-axis min/max, so
// the rectangles equal those built by combining each group into an empty rectangle.
struct GroupBounds {
  std::vector<CRectangle> prefix;  // prefix[j]: MBR of items 0..j
  std::vector<CRectangle> suffix;  // suffix[j]: MBR of items j..n-1; suffix[n] is empty

  explicit GroupBounds(const std::vector<SplitEntry>& items)
      : prefix(items.size()), suffix(items.size() + 1) {
    const std::size_t n = items.size();
    for (std::size_t j = 0; j < n; ++j) {
      if (j > 0) {
        prefix[j].clone(&prefix[j - 1]);
      }
      prefix[j].combine(items[j].m_mbr);
    }
    for (std::size_t j = n; j-- > 0;) {
      suffix[j].clone(&suffix[j + 1]);
      suffix[j].combine(items[j].m_mbr);
    }
  }
  // Group 1 holds the first `first` items.
  const CRectangle& group1(long first) const { return prefix[static_cast<std::size_t>(first - 1)]; }
  const CRectangle& group2(long first) const { return suffix[static_cast<std::size_t>(first)]; }
};

std::vector<SplitEntry> sortedCopy(const std::vector<SplitEntry>& items, bool byHigh) {
  std::vector<SplitEntry> copy = items;
  if (byHigh) {
    std::sort(copy.begin(), copy.end(), [](const SplitEntry& a, const SplitEntry& b) {
      return SplitEntry::compareHigh(a, b) < 0;
    });
  } else {
    std::sort(copy.begin(), copy.end(), [](const SplitEntry& a, const SplitEntry& b) {
      return SplitEntry::compareLow(a, b) < 0;
    });
  }
  return copy;
}

double marginSum(const std::vector<SplitEntry>& sorted, long m, long distributions) {
  const GroupBounds bounds(sorted);
  double sum = 0.0;
  for (long k = 1; k <= distributions; ++k) {
    const long first = m - 1 + k;
    sum += bounds.group1(first).getPerimeter() + bounds.group2(first).getPerimeter();
  }
  return sum;
}

}  // namespace

std::unique_ptr<CNode> CNode::split(std::unique_ptr<CEntry> entry) {
  const long capacity = m_tree->getNodeCapacity();
  const long n = capacity + 1;
  const auto m = static_cast<long>(static_cast<double>(n) * m_tree->getSplitFactor());
  const long distributions = n - 2 * m + 2;
  RKNN_CHECK(m >= 1);

  std::vector<std::unique_ptr<CEntry>> all = std::move(m_entries);
  all.push_back(std::move(entry));
  std::vector<SplitEntry> items(static_cast<std::size_t>(n));
  for (long i = 0; i < n; ++i) {
    items[static_cast<std::size_t>(i)] = {i, all[static_cast<std::size_t>(i)]->m_mbr};
  }

  // Axis: the smaller margin sum over all distributions (axis 0 on a tie).
  long bestAxis = 0;
  bool bestByHigh = false;
  double bestValue = 0.0;
  std::vector<SplitEntry> bestSorted;
  for (long axis = 0; axis < 2; ++axis) {
    CSplitEntry::m_sortDim = axis;
    std::vector<SplitEntry> low = sortedCopy(items, false);
    std::vector<SplitEntry> high = sortedCopy(items, true);
    const double sumLow = marginSum(low, m, distributions);
    const double sumHigh = marginSum(high, m, distributions);
    const double value = sumLow <= sumHigh ? sumLow : sumHigh;
    if (axis == 0 || value < bestValue) {
      bestAxis = axis;
      bestValue = value;
      bestByHigh = sumHigh <= sumLow;
      bestSorted = bestByHigh ? std::move(high) : std::move(low);
    }
  }
  // Sorting the same sequence again with the same comparison gives the same order, so the
  // winning axis's sorted copy is the sequence to distribute.
  CSplitEntry::m_sortDim = bestAxis;
  (void)bestByHigh;
  const std::vector<SplitEntry>& sorted = bestSorted;

  // Distribution: least overlap, then least total area, then the smaller k.
  const GroupBounds bounds(sorted);
  long bestK = -1;
  double bestOverlap = 0.0;
  double bestArea = 0.0;
  for (long k = 1; k <= distributions; ++k) {
    const long first = m - 1 + k;
    const CRectangle& g1 = bounds.group1(first);
    const CRectangle& g2 = bounds.group2(first);
    const double overlap = g1.getIntersectArea(&g2);
    const double area = g1.getArea() + g2.getArea();
    if (bestK < 0 || overlap < bestOverlap || (overlap == bestOverlap && area < bestArea)) {
      bestK = k;
      bestOverlap = overlap;
      bestArea = area;
    }
  }
  // Only possible when m is 1: the last distribution leaves group 2 empty.
  if (bestK == n) {
    bestK /= 2;
  }
  const long first = m - 1 + bestK;

  std::unique_ptr<CNode> sibling = makeSibling();
  m_entries.clear();
  m_entries.reserve(static_cast<std::size_t>(capacity));
  for (long j = 0; j < n; ++j) {
    std::unique_ptr<CEntry>& e = all[static_cast<std::size_t>(sorted[static_cast<std::size_t>(j)].m_position)];
    if (j < first) {
      m_entries.push_back(std::move(e));
    } else {
      sibling->m_entries.push_back(std::move(e));
    }
  }
  m_numEntries = static_cast<long>(m_entries.size());
  sibling->m_numEntries = static_cast<long>(sibling->m_entries.size());
  recompute();
  sibling->recompute();
  return sibling;
}
