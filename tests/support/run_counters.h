// A snapshot of every counter a query run adds to, for tests that follow a query on paper and
// assert each count. Fields are in the order the brace lists of the tests give them.
#pragma once

#include <gtest/gtest.h>

#include "run/experiment.h"

namespace rknn::testing {

struct RunCounters {
  int pruneIO, verifyIO, verifyBufferedIO, facilityTreeIO, refineIO, userTreeIO;
  int nodeFacility, pointFacility, nodeUser, pointUser, infObj;
  double candidates;
};

inline RunCounters currentCounters() {
  return {ex().PRUNE_PHASE_IO,
          ex().VERIFY_PHASE_IO,
          ex().VERIFY_BUFFERED_IO,
          ex().FACILITY_TREE_IO,
          ex().REFINE_PHASE_IO,
          ex().USER_TREE_IO,
          ex().EntryPrune_Node_Facility,
          ex().EntryPrune_Point_Facility,
          ex().EntryPrune_Node_User,
          ex().EntryPrune_Point_User,
          ex().num_infObj,
          ex().UCandidates};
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
