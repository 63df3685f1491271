// Random replacement for the simulated node buffer.
#include "run/accounting.h"

#include <cstdlib>

#include "common/check.h"
#include "run/run_state.h"

bool foundInBuffer(int id) {
  if (bufferList.count(id) != 0) return true;
  if (static_cast<long>(bufferList.size()) == BUFFERSIZE) {
    RKNN_CHECK(BUFFERSIZE>0);  // the program rejects smaller sizes at start-up
    // The victim is the r-th identifier in ascending order; rand() is seeded once per run, so
    // victims (and buffered counts) differ between runs by design.
    const int r = std::rand() % BUFFERSIZE;
    auto it = bufferList.begin();
    for (int step = 0; step < r && it != bufferList.end(); ++step) ++it;
    RKNN_CHECK(it!=bufferList.end());
    bufferList.erase(it);
  }
  // Spelled out instead of RKNN_CHECK to keep the condition's familiar text without comparing a
  // size with an int.
  if (!(static_cast<long>(bufferList.size()) < BUFFERSIZE)) {
    rknn::checkFailed("bufferList.size()<BUFFERSIZE", __FILE__, __PRETTY_FUNCTION__);
  }
  bufferList.insert(id);
  return false;
}
