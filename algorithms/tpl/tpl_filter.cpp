// TPL's filter step: best-first walks of the facility tree from q that turn the facilities they
// reach into filter objects and record every entry they prune for the refinement. Which test runs,
// and when, is the difference between the variants.
#include <algorithm>
#include <memory>

#include "algorithms/tpl/tpl.h"
#include "geometry/constants.h"
#include "geometry/equation.h"
#include "geometry/point.h"
#include "geometry/rectangle.h"
#include "index/heap.h"
#include "index/node.h"
#include "index/rtree.h"
#include "run/experiment.h"
#include "run/pruning_trace.h"
#include "run/query_record.h"

namespace {

bool isDataEntry(const CEntry* e) { return e->m_id < 0; }

bool keepsHilbertOrder() { return tplRun().variant.hilbertOrder; }
bool takesFacilitiesUntested() { return tplRun().variant.facilitiesUntested; }

// Kept for the refinement, which reads what was pruned only for candidates that need it.
void record(queryInfo& r, CEntry* e) {
  traceEntryPruned(e);
  (isDataEntry(e) ? r.prunedPoints : r.prunedNodes).push_back(e);
}

// A facility the search reaches. The query's own facility bounds nothing (no point is strictly
// closer to it than to q) and is never a filter object. Another facility taken for q by the 1e-7
// rule, but not exactly at q, can still be strictly closer to a candidate than q is, so it is
// kept with the pruned points, where the refinement counts it like any other facility (unless the
// caller has recorded it already).
void add(int qid, CEntry* e, bool recorded = false) {
  queryInfo& r = *ex().queryTable[qid];
  CPoint p(e->m_mbr->getLow());
  const CPoint* q = r.loc.get();
  if (p.isSame(q)) {
    const bool exactlyAtQ = p.coord[0] == q->coord[0] && p.coord[1] == q->coord[1];
    if (!exactlyAtQ && !recorded) record(r, e);
    return;
  }
  ++ex().num_infObj;
  MD_addInfObj(static_cast<int>(-e->m_id), &p, qid);
}

// The root's rectangle is not stored in the tree file; as the whole plane it is never pruned.
void startSearch(CHeap& heap) {
  CNode* root = ex().Ftree->getRoot();
  root->m_mbr->blowHuge();
  heap.insertNode(0, static_cast<CEntry*>(root));
}

CEntry* popNearest(CHeap& heap) {
  CEntry* e = static_cast<CEntry*>(heap.top()->getData());
  heap.pop();
  return e;
}

// Filter-step reads go past the simulated buffer.
CNode* readNode(CEntry* e) {
  CNode* node = static_cast<CNode*>(e);
  node->load();
  traceNodeRead(node);
  ++ex().PRUNE_PHASE_IO;
  ++ex().FACILITY_TREE_IO;
  return node;
}

void countTested(const CEntry* e) {
  if (isDataEntry(e)) {
    ++ex().EntryPrune_Point_Facility;
  } else {
    ++ex().EntryPrune_Node_Facility;
  }
}

// The k-trim test of an entry, with the counter test beside it when the comparison is counted.
// The decision always follows the k-trim result.
double trimTested(CEntry* e, int qid) {
  countTested(e);
  const double t = K_Trim_TPL(e->m_mbr, qid);
  if (ex().TPL_COMPARE) {
    const bool oldPrunes = t >= rknn::kTrimPrunes;
    const bool newPrunes = getCounterOfRec(e->m_mbr, qid) >= ex().k;
    if (oldPrunes && !newPrunes)
      ++(isDataEntry(e) ? ex().TPL_OLD_NEW_POINT : ex().TPL_OLD_NEW_NODE);
    if (newPrunes && !oldPrunes)
      ++(isDataEntry(e) ? ex().TPL_NEW_OLD_POINT : ex().TPL_NEW_OLD_NODE);
  }
  return t;
}

}  // namespace

