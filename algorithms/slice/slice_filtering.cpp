// SLICE's filtering phase: a best-first walk of the facility tree from q that offers every facility
// to the partitions it can affect and discards entries that can affect none of them; and the
// partition tests that prune tree entries against the partition bounds.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>

#include "algorithms/slice/slice.h"
#include "common/check.h"
#include "geometry/constants.h"
#include "geometry/point.h"
#include "geometry/rectangle.h"
#include "index/heap.h"
#include "index/node.h"
#include "index/rtree.h"
#include "run/query_record.h"
#include "run/pruning_trace.h"
#include "run/run_state.h"

namespace {

// A bound this large comes from a missing upper arc: nothing can be pruned against it.
constexpr double kUnbounded = 10000;
// No partition: minKthDist then never accepts a candidate on its own.
constexpr double kNoKthDist = 500000;

// Just under 90 degrees, so that a partition whose boundary is exactly 90 degrees away from the
// entry's angular extent, which no facility of the entry can affect, is left out of the test.
constexpr double kStraddlingReach = 89.99999;
constexpr float kReach = 89.9999f;

double partitionBound(const partitionInfo& partition) { return *partition.upperArcs.rbegin(); }

// Partition index of a range end; an end rounded to exactly 360 is the last partition.
int partitionIndex(double angle) {
  return std::clamp(static_cast<int>(angle / angle_range), 0, pNum - 1);
}

// Tests partitions first..last of r in order; true as soon as one of them may be affected.
bool anyAffected(CRectangle* r, int qid, int first, int last, double a, double x, double y) {
  for (int i = first; i <= last; ++i) {
    if (affectPartitions(r, qid, i, a, x, y)) return true;
  }
  return false;
}

}  // namespace

bool affectPartitions(CRectangle* r, int qid, int i, double a, double x, double y) {
  queryInfo& record = *queryTable[qid];
  CPoint* q = record.loc.get();
  RKNN_CHECK(i >= 0 && i < static_cast<int>(record.partitions.size()));
  const double o = partitionBound(record.partitions[i]);
  if (o > kUnbounded) return true;

  // The pruning decisions depend on the single-precision partition boundaries.
  const float c = static_cast<float>(angle_range * i);
  const float d = static_cast<float>(c + angle_range);
  if (c <= y && x <= d) {
    float g;
    if (c <= a && a <= d) {
      g = static_cast<float>(r->getMinDist(q));
    } else {
      // The nearest point of r within the partition lies on one of its boundary rays.
      const float atStart = r->MinDistAtAngle(q, c);
      g = std::min(atStart, r->MinDistAtAngle(q, d));
    }
    // A facility of r within twice the bound radius, inside the partition, may affect it.
    if (g < 4 * o && std::fabs(g - 4 * o) > rknn::kPruneTolerance) return true;
  }

  // Outside the partition's directions, a facility can only affect points within the bound if it
  // lies inside one of the circles of radius sqrt(o) around the two ends of the bound arc.
  const double s = std::sqrt(o);
  const CPoint p1(q, c, s);
  const CPoint p2(q, d, s);
  const double m1 = r->getMinDist(&p1);
  if (o > m1 && std::fabs(m1 - o) > rknn::kPruneTolerance) return true;
  const double m2 = r->getMinDist(&p2);
  return o > m2 && std::fabs(m2 - o) > rknn::kPruneTolerance;
}

bool FacilityPruned(CRectangle* r, int qid, int id) {
  queryInfo& record = *queryTable[qid];
  CPoint* q = record.loc.get();
  if (r->contains(q)) return false;
  const double md = r->getMinDist(q);
  if (md > 4 * record.maxBound) return true;
  if (md < 4 * record.minBound) return false;
  // A single facility is always offered: its arcs decide in updateArc.
  if (id < 0) return false;

  const CPoint closest = r->getClosestPointValue(*q);
  const double a = q->getAngle(&closest);
  double lo = 0;
  double hi = 0;
  r->getMaxMinAngle(&lo, &hi, q);

  // Only partitions within 90 degrees of the entry's angular extent can be affected.
  if (hi - lo > 180) {
    // r straddles the direction 0: it is seen from 0 up to lo and from hi up to 360.
    if (anyAffected(r, qid, 0, partitionIndex(lo + kStraddlingReach), a, 0, lo)) return false;
    return !anyAffected(r, qid, partitionIndex(hi - 90), pNum - 1, a, hi, 360);
  }
  const float L = static_cast<float>(lo - 90);
  const float U = static_cast<float>(hi + kReach);
  if (L < 0) {
    if (anyAffected(r, qid, 0, partitionIndex(U), a, lo, hi)) return false;
    return !anyAffected(r, qid, partitionIndex(L + 360), pNum - 1, a, lo, hi);
  }
  if (U > 360) {
    if (anyAffected(r, qid, partitionIndex(L), pNum - 1, a, lo, hi)) return false;
    return !anyAffected(r, qid, 0, partitionIndex(U - 360), a, lo, hi);
  }
  return !anyAffected(r, qid, partitionIndex(L), partitionIndex(U), a, lo, hi);
}

