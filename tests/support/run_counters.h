// A snapshot of every counter a query run adds to, for tests that follow a query on paper and
// assert each count. Fields are in the order the brace lists of the tests give them.
#pragma once

#include <gtest/gtest.h>

#include "run/run_state.h"

namespace rknn::testing {

struct RunCounters {
  int pruneIO, verifyIO, verifyBufferedIO, facilityTreeIO, refineIO, userTreeIO;
  int nodeFacility, pointFacility, nodeUser, pointUser, infObj;
  double candidates;
};

inline RunCounters currentCounters() {
  return {PRUNE_PHASE_IO,           VERIFY_PHASE_IO,           VERIFY_BUFFERED_IO,
          FACILITY_TREE_IO,         REFINE_PHASE_IO,           USER_TREE_IO,
          EntryPrune_Node_Facility, EntryPrune_Point_Facility, EntryPrune_Node_User,
          EntryPrune_Point_User,    num_infObj,                UCandidates};
}

// One expectation per counter, so that a failure names the counter that differs.
inline void expectCounters(const RunCounters& got, const RunCounters& want) {
  EXPECT_EQ(got.pruneIO, want.pruneIO);
  EXPECT_EQ(got.verifyIO, want.verifyIO);
  EXPECT_EQ(got.verifyBufferedIO, want.verifyBufferedIO);
  EXPECT_EQ(got.facilityTreeIO, want.facilityTreeIO);
  EXPECT_EQ(got.refineIO, want.refineIO);
  EXPECT_EQ(got.userTreeIO, want.userTreeIO);
  EXPECT_EQ(got.nodeFacility, want.nodeFacility);
  EXPECT_EQ(got.pointFacility, want.pointFacility);
  EXPECT_EQ(got.nodeUser, want.nodeUser);
  EXPECT_EQ(got.pointUser, want.pointUser);
  EXPECT_EQ(got.infObj, want.infObj);
  EXPECT_EQ(got.candidates, want.candidates);
}

}  // namespace rknn::testing
