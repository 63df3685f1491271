// A SLICE query runs on the driver's working state, or on the query record when a drawing trace is
// attached; the record's run also takes every entry out of the filtering heap one at a time. Both
// must count and answer alike, query for query, on the hard data sets (repeated locations, lattice
// ties, points on the sides and corners) as well as on general ones, and the working state must
// carry nothing from one query into the next.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "algorithms/slice/slice.h"
#include "run/experiment.h"
#include "run/pruning_trace.h"
#include "run/query_record.h"
#include "tests/support/agreement_sets.h"
#include "tests/support/run_fixture.h"

namespace rknn::testing {
namespace {

struct QueryOutcome {
  std::vector<double> counters;  // after the query, so a difference shows in the first query
  std::set<int> answers;
  bool operator==(const QueryOutcome&) const = default;
};

std::vector<double> counters() {
  return {double(ex().PRUNE_PHASE_IO),
          double(ex().REFINE_PHASE_IO),
          double(ex().FACILITY_TREE_IO),
          double(ex().USER_TREE_IO),
          double(ex().EntryPrune_Node_Facility),
          double(ex().EntryPrune_Point_Facility),
          double(ex().EntryPrune_Node_User),
          double(ex().EntryPrune_Point_User),
          double(ex().num_infObj),
          double(sliceRun().num_of_points_minList),
          ex().UCandidates};
}

struct Case {
  int algo;
  int k;
  int partitions;
  long blockLength;
};

// Runs every query of the set with or without a trace; a trace is attached afresh per query, as
// the drawing tool does.
std::vector<QueryOutcome> run(const AgreementSet& data, const Case& c, bool traced) {
  RunSetup setup;
  setup.facilities = data.facilities;
  setup.users = data.users;
  setup.numQ = static_cast<int>(std::min<std::size_t>(data.facilities.size(), 16));
  setup.k = c.k;
  setup.algoNum = c.algo;
  setup.pNum = c.partitions;
  setup.blockLength = c.blockLength;
  setUpRun(setup);
  std::vector<QueryOutcome> outcomes;
  for (int q = 1; q <= ex().numQ; ++q) {
    PruningTrace trace;
    if (traced) ex().pruningTrace = &trace;
    runQuery(q);
    ex().pruningTrace = nullptr;
    outcomes.push_back({counters(), ex().queryTable[q]->rknnSet});
  }
  return outcomes;
}

class SliceWorkingState : public ::testing::TestWithParam<Case> {
 protected:
  void TearDown() override {
    ex().pruningTrace = nullptr;
    resetRunState();
  }
};

TEST_P(SliceWorkingState, CountsAndAnswersAsTheRecordDoes) {
  const Case& c = GetParam();
  for (const AgreementSet& data : agreementSets()) {
    const std::vector<QueryOutcome> onRecord = run(data, c, true);
    const std::vector<QueryOutcome> onState = run(data, c, false);
    ASSERT_EQ(onState.size(), onRecord.size()) << data.name;
    for (std::size_t q = 0; q < onState.size(); ++q) {
      ASSERT_EQ(onState[q].counters, onRecord[q].counters) << data.name << ", query " << q + 1;
      ASSERT_EQ(onState[q].answers, onRecord[q].answers) << data.name << ", query " << q + 1;
    }
  }
}

void PrintTo(const Case& c, std::ostream* os) {
  *os << "algorithm " << c.algo << ", k " << c.k << ", " << c.partitions << " partitions, block "
      << c.blockLength;
}

INSTANTIATE_TEST_SUITE_P(
    MonoAndBichromatic, SliceWorkingState,
    ::testing::Values(Case{10, 1, 12, 1024}, Case{10, 5, 3, 0}, Case{10, 10, 7, 1024},
                      Case{5, 1, 12, 0}, Case{5, 5, 12, 1024}, Case{5, 10, 3, 1024}),
    [](const auto& info) {
      const Case& c = info.param;
      return "algo" + std::to_string(c.algo) + "_k" + std::to_string(c.k) + "_p" +
             std::to_string(c.partitions) + "_b" + std::to_string(c.blockLength);
    });

}  // namespace
}  // namespace rknn::testing
