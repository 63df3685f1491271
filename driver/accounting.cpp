// Random replacement for the simulated node buffer.
#include "driver/accounting.h"

#include <cstdlib>
#include <iterator>

#include "common/check.h"
#include "driver/run_state.h"

bool foundInBuffer(int id) {
  if (bufferList.count(id) != 0) return true;
  if (static_cast<long>(bufferList.size()) == BUFFERSIZE) {
    // The victim is the r-th identifier in ascending order; rand() is seeded once per run, so
    // victims (and buffered counts) differ between runs by design.
    const int r = std::rand() % BUFFERSIZE;
    auto it = bufferList.begin();
    for (int step = 0; step < r && it != bufferList.end(); ++step) ++it;
    RKNN_CHECK(it != bufferList.end());
    bufferList.erase(it);
  }
  RKNN_CHECK(static_cast<long>(bufferList.size()) < BUFFERSIZE);
  bufferList.insert(id);
  return false;
}
