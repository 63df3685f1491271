// CSD-RkNN (25, 26) and SLICE with the conic verification (27, 28): the small configurations
// where a detail of the conic verification loses or invents an answer (answers not connected
// through answers, a radius that must keep the point itself, a kNN disk that must use the k-th and
// not the (k+1)-th distance in the bichromatic form, k at least the number of facilities), large
// k on small sets against the brute force, and the counts of settled and searched candidates on
// an example worked out by hand.
#include "algorithms/csd/csd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "algorithms/slice/slice.h"
#include "algorithms/voronoi/voronoi.h"
#include "run/experiment.h"
#include "run/query_record.h"
#include "tests/support/agreement_sets.h"
#include "tests/support/point_sets.h"
#include "tests/support/run_fixture.h"

namespace rknn::testing {
namespace {

constexpr int kCsdMono = 25, kCsdBi = 26, kSliceConicMono = 27, kSliceConicBi = 28;

bool isMono(int algo) { return algo == kCsdMono || algo == kSliceConicMono; }

class Csd : public ::testing::Test {
 protected:
  void TearDown() override {
    if (voronoi::voronoiRun().ready) std::filesystem::remove(voronoi::voronoiRun().file);
    resetRunState();
  }
  // Answers of queries 1..numQ, index q; a nonzero seed shuffles CSD's verification order.
  std::vector<std::set<int>> run(const RunSetup& setup, uint32_t shuffleSeed = 0) {
    setUpRun(setup);
    csd::csdRun().shuffleSeed = shuffleSeed;
    return runAllQueries();
  }
};

std::set<int> expected(const RunSetup& s, int q) {
  return referenceAnswers(s, q, isMono(s.algoNum));
}

TEST_F(Csd, FixturesWhereADetailLosesOrInventsAnAnswer) {
  struct Case {
    const char* name;
    std::vector<PointRecord> facilities, users;
    int k;
    int query;  // facility number of the query
    std::set<int> answers;
    bool mono;
  };
  const std::vector<PointRecord> conn = {{1, 0.390160, 0.501944}, {2, 0.835526, 0.614376},
                                         {3, 0.724975, 0.049727}, {4, 0.948535, 0.052404},
                                         {5, 0.385970, 0.499579}, {6, 0.499665, 0.049977},
                                         {7, 0.611059, 0.273547}, {8, 0.385981, 0.162282},
                                         {9, 0.726823, 0.162805}, {10, 0.613268, 0.273304}};
  const std::vector<Case> cases = {
      // Answer 3's neighbours {4, 6, 9} are neither answers nor q: a verification that spreads
      // only from answers misses it.
      {"answers_not_connected", conn, {}, 7, 1, {2, 3, 5, 7, 8, 10}, true},
      // Facility 2 duplicates q: facility 3's radius must leave out 3 itself, not only q's own,
      // or it counts itself at distance 0 and reports nothing.
      {"radius_keeps_self",
       {{1, 0.141, 0.125}, {2, 0.141, 0.125}, {3, 0.347, 0.309}},
       {},
       1,
       1,
       {3},
       true},
      // Four facilities besides q, k = 4: q's (k+1)-th distance is +inf and would take both users
      // into the kNN disk; neither is an answer.
      {"bi_knn_disk_kth_not_k_plus_1",
       {{1, 0.55, 0.847},
        {2, 0.374, 0.662},
        {3, 0.585, 0.217},
        {4, 0.848, 0.123},
        {5, 0.212, 0.374}},
       {{1, 0.113, 0.212}, {2, 0.465, 0.082}},
       4,
       1,
       {},
       false},
      // k at least the number of other facilities: every facility but q's own (and its duplicate,
      // within 1e-7 of q) is an answer, and every user.
      {"k_beyond_the_facilities_mono",
       {{1, 0.25, 0.25}, {2, 0.25, 0.25}, {3, 0.75, 0.5}, {4, 0.5, 0.75}},
       {},
       3,
       1,
       {3, 4},
       true},
      {"k_beyond_the_facilities_bi",
       {{1, 0.25, 0.25}, {2, 0.75, 0.5}, {3, 0.5, 0.75}},
       {{1, 0.9, 0.9}, {2, 0.1, 0.1}, {3, 0.25, 0.25}},
       3,
       1,
       {1, 2, 3},
       false},
  };
  for (const Case& c : cases) {
    for (int algo : c.mono ? std::vector<int>{kCsdMono, kSliceConicMono}
                           : std::vector<int>{kCsdBi, kSliceConicBi}) {
      SCOPED_TRACE(::testing::Message() << c.name << " algo " << algo);
      RunSetup s;
      s.facilities = c.facilities;
      s.users = c.users.empty() ? c.facilities : c.users;
      s.k = c.k;
      s.algoNum = algo;
      s.numQ = c.query;
      const auto answers = run(s);
      EXPECT_EQ(answers[static_cast<std::size_t>(c.query)], c.answers);
      EXPECT_EQ(answers[static_cast<std::size_t>(c.query)], expected(s, c.query));
      TearDown();
    }
  }
}

// k 1, 10, 100 and 1,000 on small sets: with k near the number of points nearly every candidate
// is searched, and the kNN disk and the conics cover most of the plane. One case per k, so that
// they run side by side.
class CsdLargeK : public Csd, public ::testing::WithParamInterface<int> {};

TEST_P(CsdLargeK, MatchesTheBruteForceOnSmallSets) {
  struct Set {
    const char* name;
    std::vector<PointRecord> facilities, users;
  };
  const std::vector<Set> sets = {
      {"uniform", uniformPoints(1200, 11), uniformPoints(1200, 12)},
      {"lattice_repeated", agreementSet("lattice_repeated").facilities,
       agreementSet("lattice_repeated").users},
  };
  const int k = GetParam();
  for (const Set& set : sets) {
    for (int algo : {kCsdMono, kCsdBi, kSliceConicMono, kSliceConicBi}) {
      SCOPED_TRACE(::testing::Message() << set.name << " k " << k << " algo " << algo);
      RunSetup s;
      s.facilities = set.facilities;
      s.users = set.users;
      s.k = k;
      s.algoNum = algo;
      s.numQ = k >= 1000 ? 2 : 3;
      const auto answers = run(s);
      for (int q = 1; q <= s.numQ; ++q) {
        EXPECT_EQ(answers[static_cast<std::size_t>(q)], expected(s, q)) << "query " << q;
      }
      TearDown();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(K, CsdLargeK, ::testing::Values(1, 10, 100, 1000),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string("k").append(std::to_string(info.param));
                         });

// Verification order: nearest to q first is a choice for speed, not for soundness, since every
// decided point is a sound focus. Shuffled orders give the same answers. On uniform data they
// need more searches; not on every set (on the repeated lattice at k = 100 a shuffled order needs
// fewer), so only there is the count compared. A focus used before it is decided, or a
// conic-settled candidate that hands on the wrong focus, shows up here as a changed answer.
TEST_F(Csd, ShuffledVerificationOrderKeepsTheAnswers) {
  struct Set {
    const char* name;
    std::vector<PointRecord> facilities, users;
  };
  const std::vector<Set> sets = {
      {"uniform", uniformPoints(1500, 21), uniformPoints(1500, 22)},
      {"lattice_repeated", agreementSet("lattice_repeated").facilities,
       agreementSet("lattice_repeated").users},
  };
  for (const Set& set : sets) {
    for (int k : {1, 10, 100}) {
      for (int algo : {kCsdMono, kCsdBi}) {
        SCOPED_TRACE(::testing::Message() << set.name << " k " << k << " algo " << algo);
        RunSetup s;
        s.facilities = set.facilities;
        s.users = set.users;
        s.k = k;
        s.algoNum = algo;
        s.numQ = 6;
        const auto inOrder = run(s);
        const long long searchedInOrder = csd::csdRun().conic.searched;
        for (int q = 1; q <= s.numQ; ++q) {
          EXPECT_EQ(inOrder[static_cast<std::size_t>(q)], expected(s, q)) << "query " << q;
        }
        TearDown();
        for (uint32_t seed : {1u, 77u, 4099u}) {
          const auto shuffled = run(s, seed);
          EXPECT_EQ(shuffled, inOrder) << "seed " << seed;
          if (std::string(set.name) == "uniform") {
            EXPECT_GE(csd::csdRun().conic.searched, searchedInOrder) << "seed " << seed;
          }
          TearDown();
        }
      }
    }
  }
}

// Facilities 1 (the query) at (1/2, 1/2), 2 at (1, 1/2), 3 at (0, 1/2); k = 1, so q's kNN disk
// has radius 1/4. The users, nearest to q first:
//   1 (9/16, 1/2)   d = 1/16   inside the disk: an answer
//   2 (11/16, 1/2)  d = 3/16   inside the disk: an answer
//   3 (1/2, 3/4)    d = 1/4    on the disk's edge: no focus yet, searched; its nearest facility
//                              is 0.559 away: an answer, a positive focus of radius 0.559
//   4 (13/16, 1/2)  d = 5/16   outside 3's ellipse (5/16 + 0.400 > 0.559): searched; facility 2
//                              at 3/16 is nearer: not an answer, a negative focus of radius 3/16
//   5 (1/2, 7/8)    d = 3/8    beyond no hyperbola of 4, inside 3's ellipse (3/8 + 1/8 = 1/2):
//                              an answer
//   6 (15/16, 1/2)  d = 7/16   beyond 4's hyperbola (7/16 - 2/16 = 5/16 > 3/16): not an answer
// The six users share one grid cell, which keeps the foci 4 and 3.
TEST_F(Csd, SettledAndSearchedCountsOfAHandWorkedExample) {
  RunSetup s;
  s.facilities = {{1, 0.5, 0.5}, {2, 1, 0.5}, {3, 0, 0.5}};
  s.users = {{1, 0.5625, 0.5}, {2, 0.6875, 0.5}, {3, 0.5, 0.75},
             {4, 0.8125, 0.5}, {5, 0.5, 0.875},  {6, 0.9375, 0.5}};
  s.k = 1;
  s.numQ = 1;
  for (int algo : {kCsdBi, kSliceConicBi}) {
    SCOPED_TRACE(algo);
    s.algoNum = algo;
    const auto answers = run(s);
    EXPECT_EQ(answers[1], (std::set<int>{1, 2, 3, 5}));
    const conic::Counters& c = algo == kCsdBi ? csd::csdRun().conic : sliceRun().conic;
    EXPECT_EQ(c.knnRegion, 2);
    EXPECT_EQ(c.ellipse, 1);
    EXPECT_EQ(c.hyperbola, 1);
    EXPECT_EQ(c.searched, 2);
    TearDown();
  }
}

}  // namespace
}  // namespace rknn::testing
