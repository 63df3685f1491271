// SLICE's verification: a candidate is checked against the significant facilities of its own
// partition only, in ascending lower-arc order, without reading the facility tree again; and the
// pruning of user-tree entries against the final partition bounds.
#include <algorithm>
#include <cmath>
#include <vector>

#include "algorithms/range_count/range_count.h"
#include "algorithms/slice/slice.h"
#include "geometry/constants.h"
#include "geometry/point.h"
#include "geometry/rectangle.h"
#include "index/node.h"
#include "index/rtree.h"
#include "run/query_record.h"
#include "run/pruning_trace.h"
#include "run/run_state.h"

namespace {

// Corner angles reach the user test rounded to single precision, so an entry a hair below a
// partition boundary can be seen at exactly that boundary (for example a user at 269.99999999997
// degrees seen at 270). A range that starts exactly on a boundary also tests the partition below
// it, where the entry really lies: the partition above never meets it and would prune it.
int firstPartitionAt(double angle) {
  int i = static_cast<int>(angle / angle_range);
  if (i > 0 && i * angle_range == angle) --i;
  return std::clamp(i, 0, pNum - 1);
}

// A range end rounded to exactly 360 is the last partition.
int lastPartitionAt(double angle) {
  return std::clamp(static_cast<int>(angle / angle_range), 0, pNum - 1);
}

bool anyLiesIn(CRectangle* r, int qid, int first, int last, double a) {
  for (int i = first; i <= last; ++i) {
    if (liesInPartition(r, qid, i, a)) return true;
  }
  return false;
}

}  // namespace

bool isRkNN(CPoint* p, int qid) {
  queryInfo& record = *queryTable[qid];
  CPoint* q = record.loc.get();
  const double d = p->getDist(q);
  // Nearer than the k-th lower arc of every partition: fewer than k facilities can be closer.
  if (d < record.minKthDist && std::fabs(d - record.minKthDist) > rknn::kPruneTolerance) {
    return true;
  }
  const partitionInfo& partition = record.partitions[slicePartitionOf(q->getAngle(p))];
  if (partition.kthDist > d && std::fabs(d - partition.kthDist) > rknn::kPruneTolerance) {
    return true;
  }
  if (partition.minList.empty()) return true;

  int count = 0;
  for (const auto& object : partition.minList) {
    // The list is sorted by lower arc: from here on no facility can be closer to p than q.
    if (!(d > object->lowerArc)) break;
    // Strictly closer counts, in both forms, however small the margin: with coordinates such as
    // 0.35, distances equal on paper differ by a rounding step, and every other verification of
    // the workbench (the range count, the reference) decides on the doubles as they are.
    if (object->loc->getDist(p) < d && ++count >= k) return false;
  }
  return true;
}

bool UserFiltering(CRectangle* r, int qid, int id) {
  queryInfo& record = *queryTable[qid];
  CPoint* q = record.loc.get();
  if (r->contains(q)) return false;
  const double md = r->getMinDist(q);
  if (md > record.maxBound) return true;
  if (md < record.minBound && std::fabs(md - record.minBound) > rknn::kPruneTolerance) {
    return false;
  }

  if (id < 0) {
    CPoint p(r->getLow());
    const partitionInfo& partition = record.partitions[slicePartitionOf(q->getAngle(&p))];
    const double d = q->getDist(&p);
    if (partition.arcBound > d) return false;
    // A user exactly at its partition's bound goes to verification.
    return !(std::fabs(d - partition.arcBound) < rknn::kPruneTolerance);
  }

  double lo = 0;
  double hi = 0;
  r->getMaxMinAngle(&lo, &hi, q);
  const CPoint closest = r->getClosestPointValue(*q);
  const double a = q->getAngle(&closest);
  if (hi - lo > 180) {
    // r straddles the direction 0: it is seen from 0 up to lo and from hi up to 360.
    if (anyLiesIn(r, qid, 0, lastPartitionAt(lo), a)) return false;
    return !anyLiesIn(r, qid, firstPartitionAt(hi), pNum - 1, a);
  }
  return !anyLiesIn(r, qid, firstPartitionAt(lo), lastPartitionAt(hi), a);
}

void SLICE_MONO_Verification(int qid) {
  queryInfo& record = *queryTable[qid];
  const int own = queryOwnFacility(qid);
  for (const auto& [id, point] : record.facilityMap) {
    if (id == own) continue;
    if (isRkNN(point, qid)) record.rknnSet.insert(id);
  }
  traceQueryReady(qid);  // the significant facilities go now, before resetQuery
  // The map only borrows the minObjects' points; resetQuery empties it without releasing them.
  for (partitionInfo& partition : record.partitions) partition.minList.clear();
}

void SLICE_BRNN_Verification(int qid) {
  queryInfo& record = *queryTable[qid];
  CNode* root = Utree->getRoot();
  root->m_mbr->blowHuge();
  std::vector<CEntry*> stack{root};
  while (!stack.empty()) {
    CEntry* entry = stack.back();
    stack.pop_back();
    if (entry->m_id < 0) {
      ++EntryPrune_Point_User;
    } else {
      ++EntryPrune_Node_User;
    }
    if (UserFiltering(entry->m_mbr, qid, static_cast<int>(entry->m_id))) continue;

    if (entry->m_id < 0) {
      UCandidates += 1;
      verify_util.start();
      CPoint p(entry->m_mbr->getLow());
      if (isRkNN(&p, qid)) record.rknnSet.insert(static_cast<int>(-entry->m_id));
      verify_util.stop(verify_time);
      continue;
    }
    CNode* node = static_cast<CNode*>(entry);
    node->load();
    // User-tree reads do not go through the simulated buffer.
    ++REFINE_PHASE_IO;
    ++USER_TREE_IO;
    // Pushed in entry order, so the last entry is taken first.
    for (long i = 0; i < node->m_numEntries; ++i) stack.push_back(node->getEntry(i));
  }
}
