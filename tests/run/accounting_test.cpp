// The simulated node buffer: hits, misses and random replacement.
#include "run/accounting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "run/experiment.h"

namespace {

class BufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetRunState();
    ex().bufferVictims.seed(12345);
  }
  void TearDown() override { resetRunState(); }
};

TEST_F(BufferTest, SizeOneRemembersOnlyTheLatestMiss) {
  ex().BUFFERSIZE = 1;
  EXPECT_FALSE(foundInBuffer(7));
  EXPECT_TRUE(foundInBuffer(7));  // the same node read again at once
  for (int round = 0; round < 5; ++round) {
    EXPECT_FALSE(foundInBuffer(3)) << round;  // two nodes alternating: always a miss
    EXPECT_FALSE(foundInBuffer(7)) << round;
  }
  EXPECT_EQ(ex().bufferList, (std::set<int>{7}));
}

TEST_F(BufferTest, LargerThanTheTouchedNodesMissesOncePerNode) {
  ex().BUFFERSIZE = 10;
  const std::vector<int> reads = {0, 4, 9, 4, 0, 12, 9, 12, 0, 4};
  int misses = 0;
  for (int id : reads) misses += foundInBuffer(id) ? 0 : 1;
  EXPECT_EQ(misses, 4);
  EXPECT_EQ(ex().bufferList, (std::set<int>{0, 4, 9, 12}));
}

TEST_F(BufferTest, FullBufferEvictsOneIdentifierAndStaysAtCapacity) {
  ex().BUFFERSIZE = 3;
  for (int id : {10, 20, 30}) EXPECT_FALSE(foundInBuffer(id));
  for (int id = 40; id < 100; ++id) {
    const std::set<int> before = ex().bufferList;
    EXPECT_FALSE(foundInBuffer(id));
    ASSERT_EQ(ex().bufferList.size(), 3u);
    EXPECT_EQ(ex().bufferList.count(id), 1u);
    int kept = 0;
    for (int old : before) kept += static_cast<int>(ex().bufferList.count(old));
    EXPECT_EQ(kept, 2) << "exactly one old identifier is evicted";
  }
}

TEST_F(BufferTest, VictimIsTheRandomPositionFromTheSmallestIdentifier) {
  ex().BUFFERSIZE = 4;
  for (int id : {5, 1, 9, 3}) foundInBuffer(id);  // ascending: 1 3 5 9
  // The victims follow rand()'s sequence for the experiment's seed.
  std::srand(777);
  const int position = std::rand() % ex().BUFFERSIZE;
  const int expectedVictim = std::vector<int>{1, 3, 5, 9}[position];
  ex().bufferVictims.seed(777);
  foundInBuffer(42);
  EXPECT_EQ(ex().bufferList.count(expectedVictim), 0u);
  EXPECT_EQ(ex().bufferList.size(), 4u);
}

// Runs seeded as before must choose the same victims: the experiment's generator draws rand()'s
// sequence, unseeded as after srand(1), and two generators never disturb each other.
TEST(BufferVictims, DrawsTheSequenceOfRandForTheSameSeed) {
  for (unsigned seed : {1u, 0u, 777u, 1767400000u}) {
    BufferVictims victims(seed);
    BufferVictims other(seed + 1);
    std::srand(seed);
    for (int i = 0; i < 20000; ++i) {
      other.next();
      ASSERT_EQ(victims.next(), std::rand()) << "seed " << seed << ", draw " << i;
    }
  }
  BufferVictims unseeded;
  std::srand(1);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(unseeded.next(), std::rand());
  unseeded.seed(5);
  std::srand(5);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(unseeded.next(), std::rand());
}

TEST_F(BufferTest, SizeBelowOneStopsAtTheConsistencyCheck) {
  ex().BUFFERSIZE = 0;
  EXPECT_DEATH(foundInBuffer(1), "capacity > 0");
  ex().BUFFERSIZE = -2;
  EXPECT_DEATH(foundInBuffer(1), "buffer.size\\(\\)\\) < capacity.*foundInBuffer");
}

}  // namespace
