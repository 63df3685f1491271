// The validate walk: checks every structural invariant of a tree in memory. Tests run it after
// every build; the loader runs it on every tree it reads, so a damaged file is refused before a
// query can trust a wrong rectangle or count.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "geometry/rectangle.h"
#include "index/node.h"
#include "index/rtree.h"

namespace {

// Nodes are named by their number, which is the block number in a loaded or saved tree; the
// root is named as such, since a loaded root carries the number 0.
std::string where(const CNode* node, const CNode* root) {
  const std::string level = " (level " + std::to_string(node->m_level) + ")";
  return node == root ? "the root" + level : "node " + std::to_string(node->m_id) + level;
}

bool sameRectangle(const CRectangle& a, const CRectangle& b) {
  return a.getLow(0) == b.getLow(0) && a.getLow(1) == b.getLow(1) && a.getHigh(0) == b.getHigh(0) &&
         a.getHigh(1) == b.getHigh(1);
}

// Bit for bit: a copy that had lost the sign of a zero would change later choices.
bool sameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

bool sameCopy(const CIndexNode::ChildCopy& c, const CNode& child) {
  const CRectangle& r = *child.m_mbr;
  return sameBits(c.lx, r.m_low[0]) && sameBits(c.ly, r.m_low[1]) && sameBits(c.hx, r.m_high[0]) &&
         sameBits(c.hy, r.m_high[1]) && c.count == child.m_aggCount && sameBits(c.value, child.m_aggValue);
}

bool isEmptyRectangle(const CRectangle& r) {
  return r.getLow(0) > r.getHigh(0) && r.getLow(1) > r.getHigh(1);
}

// The whole plane: a loaded tree's root as the walks take it.
bool isWholePlane(const CRectangle& r) {
  const double inf = std::numeric_limits<double>::infinity();
  return r.getLow(0) == -inf && r.getLow(1) == -inf && r.getHigh(0) == inf && r.getHigh(1) == inf;
}

// Value sums may be accumulated in different orders (appended entry by entry, or recounted), so
// they agree up to rounding; counts are integers and must agree exactly.
bool sameSum(double stored, double sum, long terms) {
  return std::fabs(stored - sum) <= 1e-12 * static_cast<double>(terms + 1) * (std::fabs(sum) + 1.0);
}

// CRectangle::combine (the same rule: on a tie the first operand's value stays), inline, since the
// loader validates every tree it reads, a million entries each.
inline void grow(CRectangle& all, const CRectangle& r) {
  if (r.m_low[0] < all.m_low[0]) all.m_low[0] = r.m_low[0];
  if (r.m_low[1] < all.m_low[1]) all.m_low[1] = r.m_low[1];
  if (r.m_high[0] > all.m_high[0]) all.m_high[0] = r.m_high[0];
  if (r.m_high[1] > all.m_high[1]) all.m_high[1] = r.m_high[1];
}

// The union of a node's entries.
CRectangle unionOf(const CNode& node) {
  CRectangle all;
  if (node.isLeaf()) {
    for (const CEntry& e : static_cast<const CLeafNode&>(node).m_entries) grow(all, *e.m_mbr);
  } else {
    for (const std::unique_ptr<CNode>& c : static_cast<const CIndexNode&>(node).m_entries) {
      grow(all, *c->m_mbr);
    }
  }
  return all;
}

}  // namespace

CRTree::LeafScan CRTree::scanLeaf(const CLeafNode& leaf) {
  LeafScan scan;
  const long n = static_cast<long>(leaf.m_entries.size());
  for (long i = 0; i < n; ++i) {
    const CEntry& e = leaf.m_entries[static_cast<std::size_t>(i)];
    if (scan.bad < 0 && (e.m_id >= 0 || e.m_aggCount != 1)) {
      scan.bad = i;
      scan.badId = e.m_id >= 0;
    }
    grow(scan.all, *e.m_mbr);
    scan.count += e.m_aggCount;
    scan.sum += e.m_aggValue;
  }
  scan.known = true;
  return scan;
}

std::string CRTree::validate() const { return validate(nullptr); }

