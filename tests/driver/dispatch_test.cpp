// The algorithm table: the result file prefix of every number under both settings of the TPL
// comparison, and the numbers that run nothing and write to the working folder.
#include "driver/dispatch.h"

#include <gtest/gtest.h>

#include <string>

#include "run/experiment.h"

namespace {

TEST(ResultPrefix, EveryNumberUnderBothComparisonSettings) {
  struct Case {
    int algo;
    const char* withCompare;
    const char* withoutCompare;
  } cases[] = {
      {1, "../results/SIX_MONO_", "../results/SIX_MONO_"},
      {2, "../results/FINCH_MONO_", "../results/FINCH_MONO_"},
      {3, "../results/TPL_MONO_", "../results/TPL_MONO_"},
      {4, "../results/InfZone_MONO_", "../results/InfZone_MONO_"},
      {5, "../results/SLICE_MONO_", "../results/SLICE_MONO_"},
      {6, "../results/SIX_BRNN_", "../results/SIX_BRNN_"},
      {7, "../results/FINCH_BRNN_", "../results/FINCH_BRNN_"},
      // Only algorithm 8 tells the two programs apart.
      {8, "../results/TPL_BRNN_CMP_", "../results/TPL_BRNN_OLD_"},
      {9, "../results/InfZone_BRNN_", "../results/InfZone_BRNN_"},
      {10, "../results/SLICE_BRNN_", "../results/SLICE_BRNN_"},
      {12, "../results/TPL_OPT_MONO_", "../results/TPL_OPT_MONO_"},
      {14, "../results/TPL_OPT_BRNN_", "../results/TPL_OPT_BRNN_"},
      {15, "../results/TPL_OPT1_BRNN_", "../results/TPL_OPT1_BRNN_"},
      {16, "../results/TPL_OPT2_BRNN_", "../results/TPL_OPT2_BRNN_"},
      {20, "../results/Theoretical_", "../results/Theoretical_"},
      // No prefix: the result file goes to the working folder.
      {0, "", ""},   {-1, "", ""}, {11, "", ""}, {13, "", ""},
      {17, "", ""},  {19, "", ""}, {21, "", ""},
  };
  for (const Case& c : cases) {
    ex().TPL_COMPARE = true;
    EXPECT_EQ(resultPrefix(c.algo), c.withCompare) << c.algo;
    ex().TPL_COMPARE = false;
    EXPECT_EQ(resultPrefix(c.algo), c.withoutCompare) << c.algo;
  }
  resetRunState();
}

TEST(QueryDriver, NumbersWithoutAlgorithmRunNothing) {
  for (int algo : {0, -1, 11, 13, 17, 18, 19, 21, 100}) {
    EXPECT_EQ(queryDriver(algo), nullptr) << algo;
  }
  // The theoretical mode runs its own per-query steps.
  EXPECT_NE(queryDriver(20), nullptr);
}

}  // namespace