void MD_addInfObj(int fid, CPoint* p, int qid) {
  queryInfo& r = *ex().queryTable[qid];
  auto obj = std::make_unique<infobj>();
  obj->objID = fid;
  obj->loc = std::make_unique<CPoint>(*p);
  obj->bisector = std::make_unique<CEquation>(r.loc.get(), obj->loc.get());
  obj->numVertices = 0;
  TplRunState& run = tplRun();
  if (r.infList.empty()) {
    run.filterTerms.clear();
    run.filterKeys.clear();
    run.filterPlaces.clear();
    run.filterTermsOf = &r;
  }
  // Terms (and keys and places) that follow the list so far follow it with the new object too.
  const bool termsFollow = run.filterTermsOf == &r && run.filterTerms.size() == r.infList.size();
  const TplRunState::FilterTerm term = kTrimTermOf(*r.loc, *p);
  if (keepsHilbertOrder()) {
    const double key = static_cast<double>(p->cal_hilbert(15, 2, 1.0));
    obj->hilbertValue = key;
    // Before the first larger key: equal keys keep their arrival order.
    const bool placesFollow = termsFollow && run.filterKeys.size() == r.infList.size() &&
                              run.filterPlaces.size() == r.infList.size();
    if (placesFollow) {
      const auto larger = std::upper_bound(run.filterKeys.begin(), run.filterKeys.end(), key);
      const std::ptrdiff_t position = larger - run.filterKeys.begin();
      const auto at = static_cast<std::size_t>(position) == run.filterPlaces.size()
                          ? r.infList.end()
                          : run.filterPlaces[static_cast<std::size_t>(position)];
      const auto placed = r.infList.insert(at, std::move(obj));
      run.filterKeys.insert(larger, key);
      run.filterPlaces.insert(run.filterPlaces.begin() + position, placed);
      run.filterTerms.insert(run.filterTerms.begin() + position, term);
    } else {
      auto at = r.infList.begin();
      std::size_t position = 0;
      while (at != r.infList.end() && !((*at)->hilbertValue > key)) {
        ++at;
        ++position;
      }
      r.infList.insert(at, std::move(obj));
      if (termsFollow) {
        run.filterTerms.insert(run.filterTerms.begin() + static_cast<std::ptrdiff_t>(position),
                               term);
      }
    }
  } else {
    r.infList.push_back(std::move(obj));
    if (termsFollow) run.filterTerms.push_back(term);
  }
  if (ex().isMono && !tplRun().TPL_MONO_POINT_PRUNED) {
    ex().UCandidates += 1;
    auto cand = std::make_unique<TPLCand>();
    cand->remaining = ex().k;
    cand->objID = fid;
    cand->loc = std::make_unique<CPoint>(*p);
    r.tplCands.push_back(std::move(cand));
  }
}

void TPL_Pruning_Original(int qid) {
  queryInfo& r = *ex().queryTable[qid];
  const CPoint* q = r.loc.get();
  CHeap heap;
  startSearch(heap);
  while (heap.getHeapSize() != 0) {
    CEntry* e = popNearest(heap);
    // A variant may take every facility it reaches and prune only nodes.
    if (takesFacilitiesUntested() && isDataEntry(e)) {
      add(qid, e);
      continue;
    }
    // Tested again at pop: the filter set has grown since the entry was inserted.
    if (trimTested(e, qid) >= rknn::kTrimPrunes) {
      record(r, e);
      continue;
    }
    if (isDataEntry(e)) {
      add(qid, e);
      continue;
    }
    CNode* node = readNode(e);
    for (long i = 0; i < node->m_numEntries; ++i) {
      CEntry* child = node->getEntry(i);
      if (takesFacilitiesUntested() && isDataEntry(child)) {
        heap.insertNode(child->m_mbr->getMinDist(q), child);
        continue;
      }
      const double t = trimTested(child, qid);
      if (t < rknn::kTrimPrunes) {
        heap.insertNode(t, child);
      } else {
        record(r, child);
      }
    }
  }
}

void TPL_MONO_pruningPhase(int qid) {
  queryInfo& r = *ex().queryTable[qid];
  const CPoint* q = r.loc.get();
  CHeap heap;
  startSearch(heap);
  while (heap.getHeapSize() != 0) {
    CEntry* e = popNearest(heap);
    tplRun().TPL_MONO_POINT_PRUNED = false;
    const bool pruned = getCounterOfRec(e->m_mbr, qid) >= ex().k;
    if (isDataEntry(e)) {
      if (pruned) {
        // No answer, but still a facility that lowers what later entries may hold.
        tplRun().TPL_MONO_POINT_PRUNED = true;
        record(r, e);
      }
      add(qid, e, pruned);
      continue;
    }
    if (pruned) {
      record(r, e);
      continue;
    }
    CNode* node = readNode(e);
    for (long i = 0; i < node->m_numEntries; ++i) {
      CEntry* child = node->getEntry(i);
      heap.insertNode(child->m_mbr->getMinDist(q), child);
    }
  }
  tplRun().TPL_MONO_POINT_PRUNED = false;
}

void TPL_BRNN_pruningPhase(int qid) {
  queryInfo& r = *ex().queryTable[qid];
  const CPoint* q = r.loc.get();
  CHeap heap;
  startSearch(heap);
  while (heap.getHeapSize() != 0) {
    CEntry* e = popNearest(heap);
    if (isDataEntry(e)) {
      // A variant may take every facility it reaches; the other tests facilities too.
      if (takesFacilitiesUntested()) {
        add(qid, e);
        continue;
      }
      ++ex().EntryPrune_Point_Facility;
      if (getCounterOfRec(e->m_mbr, qid) < ex().k) {
        add(qid, e);
      } else {
        record(r, e);
      }
      continue;
    }
    ++ex().EntryPrune_Node_Facility;
    if (getCounterOfRec(e->m_mbr, qid) >= ex().k) {
      record(r, e);
      continue;
    }
    CNode* node = readNode(e);
    for (long i = 0; i < node->m_numEntries; ++i) {
      CEntry* child = node->getEntry(i);
      heap.insertNode(child->m_mbr->getMinDist(q), child);
    }
  }
}
