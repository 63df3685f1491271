// The agreement harness: every algorithm number that has a driver in the dispatch table must give,
// for every query, exactly the brute-force answer set (distances compared exactly), on every
// agreement data set and on each of them shrunk toward the corner and moved to the centre and onto
// a side of the square, for k in {1, 2, 5, 10, 50}, node capacities 22 and 2, and both query
// sources (facilities 1..numQ, and explicit locations that include the corners and sides of the
// unit square). The shrinking is exact, so a shrunk set's answers are the unshrunk set's. A family
// that lands is checked here as soon as its numbers have drivers.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "algorithms/reference/brute_force.h"
#include "driver/dispatch.h"
#include "geometry/point.h"
#include "run/experiment.h"
#include "run/query_record.h"
#include "tests/support/agreement_sets.h"
#include "tests/support/run_fixture.h"

namespace rknn::testing {
namespace {

constexpr int kDefaultQueries = 12;
const int kValues[] = {1, 2, 5, 10, 50};
const long kBlockLengths[] = {1024, 0};  // node capacity 22, and 2 (the deepest trees)

// The answers of a monochromatic number are facilities.
bool monochromatic(int algo) { return findAlgorithm(algo)->kind == AlgorithmKind::Mono; }

// SLICE reads the number of partitions; every other number ignores it (SIX sets its own six).
std::vector<int> partitionCounts(int algo) {
  if (findAlgorithm(algo)->readsPartitions) return {3, 12};
  return {12};
}

std::vector<int> numbersWithDrivers() { return registeredNumbers(); }

struct HarnessCase {
  int algo;
  std::string set;
};

void PrintTo(const HarnessCase& c, std::ostream* os) { *os << "algorithm " << c.algo << ", " << c.set; }

std::vector<HarnessCase> harnessCases() {
  std::vector<HarnessCase> cases;
  for (int algo : numbersWithDrivers()) {
    for (const AgreementSet& set : agreementSets()) cases.push_back({algo, set.name});
    for (const AgreementSet& set : scaledAgreementSets()) cases.push_back({algo, set.name});
  }
  return cases;
}

std::string caseName(const ::testing::TestParamInfo<HarnessCase>& info) {
  std::string prefix = findAlgorithm(info.param.algo)->prefix;
  prefix = prefix.substr(prefix.rfind('/') + 1);  // "../results/SIX_MONO_" -> "SIX_MONO_"
  std::string name = "algo" + std::to_string(info.param.algo) + "_" + prefix + info.param.set;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

// "missing {..} extra {..}" of an answer set against the reference.
std::string difference(const std::set<int>& got, const std::set<int>& expected) {
  std::ostringstream out;
  out << "missing {";
  for (int id : expected) {
    if (got.count(id) == 0) out << " " << id;
  }
  out << " } extra {";
  for (int id : got) {
    if (expected.count(id) == 0) out << " " << id;
  }
  out << " }";
  return out.str();
}

class AgreementTest : public ::testing::TestWithParam<HarnessCase> {
 protected:
  void TearDown() override { resetRunState(); }
};

TEST_P(AgreementTest, EveryQueryMatchesTheBruteForceReference) {
  const int algo = GetParam().algo;
  const AgreementSet& data = agreementSet(GetParam().set);
  const bool mono = monochromatic(algo);
  for (int kValue : kValues) {
    for (long blockLength : kBlockLengths) {
      for (bool outSource : {false, true}) {
        for (int partitions : partitionCounts(algo)) {
          RunSetup setup;
          setup.facilities = data.facilities;
          setup.users = data.users;
          setup.k = kValue;
          setup.algoNum = algo;
          setup.blockLength = blockLength;
          setup.bufferSize = 3;
          setup.pNum = partitions;
          if (outSource) {
            setup.queries = data.outQueries;
            setup.fDist = "out";
          } else {
            setup.numQ = kDefaultQueries;
          }
          setUpRun(setup);
          for (int q = 1; q <= ex().numQ; ++q) runQuery(q);

          int differing = 0;
          for (int q = 1; q <= ex().numQ; ++q) {
            const CPoint& loc = *ex().queryTable[q]->loc;
            // Under the default source query q is facility q, which is no answer of its own.
            const int ownFacility = outSource ? 0 : q;
            const std::set<int> expected =
                mono ? bruteForceMonoRkNN(data.facilities, loc.coord[0], loc.coord[1],
                                          ownFacility, kValue)
                     : bruteForceBichromaticRkNN(data.facilities, data.users, loc.coord[0],
                                                 loc.coord[1], kValue);
            const std::set<int>& got = ex().queryTable[q]->rknnSet;
            if (got != expected && ++differing <= 3) {
              ADD_FAILURE() << "algorithm " << algo << ", set " << data.name << ", k " << kValue
                            << ", block " << blockLength << ", pNum " << partitions
                            << (outSource ? ", explicit" : ", facility") << " query " << q
                            << " at (" << loc.coord[0] << ", " << loc.coord[1]
                            << "): " << difference(got, expected);
            }
          }
          // A run's parameters are the same after the run as before it: the drivers raise k or
          // switch numbers only for the length of a query.
          EXPECT_EQ(ex().k, kValue);
          EXPECT_EQ(ex().algoNum, algo);
          EXPECT_FALSE(ex().isMono);
          EXPECT_EQ(differing, 0) << "algorithm " << algo << ", set " << data.name << ", k "
                                  << kValue << ", block " << blockLength << ", pNum "
                                  << partitions << (outSource ? ", explicit" : ", facility")
                                  << " queries differ";
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Harness, AgreementTest, ::testing::ValuesIn(harnessCases()), caseName);

// The harness must not go quiet: the numbers that have landed are in it.
TEST(AgreementHarness, CoversTheNumbersThatHaveDrivers) {
  const std::vector<int> numbers = numbersWithDrivers();
  for (int algo : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 15, 16, 20, 21, 22, 23, 24}) {
    EXPECT_NE(std::find(numbers.begin(), numbers.end(), algo), numbers.end()) << algo;
  }
  EXPECT_GE(agreementSets().size(), 13u);
  EXPECT_EQ(scaledAgreementSets().size(), 5 * agreementSets().size());
}

}  // namespace
}  // namespace rknn::testing
