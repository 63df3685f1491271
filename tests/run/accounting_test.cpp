// The simulated node buffer: hits, misses and random replacement.
#include "run/accounting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "run/run_state.h"

namespace {

// Drives foundInBuffer through the shared globals BUFFERSIZE and bufferList. A test sets its own
// capacity, replays node reads, then checks the hit or miss results and the identifiers left in
// the set. Resetting before and after keeps one test's buffer out of the next, and the fixed seed
// makes random evictions repeatable.
class BufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetRunState();
    std::srand(12345);
  }
  void TearDown() override { resetRunState(); }
};

TEST_F(BufferTest, SizeOneRemembersOnlyTheLatestMiss) {
  BUFFERSIZE = 1;
  EXPECT_FALSE(foundInBuffer(7));
  EXPECT_TRUE(foundInBuffer(7));  // the same node read again at once
  // Each miss displaces the other node, and 7 is read last, so it alone remains.
  for (int round = 0; round < 5; ++round) {
    EXPECT_FALSE(foundInBuffer(3)) << round;  // two nodes alternating: always a miss
    EXPECT_FALSE(foundInBuffer(7)) << round;
  }
  EXPECT_EQ(bufferList, (std::set<int>{7}));
}

TEST_F(BufferTest, LargerThanTheTouchedNodesMissesOncePerNode) {
  BUFFERSIZE = 10;
  const std::vector<int> reads = {0, 4, 9, 4, 0, 12, 9, 12, 0, 4};
  int misses = 0;
  // The first reads of 0, 4, 9 and 12 miss; the other six hit, as four nodes never fill ten
  // places.
  for (int id : reads) misses += foundInBuffer(id) ? 0 : 1;
  EXPECT_EQ(misses, 4);
  EXPECT_EQ(bufferList, (std::set<int>{0, 4, 9, 12}));
}

TEST_F(BufferTest, FullBufferEvictsOneIdentifierAndStaysAtCapacity) {
  BUFFERSIZE = 3;
  for (int id : {10, 20, 30}) EXPECT_FALSE(foundInBuffer(id));
  // Every id here is new, so each read must miss with the buffer already full.
  for (int id = 40; id < 100; ++id) {
    const std::set<int> before = bufferList;
    EXPECT_FALSE(foundInBuffer(id));
    ASSERT_EQ(bufferList.size(), 3u);
    EXPECT_EQ(bufferList.count(id), 1u);
    int kept = 0;
    for (int old : before) kept += static_cast<int>(bufferList.count(old));
    EXPECT_EQ(kept, 2) << "exactly one old identifier is evicted";
  }
}

TEST_F(BufferTest, VictimIsTheRandomPositionFromTheSmallestIdentifier) {
  BUFFERSIZE = 4;
  for (int id : {5, 1, 9, 3}) foundInBuffer(id);  // ascending: 1 3 5 9
  std::srand(777);
  const int position = std::rand() % BUFFERSIZE;
  const int expectedVictim = std::vector<int>{1, 3, 5, 9}[position];
  // Seeding again makes foundInBuffer draw the number the test just drew; position 2, for example,
  // would evict 5.
  std::srand(777);
  foundInBuffer(42);
  EXPECT_EQ(bufferList.count(expectedVictim), 0u);
  EXPECT_EQ(bufferList.size(), 4u);
}

TEST_F(BufferTest, SizeBelowOneStopsAtTheConsistencyCheck) {
  BUFFERSIZE = 0;
  // The death test makes this call in a child process, so the parent's buffer stays as it was.
  EXPECT_DEATH(foundInBuffer(1), "BUFFERSIZE>0");
  BUFFERSIZE = -2;
  EXPECT_DEATH(foundInBuffer(1), "bufferList.size\\(\\)<BUFFERSIZE.*foundInBuffer");
}

}  // namespace
