// The buffer's identifiers: the hash table must always hold exactly the sorted array's, through
// insertions, removals by position that leave gaps inside probe runs, clears and growth.
#include "run/node_buffer.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace {

TEST(NodeBuffer, AgreesWithAnOrderedSetThroughRandomOperations) {
  // Identifiers from a narrow range collide in the table; those from a wide one (the Voronoi
  // blocks' 2^30 base among small node numbers) spread. Clears both ways: one identifier at a
  // time in a sparse table, the whole table in a full one.
  for (int range : {40, 1 << 30}) {
    SCOPED_TRACE(range);
    std::mt19937 random(static_cast<unsigned>(range));
    NodeBuffer buffer;
    std::set<int> model;
    for (int step = 0; step < 20000; ++step) {
      const int what = static_cast<int>(random() % 100);
      const int id = static_cast<int>(random() % static_cast<unsigned>(range)) - 5;
      if (what < 55) {
        buffer.insert(id);
        model.insert(id);
      } else if (what < 97) {
        if (!model.empty()) {
          const std::size_t r = random() % model.size();
          auto it = model.begin();
          std::advance(it, static_cast<long>(r));
          model.erase(it);
          buffer.eraseNth(r);
        }
      } else if (what < 99 || step % 500 == 0) {
        buffer.clear();
        model.clear();
      }
      ASSERT_EQ(buffer.count(id), model.count(id)) << "step " << step;
      ASSERT_TRUE(buffer == model) << "step " << step;
      if (step % 97 == 0) {
        for (int probe = -5; probe < 60; ++probe) {
          ASSERT_EQ(buffer.count(probe), model.count(probe)) << "step " << step << " id " << probe;
        }
      }
    }
  }
}

}  // namespace