void SLICE_filtering(int qid) {
  queryInfo& record = *queryTable[qid];
  CPoint* q = record.loc.get();
  CNode* root = Ftree->getRoot();
  // The root's rectangle is not stored in the tree file; as the whole plane it is never pruned.
  root->m_mbr->blowHuge();
  CHeap heap;
  heap.insertNode(0, static_cast<CEntry*>(root));
  while (heap.getHeapSize() != 0) {
    CEntry* entry = static_cast<CEntry*>(heap.top()->getData());
    heap.pop();
    if (entry->m_id < 0) {
      ++EntryPrune_Point_Facility;
    } else {
      ++EntryPrune_Node_Facility;
    }
    if (FacilityPruned(entry->m_mbr, qid, static_cast<int>(entry->m_id))) {
      traceEntryPruned(entry);
      continue;
    }

    if (entry->m_id < 0) {
      CPoint p(entry->m_mbr->getLow());
      // The query's own facility bounds nothing: no point is closer to it than to q.
      if (!p.isSame(q)) updateZone(&p, qid, static_cast<int>(-entry->m_id));
      continue;
    }
    CNode* node = static_cast<CNode*>(entry);
    node->load();
    traceNodeRead(node);
    // SLICE's filtering does not consult the simulated buffer.
    ++PRUNE_PHASE_IO;
    ++FACILITY_TREE_IO;
    for (long i = 0; i < node->m_numEntries; ++i) {
      CEntry* child = node->getEntry(i);
      heap.insertNode(child->m_mbr->getMinDist(q), child);
    }
  }

  updateMinList(qid);
  for (partitionInfo& partition : record.partitions) {
    partition.arcBound = partitionBound(partition);
    partition.upperArcs.clear();
  }
}

void updateMinList(int qid) {
  queryInfo& record = *queryTable[qid];
  double smallest = kNoKthDist;
  for (int i = 0; i < pNum; ++i) {
    partitionInfo& partition = record.partitions[i];
    // std::list::sort is stable: facilities with equal lower arcs keep their arrival order.
    partition.minList.sort([](const std::unique_ptr<minObject>& x,
                              const std::unique_ptr<minObject>& y) {
      return x->lowerArc < y->lowerArc;
    });
    partition.kthDist = 0;
    if (k > 0 && !partition.minList.empty()) {
      auto it = partition.minList.begin();
      for (int j = 1; j < k && std::next(it) != partition.minList.end(); ++j) ++it;
      partition.kthDist = (*it)->lowerArc;
    }
    smallest = std::min(smallest, partition.kthDist);
  }
  record.minKthDist = smallest;
}

bool liesInPartition(CRectangle* r, int qid, int i, double a) {
  queryInfo& record = *queryTable[qid];
  CPoint* q = record.loc.get();
  RKNN_CHECK(i >= 0 && i < static_cast<int>(record.partitions.size()));
  const double b = record.partitions[i].arcBound;
  const double c = angle_range * i;
  const double d = c + angle_range;
  double m;
  // d - a == 360: the last partition ends at 360, which is the direction 0.
  if (d - a == 360 || (c <= a && a <= d)) {
    m = r->getMinDist(q);
  } else {
    const float atStart = r->MinDistAtAngle(q, static_cast<float>(c));
    m = std::min(atStart, r->MinDistAtAngle(q, static_cast<float>(d)));
  }
  // Points exactly at the bound lie on a bisector, equidistant from q and that facility, and can
  // be answers; the user test keeps them, so the node that holds them must be kept as well.
  return b > m || std::fabs(m - b) < rknn::kPruneTolerance;
}
