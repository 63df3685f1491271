// TPL's refinement: candidates are decided against the facilities already in memory, then against
// the recorded facility-tree nodes, read one at a time (lowest level first, the node most
// candidates wait for). The bichromatic forms first collect their candidates from the user tree.
#include <iterator>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "algorithms/tpl/tpl.h"
#include "geometry/constants.h"
#include "geometry/exact_predicates.h"
#include "geometry/point.h"
#include "geometry/rectangle.h"
#include "index/node.h"
#include "index/rtree.h"
#include "run/experiment.h"
#include "run/query_record.h"
#include "run/user_tree_walk.h"

namespace {

// A level no tree reaches, so the first node met always lowers it.
constexpr long kNoLevel = 500000;

// Every point of R is strictly closer to c than q is: R is convex and so is the open disk of the
// points closer to c than q, so the four corners decide. Exact, like every test below that makes
// a candidate an answer or rules it out; away from ties it is the rounded comparison of the
// farthest corner's squared distance.
bool whollyCloser(const CPoint& c, const CRectangle& R, const CPoint& q) {
  const double* lo = R.getLow();
  const double* hi = R.getHigh();
  for (int corner = 0; corner < 4; ++corner) {
    const CPoint at(corner & 1 ? hi[0] : lo[0], corner & 2 ? hi[1] : lo[1]);
    if (!rknn::strictlyCloser(c, at, q)) return false;
  }
  return true;
}

}  // namespace

void MD_addCands(int id, std::unique_ptr<CPoint> p, int qid) {
  auto cand = std::make_unique<TPLCand>();
  cand->remaining = ex().k;
  cand->objID = id;
  cand->loc = std::move(p);
  ex().queryTable[qid]->tplCands.push_back(std::move(cand));
}

void TPL_Refinement_Round(int qid) {
  queryInfo& r = *ex().queryTable[qid];
  const CPoint* q = r.loc.get();
  for (auto it = r.tplCands.begin(); it != r.tplCands.end();) {
    TPLCand& c = **it;
    const double toQuery = rknn::roundedSquaredDistance(*c.loc, *q);
    bool eliminated = false;
    for (CEntry* e : r.prunedPoints) {
      const CPoint at(e->m_mbr->getLow());
      if (rknn::strictlyCloserTo(*c.loc, at, *q, toQuery)) --c.remaining;
      if (c.remaining <= 0) {
        eliminated = true;
        break;
      }
    }
    // A node wholly closer to c than q is, with enough objects, decides c without being read.
    for (auto n = r.prunedNodes.begin(); !eliminated && n != r.prunedNodes.end(); ++n) {
      eliminated = (*n)->m_aggCount >= c.remaining && whollyCloser(*c.loc, *(*n)->m_mbr, *q);
    }
    if (eliminated) {
      it = r.tplCands.erase(it);
      continue;
    }
    for (CEntry* n : r.prunedNodes) {
      // Node entries of the facility tree are its nodes.
      const CPoint nearest = rknn::clampToRectangle(*c.loc, n->m_mbr->getLow(), n->m_mbr->getHigh());
      if (rknn::strictlyCloserTo(*c.loc, nearest, *q, toQuery)) {
        c.toVisit.push_back(static_cast<CNode*>(n));
      }
    }
    if (c.toVisit.empty()) {
      // Nothing left that could hold a closer facility.
      r.rknnSet.insert(c.objID);
      it = r.tplCands.erase(it);
    } else {
      ++it;
    }
  }
}

CNode* findNext(int qid) {
  queryInfo& r = *ex().queryTable[qid];
  long lowest = kNoLevel;
  // Nodes of the lowest level in order of first appearance, with how many candidates wait for
  // each; slot finds a node's place by its number.
  std::vector<std::pair<CNode*, int>> tally;
  std::unordered_map<long, size_t> slot;
  for (const auto& cand : r.tplCands) {
    for (CNode* n : cand->toVisit) {
      if (n->m_level < lowest) {
        lowest = n->m_level;
        tally.assign(1, {n, 1});
        slot.clear();
        slot[n->m_id] = 0;
      } else if (n->m_level == lowest) {
        auto [at, inserted] = slot.try_emplace(n->m_id, tally.size());
        if (inserted) {
          tally.emplace_back(n, 1);
        } else {
          ++tally[at->second].second;
        }
      }
    }
  }
  size_t best = 0;
  for (size_t i = 1; i < tally.size(); ++i) {
    if (tally[i].second > tally[best].second) best = i;
  }
  CNode* next = tally.at(best).first;
  for (const auto& cand : r.tplCands) {
    cand->toVisit.remove_if([next](const CNode* n) { return n->m_id == next->m_id; });
  }
  return next;
}

