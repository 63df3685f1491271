// The theoretical bounds mode: which facility-tree nodes the lower bound counts, and how the
// mode replaces the two phase counters after each query.
#include "algorithms/bounds/bounds_mode.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "algorithms/infzone/infzone.h"
#include "geometry/point.h"
#include "geometry/rectangle.h"
#include "index/node.h"
#include "index/rtree.h"
#include "run/experiment.h"
#include "run/query_record.h"
#include "tests/support/program_runner.h"
#include "tests/support/run_fixture.h"

namespace {

using rknn::testing::PointRecord;
using rknn::testing::RunSetup;

class BoundsModeTest : public testing::Test {
 protected:
  void TearDown() override { resetRunState(); }
};

// Two facility pairs in a tree of capacity 2: the root holds two leaves, one of which is the
// vertical segment x = 0.5, 0.25 <= y <= 0.75. Binary fractions keep every distance exact.
RunSetup twoLeafSetup(double qx, double qy) {
  RunSetup setup;
  setup.facilities = {{1, 0.5, 0.25}, {2, 0.5, 0.75}, {3, 0.875, 0.125}, {4, 0.9375, 0.0625}};
  setup.users = {{1, 0.25, 0.5}};
  setup.queries = {{qx, qy}};
  setup.algoNum = 20;
  setup.blockLength = 0;
  return setup;
}

TEST_F(BoundsModeTest, AnswerAsFarFromANodeAsFromTheQueryDoesNotMakeItCount) {
  struct Case {
    double qx;
    int expected;  // nodes counted: the root always, the segment leaf only when it is nearer
  };
  // The answer (0.25, 0.5) is 0.25 from the segment; q at x = 0.5 is exactly as far, q at
  // x = 0.515625 is farther.
  for (Case c : {Case{0.5, 1}, Case{0.515625, 2}}) {
    SCOPED_TRACE(testing::Message() << "q.x " << c.qx);
    rknn::testing::setUpRun(twoLeafSetup(c.qx, 0.5));
    CNode* root = ex().Ftree->getRoot();
    ASSERT_EQ(root->m_numEntries, 2);
    bool segmentLeaf = false;
    for (long i = 0; i < 2; ++i) {
      CRectangle* r = root->getEntry(i)->m_mbr;
      segmentLeaf = segmentLeaf || (r->getLow(0) == 0.5 && r->getHigh(0) == 0.5 &&
                                    r->getLow(1) == 0.25 && r->getHigh(1) == 0.75);
    }
    ASSERT_TRUE(segmentLeaf) << "the tree is not shaped as the case needs";

    boundsRun().RkNN_Points.push_back(std::make_unique<CPoint>(0.25, 0.5));
    EXPECT_EQ(getLowerFacilityIO(1), c.expected);
    EXPECT_EQ(ex().LOWER_FACILITY_IO, c.expected);
    EXPECT_EQ(ex().FACILITY_TREE_IO, c.expected);
  }
}

TEST_F(BoundsModeTest, QueryWithoutAnswersCountsNoNode) {
  // Every user sits next to a facility far from both queries' sides; query 1 has answers,
  // query 2 (at a facility's own user) has none.
  RunSetup setup;
  setup.facilities = rknn::testing::uniformPoints(60, 21);
  for (const PointRecord& f : setup.facilities) {
    setup.users.push_back({f.id, f.x + 1e-9, f.y});
  }
  setup.users.push_back({1000, 0.5, 0.5});
  setup.queries = {{0.5, 0.5 + 1e-9}, {setup.facilities[0].x + 2e-3, setup.facilities[0].y}};
  setup.algoNum = 20;
  setup.k = 1;
  setup.blockLength = 0;
  rknn::testing::setUpRun(setup);

  rknn::testing::runQuery(1);
  ASSERT_FALSE(ex().queryTable[1]->rknnSet.empty());
  const int afterFirst = ex().PRUNE_PHASE_IO;
  EXPECT_GT(afterFirst, 0);
  EXPECT_EQ(afterFirst, ex().LOWER_FACILITY_IO);

  rknn::testing::runQuery(2);
  EXPECT_TRUE(ex().queryTable[2]->rknnSet.empty());
  EXPECT_TRUE(boundsRun().RkNN_Points.empty());
  EXPECT_EQ(ex().PRUNE_PHASE_IO, afterFirst);
  EXPECT_EQ(ex().LOWER_FACILITY_IO, afterFirst);
}

TEST_F(BoundsModeTest, PhaseCountersAreReplacedByTheBounds) {
  RunSetup setup;
  setup.facilities = rknn::testing::uniformPoints(250, 31);
  setup.users = rknn::testing::uniformPoints(250, 32);
  setup.numQ = 15;
  setup.algoNum = 20;
  setup.k = 2;
  setup.blockLength = 0;
  rknn::testing::setUpRun(setup);
  int previous = 0;
  for (int q = 1; q <= ex().numQ; ++q) {
    rknn::testing::runQuery(q);
    EXPECT_EQ(ex().algoNum, 20);
    EXPECT_EQ(infZoneRun().answerLocations, &boundsRun().RkNN_Points);
    EXPECT_EQ(boundsRun().RkNN_Points.size(), ex().queryTable[q]->rknnSet.size());
    // Assigned, not accumulated on top of InfZone's own reads.
    EXPECT_EQ(ex().PRUNE_PHASE_IO, ex().LOWER_FACILITY_IO);
    EXPECT_EQ(ex().REFINE_PHASE_IO, 0);
    EXPECT_GE(ex().LOWER_FACILITY_IO, previous);
    previous = ex().LOWER_FACILITY_IO;
  }
  // InfZone's pruning reads stay out of the facility-tree total: only the bound's nodes are in.
  EXPECT_EQ(ex().FACILITY_TREE_IO, ex().LOWER_FACILITY_IO);
  EXPECT_GT(ex().USER_TREE_IO, 0);
  EXPECT_EQ(ex().LOWER_USER_IO, 0);
}

#if defined(RKNN_QUERY_BIN) && defined(RTREE_GEN_BIN)

// The value after `label` on its line of the report, or "<missing>".
std::string reportValue(const std::string& report, const std::string& label) {
  const size_t at = report.find("\n" + label);
  if (at == std::string::npos) return "<missing>";
  const size_t start = at + 1 + label.size();
  return report.substr(start, report.find('\n', start) - start);
}

TEST(BoundsModeProgram, ReportsTheBoundAsPruningIoAndNoRefinementIo) {
  rknn::testing::Workspace space;
  space.writeAndBuild(RTREE_GEN_BIN, 1, "uniform", rknn::testing::uniformPoints(300, 41), 300);
  space.writeAndBuild(RTREE_GEN_BIN, 1, "uniform", rknn::testing::uniformPoints(200, 42), 200);
  const rknn::testing::ProgramResult r = space.runQuery(
      RKNN_QUERY_BIN, {"300", "uniform", "1", "10", "3", "200", "uniform", "1", "1", "20", "6"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  bool exists = false;
  const std::string report = rknn::testing::readFile(
      space.resultsDir() +
          "/Theoretical_300f_uniform_1K_6Partition_FTree_10queries_3k_200u_uniform_1K_UTree_"
          "1buffer_2d.txt",
      &exists);
  ASSERT_TRUE(exists) << r.err;
  const std::string prune = reportValue(report, "Prune Phase IO:  ");
  EXPECT_NE(prune, "0");
  EXPECT_EQ(reportValue(report, "REFINE Phase IO:  "), "0");
  EXPECT_EQ(reportValue(report, "Verifying Phase IO: "), "0");
  EXPECT_EQ(reportValue(report, "Total IO:  "), prune);
  // The facility tree counts only the bound's nodes; InfZone's own pruning reads stay out.
  EXPECT_EQ(reportValue(report, "Facility Tree IO: "), prune);
  EXPECT_NE(reportValue(report, "User Tree IO: "), "0");
}

#endif

}  // namespace
