// What an algorithm keeps between queries is run state: resetRunState gives every kept object
// back fresh, whatever its type, and a kept object survives everything short of that.
#include "run/kept_storage.h"

#include <gtest/gtest.h>

#include <vector>

#include "index/heap.h"
#include "run/experiment.h"

namespace {

std::vector<int>& keptNumbers() {
  static KeptStorage<std::vector<int>> numbers;
  return *numbers;
}

// A heap cannot be assigned, so renewing it has to construct it anew.
CHeap& keptHeap() {
  static KeptStorage<CHeap> heap;
  return *heap;
}

TEST(KeptStorage, StaysBetweenUsesAndComesBackFreshAfterResetRunState) {
  resetRunState();
  keptNumbers().assign({4, 5, 6});
  int entry = 0;
  keptHeap().insertNode(1.5, &entry);
  EXPECT_EQ(keptNumbers().size(), 3u);
  EXPECT_EQ(keptHeap().getHeapSize(), 1);

  resetRunState();
  EXPECT_TRUE(keptNumbers().empty());
  EXPECT_EQ(keptHeap().getHeapSize(), 0);
  keptNumbers().push_back(7);
  EXPECT_EQ(keptNumbers(), std::vector<int>{7});
}

}  // namespace
