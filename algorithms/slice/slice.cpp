// The two per-query drivers of SLICE: partitions set up outside the phase timers, a timed
// filtering phase and a timed verification, then the record is emptied of everything but its
// answers. A query runs on the driver's compact working state, whose storage stays from one query
// to the next; with a drawing trace attached it runs on the query record, which the trace reads.
#include "algorithms/slice/slice.h"

#include <algorithm>
#include <iostream>

#include "algorithms/range_count/range_count.h"
#include "algorithms/slice/slice_conic.h"
#include "algorithms/slice/slice_engine.h"
#include "algorithms/slice/slice_views.h"
#include "common/check.h"
#include "run/experiment.h"
#include "run/kept_storage.h"
#include "run/pruning_trace.h"
#include "run/query_record.h"

namespace {

using slice_detail::SliceState;
using slice_detail::StateView;

// Fresh partitions and their initial bounds; the progress line of every hundredth query is
// written by the callers, which differ in where they write it.
void startPartitions(int qid, int n) {
  // One partition has no angular bounds; the program rejects pNum below 2 at start-up.
  RKNN_CHECK(n >= 2 && n == ex().pNum);
  queryInfo& record = *ex().queryTable[qid];
  record.partitions.clear();
  record.partitions.resize(n);
  ex().angle_range = 360.0 / n;
}

void initialise(int qid) {
  sliceRun().isInitSLICE = true;
  initQuerySLICE(qid);
  sliceRun().isInitSLICE = false;
}

void progressLine(int qid) {
  if (qid % 100 == 0) *ex().progress << "query num" << qid << std::endl;
}

SliceState& workingState() {
  static KeptStorage<SliceState> state;
  return *state;
}

// The working state's counterpart of startPartitions and initialise.
StateView startWorkingState(int qid, int n) {
  RKNN_CHECK(n >= 2 && n == ex().pNum);
  queryInfo& record = *ex().queryTable[qid];
  SliceState& state = workingState();
  state.start(record.loc.get(), n, record);
  ex().angle_range = 360.0 / n;
  return StateView{state};
}

void initialiseWorkingState(const StateView& view) {
  sliceRun().isInitSLICE = true;
  slice_detail::initQuery(view);
  sliceRun().isInitSLICE = false;
}

// The record keeps the bounds the query ended with, as it does when the query runs on it.
void keepBounds(const SliceState& state, queryInfo& record) {
  record.maxBound = state.maxBoundValue;
  record.minBound = state.minBoundValue;
  record.minKthDist = state.minKthDistValue;
}

// The monochromatic verification on the working state: every significant facility once, the
// location it first arrived with (as the record's facility map keeps it), except q's own and
// those within 1e-7 of q on both axes, which count as q's own and are never answers.
void verifyFacilities(const StateView& view, int qid) {
  queryInfo& record = *ex().queryTable[qid];
  auto& facilities = view.state.facilities;
  std::stable_sort(facilities.begin(), facilities.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  const int own = queryOwnFacility(qid);
  for (std::size_t i = 0; i < facilities.size(); ++i) {
    const int id = facilities[i].first;
    if (i > 0 && facilities[i - 1].first == id) continue;
    if (id == own || facilities[i].second.isSame(record.loc.get())) continue;
    if (slice_detail::isAnswer(view, facilities[i].second)) record.rknnSet.insert(id);
  }
}

// The candidates of the conic verification: the facilities verifyFacilities would verify, each
// once, at the location it first arrived with.
std::vector<std::pair<int, CPoint>>& conicCandidates() {
  static KeptStorage<std::vector<std::pair<int, CPoint>>> candidates;
  return *candidates;
}

// The monochromatic conic verification, k being raised by one for the query as SLICE raises it.
void verifyFacilitiesByConics(std::vector<std::pair<int, CPoint>>& facilities, int qid) {
  queryInfo& record = *ex().queryTable[qid];
  std::stable_sort(facilities.begin(), facilities.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  const int own = queryOwnFacility(qid);
  auto& candidates = conicCandidates();
  candidates.clear();
  for (std::size_t i = 0; i < facilities.size(); ++i) {
    const int id = facilities[i].first;
    if (i > 0 && facilities[i - 1].first == id) continue;
    if (id == own || facilities[i].second.isSame(record.loc.get())) continue;
    candidates.push_back(facilities[i]);
  }
  slice_detail::conicVerify(candidates, *record.loc, ex().k - 1, own, true, record.rknnSet);
}

// The bichromatic conic verification, timed as SLICE times the verification of its users.
void verifyUsersByConics(std::vector<std::pair<int, CPoint>>& candidates, int qid) {
  queryInfo& record = *ex().queryTable[qid];
  ex().verify_util.start();
  slice_detail::conicVerify(candidates, *record.loc, ex().k, queryOwnFacility(qid), false,
                            record.rknnSet);
  ex().verify_util.stop(ex().verify_time);
}

void monoOnRecord(int qid, int n, bool conic) {
  startPartitions(qid, n);
  // Each candidate facility finds itself in its partition's list and counts itself once, and the
  // bounds keep one more upper arc: both work with k + 1 for the length of the query.
  ex().k = ex().k + 1;
  initialise(qid);
  progressLine(qid);

  ex().p1_util.start();
  SLICE_filtering(qid);
  ex().p1_util.stop(ex().p1_time);

  ex().p2_util.start();
  if (conic) {
    queryInfo& record = *ex().queryTable[qid];
    std::vector<std::pair<int, CPoint>> facilities;
    for (const auto& [id, point] : record.facilityMap) facilities.emplace_back(id, *point);
    verifyFacilitiesByConics(facilities, qid);
    traceQueryReady(qid);
    for (partitionInfo& partition : record.partitions) partition.minList.clear();
  } else {
    SLICE_MONO_Verification(qid);
  }
  ex().p2_util.stop(ex().p2_time);

  ex().k = ex().k - 1;
}

void monoOnWorkingState(int qid, int n, bool conic) {
  const StateView view = startWorkingState(qid, n);
  // As in monoOnRecord: k + 1 for the length of the query.
  ex().k = ex().k + 1;
  initialiseWorkingState(view);
  progressLine(qid);

  ex().p1_util.start();
  slice_detail::filter(view, view.state.heap);
  ex().p1_util.stop(ex().p1_time);

  ex().p2_util.start();
  if (conic) {
    verifyFacilitiesByConics(view.state.facilities, qid);
  } else {
    verifyFacilities(view, qid);
  }
  ex().p2_util.stop(ex().p2_time);

  ex().k = ex().k - 1;
  keepBounds(view.state, *ex().queryTable[qid]);
}

void brnnOnRecord(int qid, int n, bool conic) {
  startPartitions(qid, n);
  progressLine(qid);
  initialise(qid);

  ex().p1_util.start();
  SLICE_filtering(qid);
  ex().p1_util.stop(ex().p1_time);

  ex().p2_util.start();
  if (conic) {
    queryInfo& record = *ex().queryTable[qid];
    std::vector<CEntry*> stack;
    auto& candidates = conicCandidates();
    slice_detail::collectUsers(slice_detail::RecordView{record}, stack, candidates);
    verifyUsersByConics(candidates, qid);
  } else {
    SLICE_BRNN_Verification(qid);
  }
  ex().p2_util.stop(ex().p2_time);
}

void brnnOnWorkingState(int qid, int n, bool conic) {
  const StateView view = startWorkingState(qid, n);
  progressLine(qid);
  initialiseWorkingState(view);

  ex().p1_util.start();
  slice_detail::filter(view, view.state.heap);
  ex().p1_util.stop(ex().p1_time);

  ex().p2_util.start();
  if (conic) {
    auto& candidates = conicCandidates();
    slice_detail::collectUsers(view, view.state.stack, candidates);
    verifyUsersByConics(candidates, qid);
  } else {
    slice_detail::verifyUsers(view, view.state.stack, ex().queryTable[qid]->rknnSet);
  }
  ex().p2_util.stop(ex().p2_time);

  keepBounds(view.state, *ex().queryTable[qid]);
}

}  // namespace

void SLICE_MONO(int qid, int n, bool conic) {
  sliceRun().isSLICE = true;
  ex().isMono = true;
  if (ex().pruningTrace != nullptr) {
    monoOnRecord(qid, n, conic);
  } else {
    monoOnWorkingState(qid, n, conic);
  }
  sliceRun().isSLICE = false;
  ex().isMono = false;
  resetQuery(qid);
}

void SLICE_BRNN(int qid, int n, bool conic) {
  sliceRun().isSLICE = true;
  if (ex().pruningTrace != nullptr) {
    brnnOnRecord(qid, n, conic);
  } else {
    brnnOnWorkingState(qid, n, conic);
  }
  sliceRun().isSLICE = false;
  resetQuery(qid);
}

void releaseSliceMonoRecord(queryInfo& r) {
  r.facilityMap.clear();
  // Each partition owns its minObjects, and the vector owns the partitions.
  r.partitions.clear();
  r.partitions.shrink_to_fit();
}

void releaseSliceBichromaticRecord(queryInfo& r) {
  deleteFacilityMapPoints(r.facilityMap);
  r.partitions.clear();
  r.partitions.shrink_to_fit();
}

void printSliceConicReport(std::ostream& out) { rknn::conic::printCounters(out, sliceRun().conic); }
