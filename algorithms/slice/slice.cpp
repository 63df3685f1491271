// The two per-query drivers of SLICE: partitions set up outside the phase timers, a timed
// filtering phase and a timed verification, then the record is emptied of everything but its
// answers.
#include <iostream>

#include "algorithms/slice/slice.h"
#include "common/check.h"
#include "run/query_record.h"
#include "run/run_state.h"

namespace {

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

}  // namespace

void SLICE_MONO(int qid, int n) {
  isSLICE = true;
  isMono = true;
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
  isSLICE = false;
  isMono = false;
  resetQuery(qid);
}

void SLICE_BRNN(int qid, int n) {
  isSLICE = true;
  startPartitions(qid, n);
  progressLine(qid);
  initialise(qid);

  p1_util.start();
  SLICE_filtering(qid);
  p1_util.stop(p1_time);

  p2_util.start();
  SLICE_BRNN_Verification(qid);
  p2_util.stop(p2_time);

  isSLICE = false;
  resetQuery(qid);
}
