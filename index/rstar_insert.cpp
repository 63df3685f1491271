// R*-tree insertion: choosing the subtree (least enlargement above level 1, near-minimum overlap
// among the children of a level-1 node), forced reinsertion on the first overflow of a level
// during one insertion, and the margin-driven split, with the tree's tie-breaks. Rectangles and
// aggregate counts of every node on the insertion path are exact when an insertion returns.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/check.h"
#include "geometry/rectangle.h"
#include "index/node.h"
#include "index/overlap_scratch.h"
#include "index/rtree.h"

namespace {

int compareValues(double a, double b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Whole values below 2^52 add up exactly in any order.
constexpr double kExactWholeLimit = 4503599627370496.0;  // 2^52
bool isExactWhole(double value) {
  return value >= 0.0 && value < kExactWholeLimit && value == std::floor(value);
}

}  // namespace

int CNode::CReinsertEntry::compare(const CReinsertEntry& a, const CReinsertEntry& b) {
  return compareValues(a.m_distance, b.m_distance);
}

// ---- Top-level entry points ------------------------------------------------------------------

void CRTree::insertData(long id, double* point, double value) {
  insertObject(CDataEntry(-id, CRectangle(point), 1, value));
}

void CRTree::insertData(long id, double* low, double* high, double value) {
  insertObject(CDataEntry(-id, CRectangle(low, high), 1, value));
}

void CRTree::insertData(long id, CRectangle* mbr, double value) {
  const std::unique_ptr<CRectangle> owned(mbr);
  insertObject(CDataEntry(-id, *owned, 1, value));
}

void CRTree::insertObject(CDataEntry entry) {
  RKNN_CHECK(m_root != nullptr);
  // A tree read from its file holds values of any kind.
  if (!isExactWhole(entry.m_aggValue) || m_numBlocks != 0) m_wholeValues = false;
  if (!m_childCopiesValid) {
    copyChildren();
  }
  ReinsertFlags flags(m_root->m_level);
  CStack<CNode*> path;
  CNode* leaf = m_root->chooseSubtree(entry.m_mbr, 0, path);
  leaf->asLeaf().insertData(std::move(entry), path, flags);
}

void CRTree::insertData(CDataEntry entry, long level, ReinsertFlags& flags) {
  RKNN_CHECK(level == 0);
  CStack<CNode*> path;
  CNode* node = m_root->chooseSubtree(entry.m_mbr, level, path);
  node->asLeaf().insertData(std::move(entry), path, flags);
}

void CRTree::insertData(std::unique_ptr<CNode> entry, long level, ReinsertFlags& flags) {
  RKNN_CHECK(level >= 1);
  CStack<CNode*> path;
  CNode* node = m_root->chooseSubtree(entry->m_mbr, level, path);
  node->asIndex().insertData(std::move(entry), path, flags);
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

namespace {

// The hot loops of the subtree choice work on plain copies of the corners, laid out side by
// side, instead of calling through each entry's rectangle. Every helper computes exactly what
// the CRectangle operation of the same meaning computes, operand order and tie rules included
// (min and max keep the first operand's value on a tie), so the choices are the same bit for
// bit; the pinned layout test proves it.
struct Box {
  double lx, ly, hx, hy;
};

inline Box boxOf(const CRectangle* r) {
  return {r->m_low[0], r->m_low[1], r->m_high[0], r->m_high[1]};
}
inline Box boxOf(const CIndexNode::ChildCopy& c) { return {c.lx, c.ly, c.hx, c.hy}; }
inline CIndexNode::ChildCopy copyOf(const CNode& child) {
  const CRectangle& r = *child.m_mbr;
  return {r.m_low[0], r.m_low[1], r.m_high[0], r.m_high[1], child.m_aggCount, child.m_aggValue};
}
// Child i's rectangle, from the copy where it can be trusted.
inline Box childBox(const CIndexNode& node, std::size_t i, bool copies) {
  return copies ? boxOf(node.m_childCopies[i]) : boxOf(node.m_entries[i]->m_mbr);
}
inline double minKeepFirst(double first, double second) { return second < first ? second : first; }
inline double maxKeepFirst(double first, double second) { return second > first ? second : first; }
// CRectangle::combine(a, b).
inline Box unionOf(const Box& a, const Box& b) {
  return {minKeepFirst(a.lx, b.lx), minKeepFirst(a.ly, b.ly), maxKeepFirst(a.hx, b.hx),
          maxKeepFirst(a.hy, b.hy)};
}
// CRectangle::getArea().
inline double areaOf(const Box& b) { return (b.hx - b.lx) * (b.hy - b.ly); }
// a.getIntersectArea(&r): 0 as soon as the two only touch or are apart on one axis.
inline double intersectArea(const Box& a, const Box& r) {
  double area = 1;
  if (a.lx >= r.hx || r.lx >= a.hx) return 0;
  area *= (a.hx < r.hx ? a.hx : r.hx) - (a.lx > r.lx ? a.lx : r.lx);
  if (a.ly >= r.hy || r.ly >= a.hy) return 0;
  area *= (a.hy < r.hy ? a.hy : r.hy) - (a.ly > r.ly ? a.ly : r.ly);
  return area;
}

// The children of a node are allocations of their own, scattered over memory, and reading their
// rectangles one after another waits for one cache miss after another: asking for all of them
// first lets the misses overlap.
inline void prefetchRectangles(const std::vector<std::unique_ptr<CNode>>& children) {
  for (const std::unique_ptr<CNode>& child : children) {
    const char* at = reinterpret_cast<const char*>(child->m_mbr.get());
    __builtin_prefetch(at);
    __builtin_prefetch(at + sizeof(CRectangle) - 1);
  }
}

// Sets bit k of hits when the rectangle g and entry k overlap on both axes (not merely touching):
// exactly the entries for which intersectArea(g, entry k) can be other than 0.
inline void markOverlaps(const Box& g, const OverlapScratch& s, long n, uint64_t* hits) {
  const long words = n / 64 + 1;
  for (long w = 0; w < words; ++w) hits[w] = 0;
#if defined(__SSE2__)
  const __m128d glx = _mm_set1_pd(g.lx), gly = _mm_set1_pd(g.ly);
  const __m128d ghx = _mm_set1_pd(g.hx), ghy = _mm_set1_pd(g.hy);
  for (long k = 0; k < n; k += 2) {
    // cmpnge is !(a >= b), the very negation the scalar test uses.
    __m128d m = _mm_and_pd(_mm_cmpnge_pd(glx, _mm_loadu_pd(&s.hx[k])),
                           _mm_cmpnge_pd(_mm_loadu_pd(&s.lx[k]), ghx));
    m = _mm_and_pd(m, _mm_cmpnge_pd(gly, _mm_loadu_pd(&s.hy[k])));
    m = _mm_and_pd(m, _mm_cmpnge_pd(_mm_loadu_pd(&s.ly[k]), ghy));
    const auto bits = static_cast<uint64_t>(_mm_movemask_pd(m)) & (k + 1 < n ? 3u : 1u);
    hits[k / 64] |= bits << (k % 64);
  }
#else
  for (long k = 0; k < n; ++k) {
    const bool hit = !(g.lx >= s.hx[k]) & !(s.lx[k] >= g.hx) & !(g.ly >= s.hy[k]) &
                     !(s.ly[k] >= g.hy);
    hits[k / 64] |= static_cast<uint64_t>(hit) << (k % 64);
  }
#endif
}

#if defined(__SSE2__)
// The first choice of findLeastOverlap straight from the children's copies, two children per
// instruction: the child that grows least to take nr, then the one of least area, then the
// first. Each lane keeps the first least child of its own positions, and the lanes then meet
// under the same order with the smaller position first, which is the child a scan in position
// order keeps. Returns -1 when an area or enlargement is not finite: the scan decides then.
struct LeastGrowth {
  long position;
  double enlargement;
};
inline __m128d select(__m128d mask, __m128d yes, __m128d no) {
  return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no));
}
LeastGrowth leastGrowthOfCopies(const CIndexNode::ChildCopy* copies, long n, const Box& nr) {
  const __m128d nlx = _mm_set1_pd(nr.lx), nly = _mm_set1_pd(nr.ly);
  const __m128d nhx = _mm_set1_pd(nr.hx), nhy = _mm_set1_pd(nr.hy);
  const __m128d infinity = _mm_set1_pd(HUGE_VAL);
  __m128d bestE = infinity, bestA = infinity, bestI = _mm_set1_pd(-1.0);
  __m128d position = _mm_set_pd(1.0, 0.0);
  const __m128d two = _mm_set1_pd(2.0);
  // Stays 0 while every enlargement is finite (e - e is NaN for an infinite or NaN e, and so
  // is e for a NaN area).
  __m128d bad = _mm_setzero_pd();
  for (long i = 0; i < n; i += 2) {
    // An odd count pairs the last child with itself.
    const long j = i + 1 < n ? i + 1 : i;
    const __m128d low0 = _mm_loadu_pd(&copies[i].lx), high0 = _mm_loadu_pd(&copies[i].hx);
    const __m128d low1 = _mm_loadu_pd(&copies[j].lx), high1 = _mm_loadu_pd(&copies[j].hx);
    const __m128d bx = _mm_unpacklo_pd(low0, low1), by = _mm_unpackhi_pd(low0, low1);
    const __m128d tx = _mm_unpacklo_pd(high0, high1), ty = _mm_unpackhi_pd(high0, high1);
    // min_pd(a, b) is a < b ? a : b and max_pd(a, b) is a > b ? a : b: with the new rectangle
    // first, minKeepFirst and maxKeepFirst with the child first, as unionOf computes them.
    const __m128d gx = _mm_min_pd(nlx, bx), gy = _mm_min_pd(nly, by);
    const __m128d ux = _mm_max_pd(nhx, tx), uy = _mm_max_pd(nhy, ty);
    const __m128d area = _mm_mul_pd(_mm_sub_pd(tx, bx), _mm_sub_pd(ty, by));
    const __m128d e = _mm_sub_pd(_mm_mul_pd(_mm_sub_pd(ux, gx), _mm_sub_pd(uy, gy)), area);
    bad = _mm_add_pd(bad, _mm_sub_pd(e, e));
    const __m128d better =
        _mm_or_pd(_mm_cmplt_pd(e, bestE),
                  _mm_and_pd(_mm_cmpeq_pd(e, bestE), _mm_cmplt_pd(area, bestA)));
    bestE = select(better, e, bestE);
    bestA = select(better, area, bestA);
    // The pair of an odd count's last child holds its position twice.
    bestI = select(better, j == i ? _mm_set1_pd(static_cast<double>(i)) : position, bestI);
    position = _mm_add_pd(position, two);
  }
  if (_mm_movemask_pd(_mm_cmpunord_pd(bad, bad)) != 0) return {-1, 0.0};
  double e[2], a[2], p[2];
  _mm_storeu_pd(e, bestE);
  _mm_storeu_pd(a, bestA);
  _mm_storeu_pd(p, bestI);
  const bool second = e[1] < e[0] || (e[1] == e[0] && (a[1] < a[0] || (a[1] == a[0] && p[1] < p[0])));
  const int lane = second ? 1 : 0;
  return {static_cast<long>(p[lane]), e[lane]};
}
#endif

// Hands the `count` children of least enlargement to consider one at a time, least first, and
// stops early once the best overlap increase is 0 and every child left grows more than the last
// one taken (none of them could win then). Returns false, with some children perhaps
// considered, when two enlargements among those taken, or the last one taken and the next,
// are equal, or when some enlargement is not finite: the order would then depend on the sort.
template <class Consider>
bool takeLeastFirst(OverlapScratch& s, long n, long count, const Consider& consider,
                    const long& best, const double& bestOverlap) {
  double* key = s.candidateKeys.data();
  bool finite = true;
  for (long i = 0; i < n; ++i) {
    key[i] = s.enlargement[i];
    finite &= key[i] - key[i] == 0.0;
  }
  if (!finite) return false;
  key[n] = HUGE_VAL;  // the pair past an odd count
  // The least key left and its first position; a taken key becomes infinite.
  const auto takeLeast = [&](double& value) {
#if defined(__SSE2__)
    // Finite keys and no -0 (an enlargement is a difference of areas, never -0): the least
    // value is the same whichever way the minima are paired.
    __m128d pair = _mm_loadu_pd(key);
    for (long i = 2; i < n; i += 2) pair = _mm_min_pd(pair, _mm_loadu_pd(key + i));
    double lanes[2];
    _mm_storeu_pd(lanes, pair);
    const double least = lanes[1] < lanes[0] ? lanes[1] : lanes[0];
#else
    double least = key[0];
    for (long i = 1; i < n; ++i) least = key[i] < least ? key[i] : least;
#endif
    long at = 0;
    while (key[at] != least) ++at;
    value = least;
    key[at] = HUGE_VAL;
    return at;
  };
  double value = 0.0;
  long next = takeLeast(value);
  double last = -HUGE_VAL;
  for (long c = 0; c < count; ++c) {
    if (!(value > last)) return false;
    consider(next);
    last = value;
    next = takeLeast(value);
    if (best >= 0 && bestOverlap == 0.0 && value > last) return true;
  }
  return value > last;
}

}  // namespace

