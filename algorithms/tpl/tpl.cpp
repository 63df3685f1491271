// The per-query drivers of the TPL family: a timed filter step over the facility tree, a timed
// refinement (which includes the verification), then the record is emptied of everything but its
// answers.
#include "algorithms/tpl/tpl.h"

#include <iostream>

#include "run/experiment.h"
#include "run/query_record.h"

namespace {

// Written before the phase timers start.
void progress(int qid) {
  if (qid % 100 == 0) *ex().progress << "query num " << qid << std::endl;
}

// The recorded entries are borrowed from Ftree; the record does not keep them past its query.
void finish(int qid) {
  queryInfo& r = *ex().queryTable[qid];
  r.prunedPoints.clear();
  r.prunedNodes.clear();
  resetQuery(qid);
}

// The monochromatic forms run with the global k unchanged: a candidate starts with remaining = k
// and never counts itself.
void runMono(int qid, void (*filter)(int)) {
  progress(qid);
  ex().isMono = true;

  ex().p1_util.start();
  filter(qid);
  ex().p1_util.stop(ex().p1_time);

  ex().p2_util.start();
  TPL_MONO_refinement(qid);
  ex().p2_util.stop(ex().p2_time);

  ex().isMono = false;
  finish(qid);
}

void runBichromatic(int qid, void (*filter)(int), void (*refine)(int)) {
  progress(qid);

  ex().p1_util.start();
  filter(qid);
  ex().p1_util.stop(ex().p1_time);

  ex().p2_util.start();
  refine(qid);
  ex().p2_util.stop(ex().p2_time);

  finish(qid);
}

}  // namespace

void TPL_MONO(int qid, TplVariant variant) {
  tplRun().variant = variant;
  runMono(qid, TPL_Pruning_Original);
}

void TPL_MONO_OPT(int qid, TplVariant variant) {
  tplRun().variant = variant;
  runMono(qid, TPL_MONO_pruningPhase);
}

void TPL_BRNN(int qid, TplVariant variant) {
  tplRun().variant = variant;
  runBichromatic(qid, TPL_Pruning_Original, TPL_BRNN_refinement_OLD);
}

void TPL_BRNN_OPT(int qid, TplVariant variant) {
  tplRun().variant = variant;
  runBichromatic(qid, TPL_BRNN_pruningPhase, TPL_BRNN_refinement);
}

void releaseTplRecord(queryInfo& record) {
  // Every variant creates candidates, so every variant releases them.
  record.tplCands.clear();
}
