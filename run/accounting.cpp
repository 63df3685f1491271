// Random replacement for the simulated node buffer.
#include "run/accounting.h"

#include "common/check.h"
#include "run/experiment.h"

bool foundInBuffer(int id) {
  Experiment& run = ex();
  NodeBuffer& buffer = run.bufferList;
  if (buffer.count(id) != 0) return true;
  const long capacity = run.BUFFERSIZE;
  if (static_cast<long>(buffer.size()) == capacity) {
    RKNN_CHECK(capacity > 0);  // the program rejects smaller sizes at start-up
    // The victim is the r-th identifier in ascending order, r from the experiment's generator;
    // a run seeds it from the clock, so victims (and buffered counts) differ between runs.
    const int r = run.bufferVictims.next() % run.BUFFERSIZE;
    RKNN_CHECK(r >= 0 && static_cast<std::size_t>(r) < buffer.size());
    buffer.eraseNth(static_cast<std::size_t>(r));
  }
  // The buffer never holds more nodes than its capacity.
  RKNN_CHECK(static_cast<long>(buffer.size()) < capacity);
  buffer.insert(id);
  return false;
}