CNode* CIndexNode::findLeastEnlargement(CRectangle* r) {
  const bool copies = m_tree->m_childCopiesValid;
#if defined(__SSE2__)
  // The same order as the scan below: least enlargement, then least area, then the first.
  if (copies && m_numEntries > 0) {
    const LeastGrowth least = leastGrowthOfCopies(m_childCopies.data(), m_numEntries, boxOf(r));
    if (least.position >= 0) return getChild(least.position);
  }
#endif
  if (!copies) prefetchRectangles(m_entries);
  const Box nr = boxOf(r);
  long best = -1;
  double bestEnlargement = 0.0;
  double bestArea = 0.0;
  for (long i = 0; i < m_numEntries; ++i) {
    const Box b = childBox(*this, static_cast<std::size_t>(i), copies);
    const double area = areaOf(b);
    const double enlargement = areaOf(unionOf(b, nr)) - area;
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
  OverlapScratch& scratch = m_tree->overlapScratch();
  const long n = m_numEntries;
  scratch.resize(static_cast<std::size_t>(n));
  double* lx = scratch.lx.data();
  double* ly = scratch.ly.data();
  double* hx = scratch.hx.data();
  double* hy = scratch.hy.data();
  double* glx = scratch.glx.data();
  double* gly = scratch.gly.data();
  double* ghx = scratch.ghx.data();
  double* ghy = scratch.ghy.data();
  double* area = scratch.area.data();
  double* enlargement = scratch.enlargement.data();

  const bool copies = m_tree->m_childCopiesValid;
  const Box nr = boxOf(r);
#if defined(__SSE2__)
  // Most new rectangles fit inside a child, and then the first choice is all there is to it.
  if (copies) {
    const LeastGrowth first = leastGrowthOfCopies(m_childCopies.data(), n, nr);
    if (first.position >= 0 && first.enlargement <= 0) {
      return getChild(first.position);
    }
  }
#endif
  if (!copies) prefetchRectangles(m_entries);
  for (long i = 0; i < n; ++i) {
    const Box b = childBox(*this, static_cast<std::size_t>(i), copies);
    lx[i] = b.lx;
    ly[i] = b.ly;
    hx[i] = b.hx;
    hy[i] = b.hy;
  }
  // The pair past an odd count reads defined values and writes a spare slot.
  lx[n] = ly[n] = hx[n] = hy[n] = 0.0;
#if defined(__SSE2__)
  // Two children per instruction. min_pd(a, b) is a < b ? a : b and max_pd(a, b) is
  // a > b ? a : b, so with the new rectangle first they are minKeepFirst and maxKeepFirst with
  // the child first, as unionOf computes them.
  const __m128d nlx = _mm_set1_pd(nr.lx), nly = _mm_set1_pd(nr.ly);
  const __m128d nhx = _mm_set1_pd(nr.hx), nhy = _mm_set1_pd(nr.hy);
  for (long i = 0; i < n; i += 2) {
    const __m128d bx = _mm_loadu_pd(lx + i), by = _mm_loadu_pd(ly + i);
    const __m128d tx = _mm_loadu_pd(hx + i), ty = _mm_loadu_pd(hy + i);
    const __m128d gx = _mm_min_pd(nlx, bx), gy = _mm_min_pd(nly, by);
    const __m128d ux = _mm_max_pd(nhx, tx), uy = _mm_max_pd(nhy, ty);
    _mm_storeu_pd(glx + i, gx);
    _mm_storeu_pd(gly + i, gy);
    _mm_storeu_pd(ghx + i, ux);
    _mm_storeu_pd(ghy + i, uy);
    const __m128d own = _mm_mul_pd(_mm_sub_pd(tx, bx), _mm_sub_pd(ty, by));
    const __m128d grown = _mm_mul_pd(_mm_sub_pd(ux, gx), _mm_sub_pd(uy, gy));
    _mm_storeu_pd(area + i, own);
    _mm_storeu_pd(enlargement + i, _mm_sub_pd(grown, own));
  }
#else
  for (long i = 0; i < n; ++i) {
    const Box b{lx[i], ly[i], hx[i], hy[i]};
    const Box grown = unionOf(b, nr);
    glx[i] = grown.lx;
    gly[i] = grown.ly;
    ghx[i] = grown.hx;
    ghy[i] = grown.hy;
    area[i] = areaOf(b);
    enlargement[i] = areaOf(grown) - area[i];
  }
#endif
  long least = 0;
  double leastEnlargement = enlargement[0];
  double leastArea = area[0];
  for (long i = 1; i < n; ++i) {
    const bool better = enlargement[i] < leastEnlargement ||
                        (enlargement[i] == leastEnlargement && area[i] < leastArea);
    least = better ? i : least;
    leastEnlargement = better ? enlargement[i] : leastEnlargement;
    leastArea = better ? area[i] : leastArea;
  }
  // r fits inside some child: no overlap can grow.
  if (enlargement[least] <= 0) {
    return getChild(least);
  }
  // The chosen leaf is read next; let its cache miss overlap with the overlap sums.
  __builtin_prefetch(getChild(least));

  // Every term of an overlap increase is >= 0 (a rectangle grown by r overlaps at least as much
  // as the rectangle itself), so the sum only grows: a candidate stops counting as soon as it
  // exceeds the best increase so far, and once that is 0 a candidate that would lose the tie
  // need not count at all. Neither shortcut changes which candidate wins: the winner is the
  // first, in candidate order, of least overlap increase, then least enlargement, then least
  // area.
  uint64_t* hits = scratch.hits.data();
  const long words = n / 64 + 1;
  long best = -1;
  double bestOverlap = 0.0;
  const auto consider = [&](long pos) {
    const bool winsTie =
        best < 0 || enlargement[pos] < enlargement[best] ||
        (enlargement[pos] == enlargement[best] && area[pos] < area[best]);
    if (best >= 0 && bestOverlap == 0.0 && !winsTie) {
      return;
    }
    const Box grown{glx[pos], gly[pos], ghx[pos], ghy[pos]};
    const Box own{lx[pos], ly[pos], hx[pos], hy[pos]};
    // Only the entries that the grown rectangle overlaps on both axes can add to the sum, since
    // intersectArea is 0 for every other; the sum runs over them in entry order as before.
    markOverlaps(grown, scratch, n, hits);
    hits[pos / 64] &= ~(uint64_t{1} << (pos % 64));
    double overlap = 0.0;
    for (long w = 0; w < words; ++w) {
      for (uint64_t rest = hits[w]; rest != 0; rest &= rest - 1) {
        const long k = w * 64 + std::countr_zero(rest);
        const Box b{lx[k], ly[k], hx[k], hy[k]};
        const double grownOverlap = intersectArea(grown, b);
        if (grownOverlap != 0.0) {
          overlap += grownOverlap - intersectArea(own, b);
          if (best >= 0 && overlap > bestOverlap) {
            return;  // beaten
          }
        }
      }
    }
    if (best < 0 || overlap < bestOverlap || (overlap == bestOverlap && winsTie)) {
      best = pos;
      bestOverlap = overlap;
    }
  };

  const double factor = m_tree->getNearMinimumOverlapFactor();
  if (!(static_cast<double>(n) > factor)) {
    // Every child is a candidate, in position order.
    for (long pos = 0; pos < n; ++pos) consider(pos);
    return getChild(best);
  }
  // Only the children that grow least are candidates, in the order a sort by enlargement gives
  // them; which ones make the cut and in which order they come depends on how the sort orders
  // equal enlargements only when there are some. Without them the candidates come one at a
  // time, least first, and the choice ends as soon as no later one can win; with them, or with
  // an enlargement that is not finite, all are sorted and taken as always.
  const long numCandidates = static_cast<long>(factor);
  if (takeLeastFirst(scratch, n, numCandidates, consider, best, bestOverlap)) {
    return getChild(best);
  }
  best = -1;
  bestOverlap = 0.0;
  OverlapScratch::Candidate* candidates = scratch.candidates.data();
  for (long i = 0; i < n; ++i) {
    candidates[i] = {enlargement[i], i};
  }
  std::sort(candidates, candidates + n,
            [](const OverlapScratch::Candidate& a, const OverlapScratch::Candidate& b) {
              return a.enlargement < b.enlargement;
            });
  for (long c = 0; c < numCandidates; ++c) consider(candidates[c].position);
  return getChild(best);
}

// ---- Putting an entry into a node ------------------------------------------------------------

namespace {

// A leaf holds its data entries as values, an index node its children through unique_ptrs; the
// insertion steps below are written once for both.
inline const CEntry& entryOf(const CEntry& e) { return e; }
inline const CEntry& entryOf(const std::unique_ptr<CNode>& child) { return *child; }

// Appends without a capacity check and grows the rectangle and the aggregates.
template <class Node>
void append(Node& node, typename Node::Item item) {
  const CEntry& e = entryOf(item);
  node.m_mbr->combine(e.m_mbr);
  node.m_aggCount += e.m_aggCount;
  node.m_aggValue += e.m_aggValue;
  if constexpr (std::is_same_v<Node, CLeafNode>) {
    if (node.m_entries.size() == node.m_entries.capacity()) {
      node.m_entries.reserve(CLeafNode::roomFor(node.m_entries.size() + 1, node.m_tree->getNodeCapacity()));
    }
  }
  if constexpr (std::is_same_v<Node, CIndexNode>) {
    node.m_childCopies.push_back(copyOf(*item));
  }
  node.m_entries.push_back(std::move(item));
  node.m_numEntries = static_cast<long>(node.m_entries.size());
}

// An index node's copies of its children, afresh (after its entries were rearranged).
void copyChildrenOf(CIndexNode& node) {
  node.m_childCopies.clear();
  for (const std::unique_ptr<CNode>& child : node.m_entries) {
    node.m_childCopies.push_back(copyOf(*child));
  }
}

// The position of `changed` among the children of parent.
std::size_t childPosition(const CIndexNode& parent, const CNode* changed) {
  std::size_t i = 0;
  while (i < parent.m_entries.size() && parent.m_entries[i].get() != changed) ++i;
  const bool isChild = i < parent.m_entries.size() && i < parent.m_childCopies.size();
  RKNN_CHECK(isChild);
  return i;
}

// Brings the copy of `changed` in its parent up to date.
void refreshCopy(CIndexNode& parent, const CNode* changed) {
  parent.m_childCopies[childPosition(parent, changed)] = copyOf(*changed);
}

// Neither 0 (whose sign a recomputation takes from the first child holding it) nor NaN.
bool isNonZero(double value) { return value < 0.0 || value > 0.0; }

// Brings node up to date after one child changed from `before` to `after` when that child's
// rectangle only grew, from the change alone, and returns false (leaving node as it was) where
// that could differ from recomputing it from all its children. A corner moves to the child's
// where the child's goes past it, which is the extreme over all children as recomputing finds
// it; that gives the very bits unless the extreme is 0, which -0 equals. The counts are whole
// numbers, and so are the value sums of a tree built from whole values (m_wholeValues), which
// then add up exactly in any order.
bool growInPlace(CIndexNode& node, const CIndexNode::ChildCopy& before,
                 const CIndexNode::ChildCopy& after) {
  if (!node.m_tree->m_wholeValues) return false;
  if (!(after.lx <= before.lx && after.ly <= before.ly && after.hx >= before.hx &&
        after.hy >= before.hy)) {
    return false;
  }
  CRectangle& r = *node.m_mbr;
  const double lx = after.lx < r.m_low[0] ? after.lx : r.m_low[0];
  const double ly = after.ly < r.m_low[1] ? after.ly : r.m_low[1];
  const double hx = after.hx > r.m_high[0] ? after.hx : r.m_high[0];
  const double hy = after.hy > r.m_high[1] ? after.hy : r.m_high[1];
  const double value = node.m_aggValue + (after.value - before.value);
  if (!(isNonZero(lx) && isNonZero(ly) && isNonZero(hx) && isNonZero(hy) &&
        isExactWhole(value))) {
    return false;
  }
  r.m_low[0] = lx;
  r.m_low[1] = ly;
  r.m_high[0] = hx;
  r.m_high[1] = hy;
  node.m_aggCount += after.count - before.count;
  node.m_aggValue = value;
  return true;
}

// setEmpty() and then combine(entry) for each entry in order, on local copies.
template <class Node>
void recomputeNode(Node& node) {
  node.m_mbr->setEmpty();
  Box b = boxOf(node.m_mbr);
  long count = 0;
  double value = 0.0;
  if constexpr (std::is_same_v<Node, CIndexNode>) {
    if (node.m_tree->m_childCopiesValid) {
      for (const CIndexNode::ChildCopy& c : node.m_childCopies) {
        b = unionOf(b, boxOf(c));
        count += c.count;
        value += c.value;
      }
    } else {
      prefetchRectangles(node.m_entries);
      for (const std::unique_ptr<CNode>& child : node.m_entries) {
        b = unionOf(b, boxOf(child->m_mbr));
        count += child->m_aggCount;
        value += child->m_aggValue;
      }
    }
  } else {
    for (const CDataEntry& e : node.m_entries) {
      b = unionOf(b, boxOf(e.m_mbr));
      count += e.m_aggCount;
      value += e.m_aggValue;
    }
  }
  node.m_mbr->m_low[0] = b.lx;
  node.m_mbr->m_low[1] = b.ly;
  node.m_mbr->m_high[0] = b.hx;
  node.m_mbr->m_high[1] = b.hy;
  node.m_aggCount = count;
  node.m_aggValue = value;
}

template <class Node>
void chooseReinsert(Node& node, CRectangle* r, std::vector<long>& reinsertList,
                    std::vector<long>& keepList) {
  const long capacity = node.m_tree->getNodeCapacity();
  // CRectangle::getCenter and getDist, inline: the squared distance between the centres.
  const auto centreOf = [](const CRectangle& b, double& x, double& y) {
    x = (b.m_low[0] + b.m_high[0]) * 0.5;
    y = (b.m_low[1] + b.m_high[1]) * 0.5;
  };
  double nodeX = 0.0;
  double nodeY = 0.0;
  centreOf(*node.m_mbr, nodeX, nodeY);
  std::vector<CNode::CReinsertEntry> items(static_cast<std::size_t>(capacity + 1));
  for (long i = 0; i <= capacity; ++i) {
    const CRectangle* mbr =
        i < capacity ? entryOf(node.m_entries[static_cast<std::size_t>(i)]).m_mbr.get() : r;
    double x = 0.0;
    double y = 0.0;
    centreOf(*mbr, x, y);
    const double dx = x - nodeX;
    const double dy = y - nodeY;
    items[static_cast<std::size_t>(i)] = {i, dx * dx + dy * dy};
  }
  std::sort(items.begin(), items.end(),
            [](const CNode::CReinsertEntry& a, const CNode::CReinsertEntry& b) {
              return CNode::CReinsertEntry::compare(a, b) < 0;
            });
  const long n = capacity + 1;
  const auto p =
      static_cast<long>(std::ceil(static_cast<double>(n) * node.m_tree->getReinsertFactor()));
  // A forced reinsertion must move at least one entry and keep at least one.
  RKNN_CHECK(p >= 1 && p < n);
  reinsertList.clear();
  keepList.clear();
  for (long i = n - 1; i >= n - p; --i) {
    reinsertList.push_back(items[static_cast<std::size_t>(i)].m_position);
  }
  for (long i = n - p - 1; i >= 0; --i) {
    keepList.push_back(items[static_cast<std::size_t>(i)].m_position);
  }
}

// The node's entries in position order followed by the new one (position C).
template <class Node>
std::vector<typename Node::Item> withNewEntry(Node& node, typename Node::Item item) {
  std::vector<typename Node::Item> all;
  all.reserve(node.m_entries.size() + 1);
  for (typename Node::Item& e : node.m_entries) {
    all.push_back(std::move(e));
  }
  all.push_back(std::move(item));
  return all;
}

// Fresh storage for count entries: a leaf gets a little room to grow, an index node its capacity.
template <class Node>
void resetEntries(Node& node, std::size_t count) {
  node.m_entries = decltype(node.m_entries)(node.m_entries.get_allocator());
  if constexpr (std::is_same_v<Node, CLeafNode>) {
    node.m_entries.reserve(CLeafNode::roomFor(count, node.m_tree->getNodeCapacity()));
  } else {
    node.m_entries.reserve(static_cast<std::size_t>(node.m_tree->getNodeCapacity()));
  }
}

template <class Node>
std::unique_ptr<Node> splitNode(Node& node, typename Node::Item item);

// Recomputes every node on the path, nearest ancestor first, after `changed` (the node below the
// top of the path) changed; empties the path.
void adjustPath(const CNode* changed, CStack<CNode*>& path) {
  while (!path.isEmpty()) {
    // The path holds the index nodes an insertion descended through.
    CIndexNode& node = path.pop()->asIndex();
    if (node.m_tree->m_childCopiesValid) {
      CIndexNode::ChildCopy& copy = node.m_childCopies[childPosition(node, changed)];
      const CIndexNode::ChildCopy before = copy;
      copy = copyOf(*changed);
      if (!growInPlace(node, before, copy)) recomputeNode(node);
    } else {
      recomputeNode(node);
    }
    changed = &node;
  }
}

template <class Node>
void insertInto(Node& node, typename Node::Item item, CStack<CNode*>& path, ReinsertFlags& flags) {
  const long capacity = node.m_tree->getNodeCapacity();
  if (node.m_numEntries < capacity) {
    append(node, std::move(item));
    adjustPath(&node, path);
    return;
  }

  if (!path.isEmpty() && !flags.isSet(node.m_level)) {
    // Forced reinsertion: the entries farthest from the node's centre leave and come back in,
    // which often lets them settle in a better node instead of splitting this one.
    flags.set(node.m_level);
    std::vector<long> reinsertList;
    std::vector<long> keepList;
    chooseReinsert(node, entryOf(item).m_mbr.get(), reinsertList, keepList);
    std::vector<typename Node::Item> all = withNewEntry(node, std::move(item));
    resetEntries(node, keepList.size());
    for (long position : keepList) {
      node.m_entries.push_back(std::move(all[static_cast<std::size_t>(position)]));
    }
    node.m_numEntries = static_cast<long>(node.m_entries.size());
    if constexpr (std::is_same_v<Node, CIndexNode>) {
      copyChildrenOf(node);
    }
    recomputeNode(node);
    adjustPath(&node, path);
    for (long position : reinsertList) {
      node.m_tree->insertData(std::move(all[static_cast<std::size_t>(position)]), node.m_level,
                              flags);
    }
    return;
  }

  std::unique_ptr<Node> sibling = splitNode(node, std::move(item));
  if (!path.isEmpty()) {
    CIndexNode& parent = path.pop()->asIndex();
    parent.adjustTree(&node, std::move(sibling), path, flags);
  } else {
    node.m_tree->growRoot(std::move(sibling));
  }
}

}  // namespace

OverlapScratch& CRTree::overlapScratch() {
  if (!m_overlapScratch) m_overlapScratch = std::make_unique<OverlapScratch>();
  return *m_overlapScratch;
}

void CRTree::growRoot(std::unique_ptr<CNode> sibling) {
  auto root = std::make_unique<CIndexNode>(m_root->m_level + 1, this);
  append(*root, std::move(m_root));
  append(*root, std::move(sibling));
  m_root = std::move(root);
}

void CRTree::copyChildren() {
  // Something changed the tree from outside the insertion, so its nodes need not hold what
  // recomputing them would give: the insertion recomputes them from now on.
  m_wholeValues = false;
  std::vector<CNode*> stack{m_root.get()};
  while (!stack.empty()) {
    CNode* node = stack.back();
    stack.pop_back();
    if (node->isLeaf() || node->isStub()) continue;
    CIndexNode& index = node->asIndex();
    copyChildrenOf(index);
    for (const std::unique_ptr<CNode>& child : index.m_entries) stack.push_back(child.get());
  }
  m_childCopiesValid = true;
}

void CNode::insertEntry(std::unique_ptr<CEntry> entry) {
  RKNN_CHECK(entry != nullptr);
  // Called from outside the insertion: this node may sit in a parent whose copy of it goes stale.
  if (m_tree != nullptr) m_tree->m_childCopiesValid = false;
  // An entry owned as a CEntry is a data entry (nodes are owned as CNode), and only a leaf takes
  // one: a node's id is never negative, so a node passed this way is still refused.
  RKNN_CHECK(isLeaf() && entry->m_id < 0);
  append(asLeaf(), CDataEntry(*entry));
}

void CNode::insertEntry(std::unique_ptr<CNode> child) {
  RKNN_CHECK(child != nullptr);
  if (m_tree != nullptr) m_tree->m_childCopiesValid = false;
  append(asIndex(), std::move(child));
}

void CNode::recompute() {
  if (m_tree != nullptr) m_tree->m_childCopiesValid = false;
  if (isLeaf()) {
    recomputeNode(asLeaf());
  } else {
    recomputeNode(asIndex());
  }
}

void CNode::adjustTree(CStack<CNode*>& path, const CEntry* entry, bool recount) {
  if (m_tree != nullptr) m_tree->m_childCopiesValid = false;
  while (!path.isEmpty()) {
    // The path holds the index nodes an insertion descended through.
    CIndexNode& node = path.pop()->asIndex();
    if (recount) {
      recomputeNode(node);
    } else {
      node.m_mbr->setEmpty();
      for (const std::unique_ptr<CNode>& e : node.m_entries) {
        node.m_mbr->combine(e->m_mbr);
      }
      node.m_aggCount += entry->m_aggCount;
      node.m_aggValue += entry->m_aggValue;
    }
  }
}

void CIndexNode::adjustTree(CNode* splitNode, std::unique_ptr<CNode> sibling,
                            CStack<CNode*>& path, ReinsertFlags& flags) {
  if (m_tree->m_childCopiesValid) {
    refreshCopy(*this, splitNode);
  }
  recomputeNode(*this);
  insertData(std::move(sibling), path, flags);
}

void CIndexNode::insertData(std::unique_ptr<CNode> child, CStack<CNode*>& path,
                            ReinsertFlags& flags) {
  insertInto(*this, std::move(child), path, flags);
}

void CLeafNode::insertData(CDataEntry entry, CStack<CNode*>& path, ReinsertFlags& flags) {
  insertInto(*this, std::move(entry), path, flags);
}

void CNode::chooseReinsertNode(CRectangle* r, std::vector<long>& reinsertList,
                               std::vector<long>& keepList) {
  if (isLeaf()) {
    chooseReinsert(asLeaf(), r, reinsertList, keepList);
  } else {
    chooseReinsert(asIndex(), r, reinsertList, keepList);
  }
}

// ---- Splitting -------------------------------------------------------------------------------

namespace {

using SplitEntry = CNode::CSplitEntry;

// A split item with its rectangle copied beside it and the sort key of the current sort, so that
// the sorts and the group bounds read one array instead of every entry's rectangle. Sorting by
// the key gives every comparison the outcome that comparing the two entries' low (or high)
// coordinates on the axis gives, so std::sort moves the items exactly as it would move the entries.
struct SplitItem {
  double key;
  long position;
  Box box;
};

// Prefix and suffix MBRs of a sorted sequence, so that every distribution's two group
// rectangles are at hand without recombining the groups. Combining is a per-axis min/max, so
// the rectangles equal those built by combining each group into an empty rectangle; unionOf
// combines as CRectangle::combine does, from the empty rectangle's corners.
struct GroupBounds {
  std::vector<Box> prefix;  // prefix[j]: MBR of items 0..j
  std::vector<Box> suffix;  // suffix[j]: MBR of items j..n-1; suffix[n] is empty

  explicit GroupBounds(const std::vector<SplitItem>& items)
      : prefix(items.size()), suffix(items.size() + 1) {
    const std::size_t n = items.size();
    const CRectangle emptyRect;
    const Box empty = boxOf(&emptyRect);
    for (std::size_t j = 0; j < n; ++j) {
      prefix[j] = unionOf(j > 0 ? prefix[j - 1] : empty, items[j].box);
    }
    suffix[n] = empty;
    for (std::size_t j = n; j-- > 0;) {
      suffix[j] = unionOf(suffix[j + 1], items[j].box);
    }
  }
  // Group 1 holds the first `first` items.
  const Box& group1(long first) const { return prefix[static_cast<std::size_t>(first - 1)]; }
  const Box& group2(long first) const { return suffix[static_cast<std::size_t>(first)]; }
};

// CRectangle::getPerimeter().
inline double perimeterOf(const Box& b) { return 2 * (b.hx - b.lx) + 2 * (b.hy - b.ly); }

std::vector<SplitItem> sortedCopy(const std::vector<SplitItem>& items, long axis, bool byHigh) {
  std::vector<SplitItem> copy = items;
  for (SplitItem& item : copy) {
    item.key = byHigh ? (axis == 0 ? item.box.hx : item.box.hy)
                      : (axis == 0 ? item.box.lx : item.box.ly);
  }
  std::sort(copy.begin(), copy.end(),
            [](const SplitItem& a, const SplitItem& b) { return a.key < b.key; });
  return copy;
}

double marginSum(const std::vector<SplitItem>& sorted, long m, long distributions) {
  const GroupBounds bounds(sorted);
  double sum = 0.0;
  for (long k = 1; k <= distributions; ++k) {
    const long first = m - 1 + k;
    sum += perimeterOf(bounds.group1(first)) + perimeterOf(bounds.group2(first));
  }
  return sum;
}

}  // namespace

namespace {

template <class Node>
std::unique_ptr<Node> splitNode(Node& node, typename Node::Item item) {
  const long capacity = node.m_tree->getNodeCapacity();
  const long n = capacity + 1;
  const auto m = static_cast<long>(static_cast<double>(n) * node.m_tree->getSplitFactor());
  const long distributions = n - 2 * m + 2;
  RKNN_CHECK(m >= 1);

  RKNN_CHECK(static_cast<long>(node.m_entries.size()) == capacity);
  std::vector<typename Node::Item> all = withNewEntry(node, std::move(item));
  std::vector<SplitItem> items(static_cast<std::size_t>(n));
  for (long i = 0; i < n; ++i) {
    items[static_cast<std::size_t>(i)] = {
        0.0, i, boxOf(entryOf(all[static_cast<std::size_t>(i)]).m_mbr.get())};
  }

  // Axis: the smaller margin sum over all distributions (axis 0 on a tie); on the winning axis
  // the high sort unless the low sort's sum is strictly smaller.
  double bestValue = 0.0;
  std::vector<SplitItem> bestSorted;
  for (long axis = 0; axis < 2; ++axis) {
    std::vector<SplitItem> low = sortedCopy(items, axis, false);
    std::vector<SplitItem> high = sortedCopy(items, axis, true);
    const double sumLow = marginSum(low, m, distributions);
    const double sumHigh = marginSum(high, m, distributions);
    const double value = sumLow <= sumHigh ? sumLow : sumHigh;
    if (axis == 0 || value < bestValue) {
      bestValue = value;
      bestSorted = sumHigh <= sumLow ? std::move(high) : std::move(low);
    }
  }
  const std::vector<SplitItem>& sorted = bestSorted;

  // Distribution: least overlap, then least total area, then the smaller k.
  const GroupBounds bounds(sorted);
  long bestK = -1;
  double bestOverlap = 0.0;
  double bestArea = 0.0;
  for (long k = 1; k <= distributions; ++k) {
    const long first = m - 1 + k;
    const Box& g1 = bounds.group1(first);
    const Box& g2 = bounds.group2(first);
    const double overlap = intersectArea(g1, g2);
    const double area = areaOf(g1) + areaOf(g2);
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

  std::unique_ptr<Node> sibling = node.makeSibling();
  resetEntries(node, static_cast<std::size_t>(first));
  resetEntries(*sibling, static_cast<std::size_t>(n - first));
  for (long j = 0; j < n; ++j) {
    typename Node::Item& e =
        all[static_cast<std::size_t>(sorted[static_cast<std::size_t>(j)].position)];
    if (j < first) {
      node.m_entries.push_back(std::move(e));
    } else {
      sibling->m_entries.push_back(std::move(e));
    }
  }
  node.m_numEntries = static_cast<long>(node.m_entries.size());
  sibling->m_numEntries = static_cast<long>(sibling->m_entries.size());
  if constexpr (std::is_same_v<Node, CIndexNode>) {
    copyChildrenOf(node);
    copyChildrenOf(*sibling);
  }
  recomputeNode(node);
  recomputeNode(*sibling);
  return sibling;
}

}  // namespace

std::unique_ptr<CLeafNode> CLeafNode::split(CDataEntry entry) {
  return splitNode(*this, std::move(entry));
}

std::unique_ptr<CIndexNode> CIndexNode::split(std::unique_ptr<CNode> child) {
  return splitNode(*this, std::move(child));
}
