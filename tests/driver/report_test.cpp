// The statistics report, byte for byte: labels with their trailing blanks, integer versus
// floating division, and the four comparison lines of algorithm 8.
#include "driver/report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>

#include "run/experiment.h"
#include "run/query_record.h"

namespace {

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override { resetRunState(); }
  void TearDown() override { resetRunState(); }

  // Creates numQ empty records; answers[i] answers for query i + 1.
  void makeQueries(const std::vector<int>& answers) {
    ex().numQ = static_cast<int>(answers.size());
    ex().queryTable.resize(answers.size() + 1);
    for (size_t q = 1; q <= answers.size(); ++q) {
      ex().queryTable[q] = std::make_unique<queryInfo>();
      for (int a = 0; a < answers[q - 1]; ++a) ex().queryTable[q]->rknnSet.insert(a + 1);
    }
  }

  static std::string report() {
    std::ostringstream out;
    printStats(out);
    return out.str();
  }
};

TEST_F(ReportTest, WholeReportOfAFilledRun) {
  makeQueries({1, 2, 2, 0});
  ex().p1_time = 1234.25;
  ex().p2_time = 20;
  ex().verify_time = 0.4;
  ex().tot_time = 99999;
  ex().PRUNE_PHASE_IO = 11;
  ex().REFINE_PHASE_IO = 5;
  ex().VERIFY_PHASE_IO = 7;
  ex().VERIFY_BUFFERED_IO = 3;
  ex().FACILITY_TREE_IO = 21;
  ex().USER_TREE_IO = 5;
  ex().num_infObj = 10;  // over 4 queries: 2, not 2.5
  ex().UCandidates = 9;
  ex().EntryPrune_Node_Facility = 7;
  ex().EntryPrune_Point_Facility = 40;
  ex().EntryPrune_Node_User = 3;
  ex().EntryPrune_Point_User = 4;
  ex().algoNum = 1;
  EXPECT_EQ(report(),
            "Phase 1 time (Pruning the space using FTree):  1.234\n"
            "Phase 2 time (Refinement using Ftree or UTree and verification of candidates):  "
            "0.020\n"
            "Verification time (verification of candidates):  0.000\n"
            "Total time:  99.999\n"
            "\n"
            "Prune Phase IO:  11\n"
            "REFINE Phase IO:  5\n"
            "Verifying Phase IO: 7\n"
            "Buffered IOs in Verifying phase: 3\n"
            "Total IO:  23\n"
            "Total Buffered IO:  19\n"
            "\n"
            "Avg number of infObj:  2\n"
            "Avg number of RkNN:  1.250\n"
            "Avg number of Candidates (for BRkNN):  2.250\n"
            "User Tree IO: 5\n"
            "Facility Tree IO: 21\n"
            "User + Facility: 26\n"
            "Entry Prune Node Facility: 1\n"
            "Entry Prune Point Facility: 10\n"
            "Entry Prune Node User: 0\n"
            "Entry Prune Point User: 1\n");
}

TEST_F(ReportTest, AverageAnswerCountIsFractional) {
  makeQueries({1, 2, 2});
  const std::string text = report();
  EXPECT_NE(text.find("Avg number of RkNN:  1.667\n"), std::string::npos) << text;
}

TEST_F(ReportTest, ComparisonLinesOnlyForAlgorithmEightWithComparisonOn) {
  makeQueries({0});
  ex().TPL_OLD_NEW_NODE = 1;
  ex().TPL_OLD_NEW_POINT = 2;
  ex().TPL_NEW_OLD_NODE = 3;
  ex().TPL_NEW_OLD_POINT = 4;
  const std::string tail =
      "Entry Prune Point User: 0\n"
      "TPL OLD PRUNE NEW NOT NODE: 1\n"
      "TPL OLD PRUNE NEW NOT POINT: 2\n"
      "TPL NEW PRUNE OLD NOT NODE: 3\n"
      "TPL NEW PRUNE OLD NOT POINT: 4\n";
  struct Case {
    bool compare;
    int algo;
    bool extraLines;
  } cases[] = {{true, 8, true}, {false, 8, false}, {true, 15, false}, {true, 3, false}};
  for (const Case& c : cases) {
    ex().TPL_COMPARE = c.compare;
    ex().algoNum = c.algo;
    const std::string text = report();
    const bool endsWithTail =
        text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    EXPECT_EQ(endsWithTail, c.extraLines) << "compare " << c.compare << " algo " << c.algo;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), c.extraLines ? 26 : 22);
  }
}

TEST_F(ReportTest, LeavesFixedThreeDecimalsOnTheStream) {
  makeQueries({0});
  std::ostringstream out;
  printStats(out);
  // Emptying the buffer keeps the stream's format flags, so "0.500" shows what printStats left
  // set.
  out.str("");
  out << 0.5;
  EXPECT_EQ(out.str(), "0.500");
}

}  // namespace
