// Running the registered algorithms. A number outside the registry loads everything and runs
// nothing, so the report shows zero counts.
#include "driver/dispatch.h"

#include "run/experiment.h"

std::string resultPrefix(int algo) {
  const rknn::AlgorithmRow* row = rknn::findAlgorithm(algo);
  if (row == nullptr) return "";
  return ex().TPL_COMPARE ? row->prefix : row->plainPrefix;
}

void runQueryStep(int q) {
  Experiment& run = ex();
  run.bufferList.clear();
  const rknn::AlgorithmRow* row = rknn::findAlgorithm(run.algoNum);
  run.releaseRecord = row != nullptr ? row->release : nullptr;
  if (row != nullptr) row->driver(q, *row);
}
