// The experiment's reset, the slot numbers of family state, and the binding of an experiment to a
// thread.
#include "run/experiment.h"

#include <atomic>

#include "geometry/point.h"
#include "index/rtree.h"
#include "run/pruning_trace.h"
#include "run/query_record.h"

namespace rknn::detail {

int newStateSlot() {
  static std::atomic<int> next{0};
  return next.fetch_add(1, std::memory_order_relaxed);
}

thread_local constinit Experiment* boundExperiment = nullptr;

Experiment& threadOwnExperiment() {
  thread_local Experiment own;
  return own;
}

}  // namespace rknn::detail

Experiment::Experiment() = default;

Experiment::~Experiment() { release(); }

void Experiment::release() {
  // The records only borrow tree entries and kept storage, so they go first; the trees go last.
  queryTable.clear();
  familySlots.clear();
  facilityTable.clear();
  Ftree.reset();
  Utree.reset();
}

void Experiment::reset() {
  release();
  static_cast<ExperimentFields&>(*this) = ExperimentFields{};
}