std::string CRTree::validate(const std::vector<LeafScan>* known) const {
  if (m_root == nullptr) {
    return "the tree has no root";
  }
  struct Item {
    const CNode* node;
    long expectedLevel;  // -1 for the root
    bool scanned;        // a leaf whose scan its parent made
    LeafScan scan;
  };
  std::vector<Item> stack{{m_root.get(), -1, false, {}}};
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    const CNode* node = item.node;
    const bool isRoot = item.expectedLevel < 0;
    if (node->isStub()) {
      return where(node, m_root.get()) + " is not in memory";
    }
    if (!isRoot && node->m_level != item.expectedLevel) {
      return where(node, m_root.get()) + " should be at level " + std::to_string(item.expectedLevel);
    }
    if (node->m_level < 0) {
      return where(node, m_root.get()) + " has a negative level";
    }
    const std::size_t held = node->isLeaf() ? static_cast<const CLeafNode*>(node)->m_entries.size()
                                            : static_cast<const CIndexNode*>(node)->m_entries.size();
    if (node->m_numEntries != static_cast<long>(held)) {
      return where(node, m_root.get()) + " counts " + std::to_string(node->m_numEntries) + " entries but holds " +
             std::to_string(held);
    }
    if (node->m_numEntries > m_nodeCapacity) {
      return where(node, m_root.get()) + " holds " + std::to_string(node->m_numEntries) +
             " entries, more than the capacity " + std::to_string(m_nodeCapacity);
    }
    if (!isRoot && node->m_numEntries == 0) {
      return where(node, m_root.get()) + " is empty";
    }
    CRectangle unionOfEntries;
    long count = 0;
    double sum = 0.0;
    if (node->isLeaf()) {
      const auto& leaf = static_cast<const CLeafNode&>(*node);
      const LeafScan scan = item.scanned ? item.scan : scanLeaf(leaf);
      if (scan.bad >= 0) {
        const CEntry& e = leaf.m_entries[static_cast<std::size_t>(scan.bad)];
        if (scan.badId) {
          return where(node, m_root.get()) + " has a data entry with id " + std::to_string(e.m_id) +
                 ", which is not negative";
        }
        return where(node, m_root.get()) + " has a data entry counting " + std::to_string(e.m_aggCount) +
               " objects";
      }
      unionOfEntries = scan.all;
      count = scan.count;
      sum = scan.sum;
    } else {
      for (const std::unique_ptr<CNode>& child : static_cast<const CIndexNode*>(node)->m_entries) {
        if (child == nullptr) {
          return where(node, m_root.get()) + " has an entry that is not a node";
        }
        Item next{child.get(), node->m_level - 1, false, {}};
        if (!child->isStub()) {
          CRectangle childUnion;
          if (child->isLeaf()) {
            const auto block = static_cast<std::size_t>(child->m_id);
            const bool have = known != nullptr && block < known->size() && (*known)[block].known;
            next.scan = have ? (*known)[block] : scanLeaf(static_cast<const CLeafNode&>(*child));
            next.scanned = true;
            childUnion = next.scan.all;
          } else {
            childUnion = unionOf(*child);
          }
          if (!sameRectangle(*child->m_mbr, childUnion)) {
            return "the rectangle of " + where(child.get(), m_root.get()) +
                   " in its parent is not the union of its entries";
          }
        }
        if (m_childCopiesValid) {
          const auto& index = static_cast<const CIndexNode&>(*node);
          const std::size_t i = static_cast<std::size_t>(&child - index.m_entries.data());
          if (index.m_childCopies.size() != index.m_entries.size() ||
              !sameCopy(index.m_childCopies[i], *child)) {
            return where(node, m_root.get()) + " keeps a stale copy of " +
                   where(child.get(), m_root.get());
          }
        }
        stack.push_back(next);
        if (isRoot) grow(unionOfEntries, *child->m_mbr);
        count += child->m_aggCount;
        sum += child->m_aggValue;
      }
    }
    if (isRoot && !isEmptyRectangle(*node->m_mbr) && !isWholePlane(*node->m_mbr) &&
        !sameRectangle(*node->m_mbr, unionOfEntries)) {
      return "the root's rectangle is not the union of its entries";
    }
    if (node->m_aggCount != count) {
      return where(node, m_root.get()) + " counts " + std::to_string(node->m_aggCount) +
             " objects, its entries hold " + std::to_string(count);
    }
    if (!sameSum(node->m_aggValue, sum, count)) {
      return where(node, m_root.get()) + " has the value sum " + std::to_string(node->m_aggValue) +
             ", its entries add up to " + std::to_string(sum);
    }
  }
  return "";
}
