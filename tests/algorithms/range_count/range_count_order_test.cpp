// The range counts queue only what can be counted, each child that cannot keeping its heap slot
// as a placeholder; they must read the same nodes in the same order as the plain form that queues
// every child. Lattice data makes that hard: many facilities share a location, rectangles touch
// candidates and q's circle exactly, and equal keys are everywhere, so a heap that orders its
// entries differently reads other nodes before the k-th facility is found.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "algorithms/range_count/range_count.h"
#include "geometry/point.h"
#include "geometry/rectangle.h"
#include "index/heap.h"
#include "index/node.h"
#include "index/rtree.h"
#include "run/experiment.h"
#include "tests/algorithms/range_count/hand_made_tree.h"

namespace {

using rknn::testing::Leaf;

// Three levels: a root over index nodes of `fanout` leaves each, every leaf `fanout` facilities
// drawn at random from a coarse lattice (repeats allowed), in random groups, so that sibling
// rectangles overlap. Nodes are numbered 0 (root), then 1, 2, ... in creation order. With jitter,
// each coordinate moves off the lattice by a few 1e-12: squared distances then differ by less
// than the heap's tolerance, which counts them equal, on both sides of a candidate's range.
std::unique_ptr<CRTree> latticeTree(std::mt19937& rng, int groups, int fanout, int cells,
                                    bool jitter, std::vector<Leaf>& facilities) {
  auto tree =
      std::make_unique<CRTree>(std::string("lattice-tree-never-saved"), 1024, 0.5, 32, 0.4, 0.3);
  auto root = std::make_unique<CIndexNode>(2, tree.get());
  std::uniform_int_distribution<int> cell(0, cells);
  std::uniform_int_distribution<int> nudge(-3, 3);
  const auto off = [&] { return jitter ? nudge(rng) * 1e-12 : 0.0; };
  long nodeId = 1;
  int facilityId = 1;
  for (int g = 0; g < groups; ++g) {
    auto index = std::make_unique<CIndexNode>(1, tree.get());
    index->m_id = nodeId++;
    for (int l = 0; l < fanout; ++l) {
      auto leaf = std::make_unique<CLeafNode>(tree.get());
      leaf->m_id = nodeId++;
      Leaf group;
      for (int f = 0; f < fanout; ++f) {
        const double x = static_cast<double>(cell(rng)) / cells + off();
        const double y = static_cast<double>(cell(rng)) / cells + off();
        double point[2] = {x, y};
        leaf->insertEntry(std::make_unique<CEntry>(-facilityId, new CRectangle(point), 1, 1.0));
        group.push_back({facilityId++, x, y});
      }
      facilities.push_back(group);
      index->insertEntry(std::move(leaf));
    }
    root->insertEntry(std::move(index));
  }
  tree->m_root = std::move(root);
  return tree;
}

struct Outcome {
  std::vector<bool> answers;
  long reads = 0;
  long misses = 0;

  bool operator==(const Outcome&) const = default;
};

class RangeCountOrderTest : public ::testing::Test {
 protected:
  void TearDown() override { resetRunState(); }
};

TEST_F(RangeCountOrderTest, PlaceholdersReadTheNodesOfThePlainFormInItsOrder) {
  std::mt19937 rng(2027);
  for (int tree = 0; tree < 8; ++tree) {
    const int cells = tree % 2 == 0 ? 4 : 8;
    const bool jitter = tree >= 4;
    std::vector<Leaf> facilities;
    rknn::testing::setUpHandMadeRun({{{1, 0.5, 0.5}}}, {{{1, 0.5, 0.5}}}, {CPoint(0.5, 0.5)});
    ex().Ftree = latticeTree(rng, 4 + tree % 4, 5, cells, jitter, facilities);
    // A small buffer: which nodes it misses depends on the order of every read before.
    ex().BUFFERSIZE = 3;
    std::uniform_int_distribution<int> cell(0, 2 * cells);
    struct Count {
      CPoint p, q;
      int k, own;
    };
    std::vector<Count> counts;
    for (int i = 0; i < 300; ++i) {
      const CPoint p(static_cast<double>(cell(rng)) / (2 * cells),
                     static_cast<double>(cell(rng)) / (2 * cells));
      // q a facility of the tree (left out as its own, or not) or a lattice point.
      const Leaf& leaf = facilities[static_cast<std::size_t>(i) % facilities.size()];
      const auto& f = leaf[static_cast<std::size_t>(i / 7) % leaf.size()];
      const bool atFacility = i % 3 != 0;
      const CPoint q = atFacility ? CPoint(f.x, f.y)
                                  : CPoint(static_cast<double>(cell(rng)) / (2 * cells),
                                           static_cast<double>(cell(rng)) / (2 * cells));
      counts.push_back({p, q, 1 + i % 9, atFacility && i % 2 == 0 ? f.id : 0});
    }
    const auto run = [&](bool plain, bool closer) {
      ex().bufferList.clear();
      ex().bufferVictims.seed(7);
      ex().VERIFY_PHASE_IO = ex().VERIFY_BUFFERED_IO = 0;
      Outcome outcome;
      CHeap scratch;
      for (Count c : counts) {
        ex().k = c.k;
        bool answer;
        if (closer) {
          answer = plain ? lessThanKCloserQueuingEveryChild(&c.p, &c.q, c.own, scratch)
                         : lessThanKCloser(&c.p, &c.q, c.own, scratch);
        } else {
          const double r2 = c.p.getDist(&c.q);
          answer = plain ? lessThanKInRangeQueuingEveryChild(&c.p, r2, c.own, scratch)
                         : lessThanKInRange(&c.p, r2, c.own, scratch);
        }
        outcome.answers.push_back(answer);
      }
      outcome.reads = static_cast<long>(ex().VERIFY_PHASE_IO);
      outcome.misses = static_cast<long>(ex().VERIFY_BUFFERED_IO);
      return outcome;
    };
    for (bool closer : {true, false}) {
      const Outcome plain = run(true, closer);
      const Outcome fast = run(false, closer);
      EXPECT_EQ(fast.answers, plain.answers) << "tree " << tree << " closer " << closer;
      EXPECT_EQ(fast.reads, plain.reads) << "tree " << tree << " closer " << closer;
      EXPECT_EQ(fast.misses, plain.misses) << "tree " << tree << " closer " << closer;
      // The counts do end early and do read nodes: the order matters here.
      EXPECT_GT(plain.reads, 300);
      EXPECT_GT(std::count(plain.answers.begin(), plain.answers.end(), false), 30);
    }
  }
}

}  // namespace
