// The brute-force reference on hand-checked configurations: it is what every algorithm is
// compared with, so its own boundaries (strictness, the excluded points) must be right.
#include "algorithms/reference/brute_force.h"

#include <gtest/gtest.h>

#include "tests/support/point_sets.h"

namespace rknn::testing {
namespace {

// Facilities on a line at binary-exact positions, so that equal distances are exactly equal:
// 1 at 0.125, 2 at 0.25, 3 at 0.5, 4 at 1.0 (y = 0.5).
const std::vector<PointRecord> kLine = {
    {1, 0.125, 0.5}, {2, 0.25, 0.5}, {3, 0.5, 0.5}, {4, 1.0, 0.5}};

TEST(BruteForceMono, CountsNeitherTheCandidateNorTheQueryFacility) {
  // q is facility 2. Facility 1: q at 0.125, the nearest other facility (not 2) at 0.375:
  // answer. Facility 3: q at 0.25, facility 1 at 0.375: answer. Facility 4: q at 0.75, facility 3
  // at 0.5 is closer: an answer only for k = 2.
  EXPECT_EQ(bruteForceMonoRkNN(kLine, 0.25, 0.5, 2, 1), (std::set<int>{1, 3}));
  EXPECT_EQ(bruteForceMonoRkNN(kLine, 0.25, 0.5, 2, 2), (std::set<int>{1, 3, 4}));
}

TEST(BruteForceMono, QueryOutsideTheFacilitySet) {
  // q at 0.375, not a facility: 2 (q at 0.125, facility 1 exactly as far: not closer) and 3
  // (q at 0.125, 2 at 0.25) are answers for k = 1; 1 is not (2 is closer than q).
  EXPECT_EQ(bruteForceMonoRkNN(kLine, 0.375, 0.5, 0, 1), (std::set<int>{2, 3}));
}

TEST(BruteForceMono, AFacilityWithin1e7OfQOnBothAxesIsNeverAnAnswer) {
  // q is facility 2 at (0.25, 0.5). Facility 5 repeats its location exactly and facility 6 lies
  // 5e-8 from it on both axes: by the definition both are answers for k = 2, but every filter step
  // takes them for q. Facility 7 lies 2e-7 away on one axis (only 6 is closer to it than q) and
  // stays an answer.
  std::vector<PointRecord> facilities = kLine;
  facilities.push_back({5, 0.25, 0.5});
  facilities.push_back({6, 0.25 + 5e-8, 0.5 - 5e-8});
  facilities.push_back({7, 0.25 + 2e-7, 0.5});
  const std::set<int> answers = bruteForceMonoRkNN(facilities, 0.25, 0.5, 2, 2);
  EXPECT_EQ(answers.count(5), 0u);
  EXPECT_EQ(answers.count(6), 0u);
  EXPECT_EQ(answers.count(7), 1u);
  // Without a query facility (the "out" source) the rule is the same.
  EXPECT_EQ(bruteForceMonoRkNN(facilities, 0.25, 0.5, 0, 2).count(5), 0u);
}

TEST(BruteForceBichromatic, EqualDistanceDoesNotCountAsCloser) {
  // q at 0.75. User 1 at 0.5 is exactly as far from facility 1 as from q: an answer for k = 1.
  // Users 2 (0.375, facility 1 closer) and 3 (0.9375, facility 2 closer) need k = 2.
  const std::vector<PointRecord> facilities = {{1, 0.25, 0.5}, {2, 1.0, 0.5}};
  const std::vector<PointRecord> users = {{1, 0.5, 0.5}, {2, 0.375, 0.5}, {3, 0.9375, 0.5}};
  EXPECT_EQ(bruteForceBichromaticRkNN(facilities, users, 0.75, 0.5, 1), (std::set<int>{1}));
  EXPECT_EQ(bruteForceBichromaticRkNN(facilities, users, 0.75, 0.5, 2), (std::set<int>{1, 2, 3}));
}

TEST(PointSets, DeterministicInsideTheUnitSquareWithIdsFromOne) {
  for (auto generate : {uniformPoints, clusteredPoints}) {
    const std::vector<PointRecord> a = generate(500, 7);
    const std::vector<PointRecord> b = generate(500, 7);
    const std::vector<PointRecord> other = generate(500, 8);
    ASSERT_EQ(a.size(), 500u);
    bool differs = false;
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].id, static_cast<int>(i) + 1);
      EXPECT_EQ(a[i].x, b[i].x);
      EXPECT_EQ(a[i].y, b[i].y);
      EXPECT_TRUE(a[i].x >= 0 && a[i].x <= 1 && a[i].y >= 0 && a[i].y <= 1);
      differs = differs || a[i].x != other[i].x;
    }
    EXPECT_TRUE(differs) << "the seed must matter";
  }
}

TEST(PointSets, FixedSequenceOfTheGenerator) {
  // Pins the generator so that stored expectations (node-read counts) stay valid.
  SplitMix64 random(0);
  EXPECT_EQ(random.next(), 0xE220A8397B1DCDAFULL);
  EXPECT_EQ(random.next(), 0x6E789E6AA1B965F4ULL);
}

}  // namespace
}  // namespace rknn::testing
