/*
 * Shows that a passing RKNN_CHECK lets its function return normally, while a failing one ends the
 * process with the condition, bare file name and function.
 */
#include "common/check.h"

#include <gtest/gtest.h>

namespace {

int failIfNegative(int v) {
  RKNN_CHECK(v >= 0);
  return v;
}

TEST(ConsistencyCheck, PassingConditionReturnsNormally) { EXPECT_EQ(failIfNegative(3), 3); }

TEST(ConsistencyCheckDeathTest, NamesConditionFileAndFunction) {
  EXPECT_DEATH(failIfNegative(-1),
               "consistency check failed: v >= 0, file check_test.cpp, function int "
               "\\{anonymous\\}::failIfNegative\\(int\\)");
}

}  // namespace
