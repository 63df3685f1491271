// Every algorithm number on packed trees (rtree_gen --pack): the algorithms take any sound tree,
// whatever built it, so their answers on a packed tree are the brute-force answers too. A small
// case of the harness: two sets (one in general position, one with duplicates and ties), a few k,
// node capacities 22 and 2, the facilities as queries.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "algorithms/reference/brute_force.h"
#include "driver/dispatch.h"
#include "driver/registry.h"
#include "geometry/point.h"
#include "run/experiment.h"
#include "run/query_record.h"
#include "tests/support/agreement_sets.h"
#include "tests/support/run_fixture.h"

namespace rknn::testing {
namespace {

class PackedTreeAgreement : public ::testing::Test {
 protected:
  void TearDown() override { resetRunState(); }
};

TEST_F(PackedTreeAgreement, EveryNumberMatchesTheBruteForceReference) {
  for (const char* name : {"clustered", "duplicates"}) {
    const AgreementSet& data = agreementSet(name);
    for (int algo : registeredNumbers()) {
      const bool mono = findAlgorithm(algo)->kind == AlgorithmKind::Mono;
      for (int k : {1, 5}) {
        for (long blockLength : {1024L, 0L}) {
          RunSetup setup;
          setup.facilities = data.facilities;
          setup.users = data.users;
          setup.k = k;
          setup.algoNum = algo;
          setup.blockLength = blockLength;
          setup.bufferSize = 3;
          setup.numQ = 10;
          setup.packed = true;
          setUpRun(setup);
          for (int q = 1; q <= ex().numQ; ++q) runQuery(q);
          for (int q = 1; q <= ex().numQ; ++q) {
            const CPoint& loc = *ex().queryTable[q]->loc;
            const std::set<int> expected =
                mono ? bruteForceMonoRkNN(data.facilities, loc.coord[0], loc.coord[1], q, k)
                     : bruteForceBichromaticRkNN(data.facilities, data.users, loc.coord[0],
                                                 loc.coord[1], k);
            ASSERT_EQ(ex().queryTable[q]->rknnSet, expected)
                << "algorithm " << algo << ", set " << name << ", k " << k << ", block "
                << blockLength << ", query " << q;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace rknn::testing
