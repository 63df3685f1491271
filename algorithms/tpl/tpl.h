// TPL: pruning with perpendicular bisectors. A point on f's side of the bisector of q and f for k
// different facilities f cannot have q among its k nearest facilities. The filter step walks Ftree
// best-first, collects the facilities it reaches as filter objects and records what it prunes; the
// refinement decides every candidate against what is in memory first and then reads the recorded
// nodes one at a time. Algorithms 3 and 12 (facilities are the answers), 8, 14, 15 and 16 (users).
#pragma once

#include <list>
#include <memory>
#include <vector>

#include "geometry/point.h"
#include "run/experiment.h"
#include "run/query_record.h"

class CEntry;
struct queryInfo;
class CNode;
class CPoint;
class CRectangle;

// The choices that tell the TPL numbers apart beside their driver (the registry's rows hold them).
struct TplVariant {
  // The filter set is kept along the Hilbert curve, so that the k consecutive objects of a k-trim
  // combination tend to lie near each other.
  bool hilbertOrder = false;
  // Every facility the filter reaches joins the filter set untested; only nodes are pruned.
  bool facilitiesUntested = false;
};

// What TPL keeps in the experiment.
struct TplRunState {
  TplVariant variant;  // of the running query
  // Set while the monochromatic counter filter handles a facility it has just pruned: the
  // facility still joins the filter set but gets no candidate.
  bool TPL_MONO_POINT_PRUNED = false;
  // The k-trim test's terms of each filter object's bisector of (q, f), in infList's order:
  // z is strictly closer to f than to q exactly when wx * zx + wy * zy < c. MD_addInfObj keeps
  // them beside the list of the query in filterTermsOf; the test computes them afresh from the
  // list whenever they do not match it.
  struct FilterTerm {
    double wx, wy, c;
    CPoint f;  // the object's location, for the tests that compare distances to it
  };
  std::vector<FilterTerm> filterTerms;
  const queryInfo* filterTermsOf = nullptr;
  // Beside them, where the filter set is kept in Hilbert order: each object's key and place in
  // infList, so that a new object finds its place by a binary search instead of a walk along
  // the list.
  std::vector<double> filterKeys;
  std::vector<std::list<std::unique_ptr<infobj>>::iterator> filterPlaces;
};
inline TplRunState& tplRun() { return ex().state<TplRunState>(); }

// Per-query drivers; each fills queryTable[qid]->rknnSet and ends with resetQuery(qid).
void TPL_MONO(int qid, TplVariant variant);      // k-trim filter, monochromatic refinement
void TPL_MONO_OPT(int qid, TplVariant variant);  // counter filter, monochromatic refinement
void TPL_BRNN(int qid, TplVariant variant);      // k-trim filter and user search (k-trim test)
void TPL_BRNN_OPT(int qid, TplVariant variant);  // counter filter and user search (counter test)
// What a TPL query leaves in its record for resetQuery to release.
void releaseTplRecord(queryInfo& record);

// ---- Pruning tests (tpl_dominance.cpp) ------------------------------------------------------
// The k-trim terms of the bisector of q and a filter object at f.
TplRunState::FilterTerm kTrimTermOf(const CPoint& q, const CPoint& f);
// tplRun().filterTerms, brought into line with record's infList where they are not.
const std::vector<TplRunState::FilterTerm>& filterTermsOf(const queryInfo& record);
// kTrimPrunes when the filter set of query qid proves that no point of r can be an answer;
// otherwise r's squared minimum distance from q (the heap key).
double K_Trim_TPL(CRectangle* r, int qid);
// The same test one combination after the other, each of its k filter objects clipped anew when
// the box has changed: what K_Trim_TPL computes with its window slid instead (and in this form
// for rectangles with an unbounded side), kept as the plain statement to compare it with.
double K_Trim_TPL_ByCombination(CRectangle* r, int qid);
// A lower bound on the number of filter objects strictly closer than q to every point of r;
// counting stops as soon as it reaches k, so "pruned" is a result of k or more.
int getCounterOfRec(CRectangle* r, int qid);

// ---- Filter step (tpl_filter.cpp) -----------------------------------------------------------
// Adds facility fid at p (copied) to the filter set, in Hilbert order when the variant keeps it
// and in arrival order otherwise, and in the monochromatic forms makes it a candidate.
void MD_addInfObj(int fid, CPoint* p, int qid);
void TPL_Pruning_Original(int qid);   // k-trim, tested at pop and at insertion
void TPL_MONO_pruningPhase(int qid);  // counter test at pop; pruned facilities still filter
void TPL_BRNN_pruningPhase(int qid);  // counter test at pop

// ---- Refinement and verification (tpl_refine.cpp) --------------------------------------------
// Appends a candidate with remaining = k for object id at p (owned by the candidate from now on).
void MD_addCands(int id, std::unique_ptr<CPoint> p, int qid);
// The next facility-tree node to read: among the nodes of the lowest level that candidates wait
// for, the one most of them wait for (the first met on ties); removed from every toVisit list.
// Only called while candidates remain, each with something to visit.
CNode* findNext(int qid);
// One decision round of every candidate against the current prunedPoints and prunedNodes.
void TPL_Refinement_Round(int qid);
// Rounds, each followed by one node read, until every candidate is decided.
void TPL_Refinement_Loop(int qid);
void TPL_MONO_refinement(int qid);
void TPL_BRNN_refinement_OLD(int qid);  // user search with the k-trim test
void TPL_BRNN_refinement(int qid);      // user search with the counter test
void TPL_BRNN_Verification(int qid);