void TPL_Refinement_Loop(int qid) {
  queryInfo& r = *ex().queryTable[qid];
  while (!r.tplCands.empty()) {
    TPL_Refinement_Round(qid);
    if (r.tplCands.empty()) break;
    r.prunedPoints.clear();
    r.prunedNodes.clear();
    CNode* node = findNext(qid);
    node->load();
    // Refinement reads go past the simulated buffer.
    ++ex().VERIFY_PHASE_IO;
    ++ex().VERIFY_BUFFERED_IO;
    ++ex().FACILITY_TREE_IO;
    auto& into = node->isLeaf() ? r.prunedPoints : r.prunedNodes;
    for (long i = 0; i < node->m_numEntries; ++i) into.push_back(node->getEntry(i));
  }
}

void TPL_MONO_refinement(int qid) {
  queryInfo& r = *ex().queryTable[qid];
  const CPoint* q = r.loc.get();
  ex().verify_util.start();
  // The candidates are facilities themselves: each pair is counted once, in both directions.
  for (auto it = r.tplCands.begin(); it != r.tplCands.end();) {
    TPLCand& c = **it;
    const double cToQuery = rknn::roundedSquaredDistance(*c.loc, *q);
    for (auto jt = std::next(it); jt != r.tplCands.end(); ++jt) {
      TPLCand& d = **jt;
      if (c.objID == d.objID) continue;
      // One squared distance between the two serves both directions, as it is the same value.
      const double between = rknn::roundedSquaredDistance(*c.loc, *d.loc);
      if (rknn::compareRoundedDistances(between, cToQuery, *c.loc, *d.loc, *q) < 0) --c.remaining;
      const double dToQuery = rknn::roundedSquaredDistance(*d.loc, *q);
      if (rknn::compareRoundedDistances(between, dToQuery, *d.loc, *c.loc, *q) < 0) --d.remaining;
    }
    if (c.remaining <= 0) {
      it = r.tplCands.erase(it);
    } else {
      ++it;
    }
  }
  TPL_Refinement_Loop(qid);
  ex().verify_util.stop(ex().verify_time);
}

namespace {

// Depth-first over the user tree (last pushed, first taken); every user that the test keeps
// becomes a candidate. Then the candidates are verified.
template <typename Keeps>
void searchUserTree(int qid, Keeps keeps) {
  std::vector<CEntry*> stack;
  walkUserTree(
      stack, [&](CEntry* node) { return keeps(node->m_mbr); },
      [&](CEntry* user) {
        if (!keeps(user->m_mbr)) return;
        ex().UCandidates += 1;
        MD_addCands(static_cast<int>(-user->m_id),
                    std::make_unique<CPoint>(user->m_mbr->getLow()), qid);
      });
  ex().verify_util.start();
  TPL_BRNN_Verification(qid);
  ex().verify_util.stop(ex().verify_time);
}

}  // namespace

void TPL_BRNN_refinement_OLD(int qid) {
  searchUserTree(qid, [qid](CRectangle* r) { return K_Trim_TPL(r, qid) < rknn::kTrimPrunes; });
}

void TPL_BRNN_refinement(int qid) {
  searchUserTree(qid, [qid](CRectangle* r) { return getCounterOfRec(r, qid) < ex().k; });
}

void TPL_BRNN_Verification(int qid) {
  queryInfo& r = *ex().queryTable[qid];
  const CPoint* q = r.loc.get();
  const std::vector<TplRunState::FilterTerm>& terms = filterTermsOf(r);
  for (auto it = r.tplCands.begin(); it != r.tplCands.end();) {
    TPLCand& c = **it;
    const double toQuery = rknn::roundedSquaredDistance(*c.loc, *q);
    // The objects in infList's order, their locations side by side; a candidate with none
    // remaining is dropped whatever the other objects would say.
    for (const TplRunState::FilterTerm& f : terms) {
      if (rknn::strictlyCloserTo(*c.loc, f.f, *q, toQuery) && --c.remaining <= 0) break;
    }
    if (c.remaining <= 0) {
      it = r.tplCands.erase(it);
    } else {
      ++it;
    }
  }
  TPL_Refinement_Loop(qid);
}
