// The two per-query drivers of SLICE: partitions set up outside the phase timers, a timed
// filtering phase and a timed verification, then the record is emptied of everything but its
// answers. A query runs on the driver's compact working state, whose storage stays from one query
// to the next; with a drawing trace attached it runs on the query record, which the trace reads.
#include <algorithm>
#include <iostream>

#include "algorithms/range_count/range_count.h"
#include "algorithms/slice/slice.h"
#include "algorithms/slice/slice_engine.h"
#include "algorithms/slice/slice_views.h"
#include "common/check.h"
#include "run/kept_storage.h"
#include "run/pruning_trace.h"
#include "run/query_record.h"
#include "run/run_state.h"

namespace {

using slice_detail::SliceState;
using slice_detail::StateView;

// Fresh partitions and their initial bounds; the progress line of every hundredth query is
// written by the callers, which differ in where they write it.
void startPartitions(int qid, int n) {
  // One partition has no angular bounds; the program rejects pNum below 2 at start-up.
  RKNN_CHECK(n >= 2 && n == pNum);
  queryInfo& record = *queryTable[qid];
  record.partitions.clear();
  record.partitions.resize(n);
  angle_range = 360.0 / n;
}

void initialise(int qid) {
  isInitSLICE = true;
  initQuerySLICE(qid);
  isInitSLICE = false;
}

void progressLine(int qid) {
  if (qid % 100 == 0) std::cout << "query num" << qid << std::endl;
}

SliceState& workingState() {
  static KeptStorage<SliceState> state;
  return *state;
}

// The working state's counterpart of startPartitions and initialise.
StateView startWorkingState(int qid, int n) {
  RKNN_CHECK(n >= 2 && n == pNum);
  queryInfo& record = *queryTable[qid];
  SliceState& state = workingState();
  state.start(record.loc.get(), n, record);
  angle_range = 360.0 / n;
  return StateView{state};
}

void initialiseWorkingState(const StateView& view) {
  isInitSLICE = true;
  slice_detail::initQuery(view);
  isInitSLICE = false;
}

// The record keeps the bounds the query ended with, as it does when the query runs on it.
void keepBounds(const SliceState& state, queryInfo& record) {
  record.maxBound = state.maxBoundValue;
  record.minBound = state.minBoundValue;
  record.minKthDist = state.minKthDistValue;
}

// The monochromatic verification on the working state: every significant facility once, the
// location it first arrived with (as the record's facility map keeps it), except q's own.
void verifyFacilities(const StateView& view, int qid) {
  queryInfo& record = *queryTable[qid];
  auto& facilities = view.state.facilities;
  std::stable_sort(facilities.begin(), facilities.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  const int own = queryOwnFacility(qid);
  for (std::size_t i = 0; i < facilities.size(); ++i) {
    const int id = facilities[i].first;
    if (i > 0 && facilities[i - 1].first == id) continue;
    if (id == own) continue;
    if (slice_detail::isAnswer(view, facilities[i].second)) record.rknnSet.insert(id);
  }
}

void monoOnRecord(int qid, int n) {
  startPartitions(qid, n);
  // Each candidate facility finds itself in its partition's list and counts itself once, and the
  // bounds keep one more upper arc: both work with k + 1 for the length of the query.
  k = k + 1;
  initialise(qid);
  progressLine(qid);

  p1_util.start();
  SLICE_filtering(qid);
  p1_util.stop(p1_time);

  p2_util.start();
  SLICE_MONO_Verification(qid);
  p2_util.stop(p2_time);

  k = k - 1;
}

void monoOnWorkingState(int qid, int n) {
  const StateView view = startWorkingState(qid, n);
  // As in monoOnRecord: k + 1 for the length of the query.
  k = k + 1;
  initialiseWorkingState(view);
  progressLine(qid);

  p1_util.start();
  slice_detail::filter(view, view.state.heap);
  p1_util.stop(p1_time);

  p2_util.start();
  verifyFacilities(view, qid);
  p2_util.stop(p2_time);

  k = k - 1;
  keepBounds(view.state, *queryTable[qid]);
}

void brnnOnRecord(int qid, int n) {
  startPartitions(qid, n);
  progressLine(qid);
  initialise(qid);

  p1_util.start();
  SLICE_filtering(qid);
  p1_util.stop(p1_time);

  p2_util.start();
  SLICE_BRNN_Verification(qid);
  p2_util.stop(p2_time);
}

void brnnOnWorkingState(int qid, int n) {
  const StateView view = startWorkingState(qid, n);
  progressLine(qid);
  initialiseWorkingState(view);

  p1_util.start();
  slice_detail::filter(view, view.state.heap);
  p1_util.stop(p1_time);

  p2_util.start();
  slice_detail::verifyUsers(view, view.state.stack, queryTable[qid]->rknnSet);
  p2_util.stop(p2_time);

  keepBounds(view.state, *queryTable[qid]);
}

}  // namespace

void SLICE_MONO(int qid, int n) {
  isSLICE = true;
  isMono = true;
  if (pruningTrace != nullptr) {
    monoOnRecord(qid, n);
  } else {
    monoOnWorkingState(qid, n);
  }
  isSLICE = false;
  isMono = false;
  resetQuery(qid);
}

void SLICE_BRNN(int qid, int n) {
  isSLICE = true;
  if (pruningTrace != nullptr) {
    brnnOnRecord(qid, n);
  } else {
    brnnOnWorkingState(qid, n);
  }
  isSLICE = false;
  resetQuery(qid);
}
