// TPL's refinement on candidates and pruned entries placed by hand: which node is read next, what
// one round decides, and the monochromatic pair counting.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "algorithms/tpl/tpl.h"
#include "geometry/point.h"
#include "geometry/rectangle.h"
#include "index/node.h"
#include "index/rtree.h"
#include "run/experiment.h"
#include "run/query_record.h"
#include "tests/algorithms/range_count/hand_made_tree.h"

namespace {

class TplRefineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rknn::testing::setUpHandMadeRun({{{1, 0.9, 0.9}}}, {{{1, 0.9, 0.9}}}, {CPoint(0.5, 0.5)});
    ex().k = 1;
    tree = std::make_unique<CRTree>(std::string("hand-made-never-saved"), 1024, 0.5, 32, 0.4, 0.3);
  }
  void TearDown() override {
    ex().queryTable[1]->prunedPoints.clear();
    ex().queryTable[1]->prunedNodes.clear();
    resetRunState();
  }

  // A node of the given level and number over data entries at the given points (its rectangle
  // and count follow them); an index node holds them through one leaf per point.
  CNode* node(long level, long id, const std::vector<CPoint>& points) {
    std::unique_ptr<CNode> n;
    if (level == 0) {
      n = std::make_unique<CLeafNode>(tree.get());
    } else {
      n = std::make_unique<CIndexNode>(level, tree.get());
    }
    n->m_id = id;
    long dataId = 100 * id;
    for (const CPoint& p : points) {
      auto entry = std::make_unique<CEntry>(-(++dataId), new CRectangle(p.coord), 1, 1.0);
      if (level == 0) {
        n->insertEntry(std::move(entry));
      } else {
        auto leaf = std::make_unique<CLeafNode>(tree.get());
        leaf->insertEntry(std::move(entry));
        n->insertEntry(std::move(leaf));
      }
    }
    nodes.push_back(std::move(n));
    return nodes.back().get();
  }
  // A facility data entry at p.
  CEntry* point(double x, double y) {
    const double at[2] = {x, y};
    points.push_back(std::make_unique<CEntry>(-(900 + static_cast<long>(points.size())),
                                              new CRectangle(at), 1, 1.0));
    return points.back().get();
  }
  static TPLCand& candidate(int id, double x, double y, std::vector<CNode*> toVisit = {}) {
    MD_addCands(id, std::make_unique<CPoint>(x, y), 1);
    TPLCand& c = *ex().queryTable[1]->tplCands.back();
    c.toVisit.assign(toVisit.begin(), toVisit.end());
    return c;
  }
  static std::vector<long> ids(const std::list<CNode*>& list) {
    std::vector<long> out;
    for (const CNode* n : list) out.push_back(n->m_id);
    return out;
  }
  static std::vector<int> candidateIds() {
    std::vector<int> out;
    for (const auto& c : ex().queryTable[1]->tplCands) out.push_back(c->objID);
    return out;
  }

  std::unique_ptr<CRTree> tree;
  std::vector<std::unique_ptr<CNode>> nodes;
  std::vector<std::unique_ptr<CEntry>> points;
};

TEST_F(TplRefineTest, FindNextTakesTheLowestLevelThenTheMostWaitedForThenTheFirstMet) {
  CNode* leaf5 = node(0, 5, {CPoint(0.1, 0.1)});
  CNode* leaf6 = node(0, 6, {CPoint(0.2, 0.1)});
  CNode* index7 = node(1, 7, {CPoint(0.3, 0.1)});
  CNode* index8 = node(1, 8, {CPoint(0.4, 0.1)});

  // Two candidates wait for index node 7, one for leaf 5: the leaf comes first, and a node of a
  // lower level restarts the tally.
  TPLCand& a = candidate(1, 0.1, 0.2, {index7, index8});
  TPLCand& b = candidate(2, 0.1, 0.3, {index7, leaf5});
  EXPECT_EQ(findNext(1), leaf5);
  EXPECT_EQ(ids(a.toVisit), (std::vector<long>{7, 8}));
  EXPECT_EQ(ids(b.toVisit), (std::vector<long>{7}));
  // Then, among index nodes, the one both wait for, removed from both lists.
  EXPECT_EQ(findNext(1), index7);
  EXPECT_EQ(ids(a.toVisit), (std::vector<long>{8}));
  EXPECT_TRUE(b.toVisit.empty());

  // Leaves 5 and 6 are both waited for twice: the one met first (candidate order, then list
  // order) is read first.
  ex().queryTable[1]->tplCands.clear();
  TPLCand& c = candidate(3, 0.1, 0.2, {leaf6, leaf5});
  TPLCand& d = candidate(4, 0.1, 0.3, {leaf5, leaf6});
  EXPECT_EQ(findNext(1), leaf6);
  EXPECT_EQ(ids(c.toVisit), (std::vector<long>{5}));
  EXPECT_EQ(ids(d.toVisit), (std::vector<long>{5}));
  // Three candidates: leaf 5 is waited for by two, leaf 6 by one.
  ex().queryTable[1]->tplCands.clear();
  candidate(5, 0.1, 0.2, {leaf6});
  candidate(6, 0.1, 0.3, {leaf5});
  candidate(7, 0.1, 0.4, {leaf6, leaf5});
  candidate(8, 0.1, 0.4, {leaf5});
  EXPECT_EQ(findNext(1), leaf5);
}

// q = (0.5, 0.5), k = 1. Candidate 1 at (0.5, 0.25) has squared distance 1/16 to q.
TEST_F(TplRefineTest, ARoundCountsStrictlyCloserFacilitiesOnly) {
  queryInfo& r = *ex().queryTable[1];
  // Exactly as far from candidate 1 as q is: no effect.
  r.prunedPoints = {point(0.5, 0.0), point(0.75, 0.25)};
  candidate(1, 0.5, 0.25);
  // Candidate 2 at (0.25, 0.5) has a facility strictly closer.
  r.prunedPoints.push_back(point(0.25, 0.625));
  candidate(2, 0.25, 0.5);
  TPL_Refinement_Round(1);
  EXPECT_EQ(r.rknnSet, (std::set<int>{1}));
  EXPECT_TRUE(r.tplCands.empty());
}

TEST_F(TplRefineTest, APrunedNodeInsideTheCircleDecidesByItsCount) {
  queryInfo& r = *ex().queryTable[1];
  ex().k = 3;
  // Two facilities near candidate 1 at (0.25, 0.25) (squared distance 1/8 to q), wholly inside
  // its circle; a third node that reaches into it.
  CNode* inside = node(0, 5, {CPoint(0.25, 0.3125), CPoint(0.3125, 0.25)});
  CNode* reaching = node(0, 6, {CPoint(0.25, 0.5), CPoint(0.0, 0.75)});
  r.prunedNodes = {inside, reaching};
  TPLCand& one = candidate(1, 0.25, 0.25);
  // remaining 3 > 2 objects: the node is only waited for, like the one reaching in.
  TPL_Refinement_Round(1);
  ASSERT_EQ(r.tplCands.size(), 1u);
  EXPECT_EQ(one.remaining, 3);
  EXPECT_EQ(ids(one.toVisit), (std::vector<long>{5, 6}));
  // With remaining 2 the node alone eliminates the candidate, before any of it is read.
  r.tplCands.clear();
  ex().k = 2;
  candidate(1, 0.25, 0.25);
  TPL_Refinement_Round(1);
  EXPECT_TRUE(r.tplCands.empty());
  EXPECT_TRUE(r.rknnSet.empty());
}

TEST_F(TplRefineTest, WithoutCandidatesNoNodeIsRead) {
  queryInfo& r = *ex().queryTable[1];
  r.prunedNodes = {node(0, 5, {CPoint(0.5, 0.5)})};
  TPL_Refinement_Loop(1);
  TPL_BRNN_Verification(1);
  TPL_MONO_refinement(1);
  EXPECT_EQ(ex().VERIFY_PHASE_IO + ex().VERIFY_BUFFERED_IO + ex().FACILITY_TREE_IO, 0);
  EXPECT_TRUE(r.rknnSet.empty());
}

// The loop reads the node the candidate waits for, then decides on its entries.
TEST_F(TplRefineTest, TheLoopReadsWhatACandidateWaitsFor) {
  queryInfo& r = *ex().queryTable[1];
  CNode* leaf = node(0, 5, {CPoint(0.25, 0.375), CPoint(0.0, 0.0)});
  r.prunedNodes = {leaf};
  candidate(1, 0.25, 0.25);  // facility (0.25, 0.375) is closer to it than q
  candidate(2, 0.5, 0.75);   // the leaf lies outside its circle
  TPL_Refinement_Loop(1);
  EXPECT_EQ(r.rknnSet, (std::set<int>{2}));
  EXPECT_EQ(ex().VERIFY_PHASE_IO, 1);
  EXPECT_EQ(ex().VERIFY_BUFFERED_IO, 1);
  EXPECT_EQ(ex().FACILITY_TREE_IO, 1);
  EXPECT_EQ(r.prunedPoints.size(), 2u);  // the leaf's entries, until the record is reset
}

// Facilities 1 and 2 are closer to each other than either is to q; facility 3 is far from both.
TEST_F(TplRefineTest, MonochromaticCandidatesCountEachOtherOncePerPair) {
  for (int kValue : {1, 2}) {
    ex().queryTable[1]->tplCands.clear();
    ex().queryTable[1]->rknnSet.clear();
    ex().k = kValue;
    candidate(1, 0.25, 0.25);
    candidate(2, 0.25, 0.3125);
    candidate(3, 0.75, 0.5);
    TPL_MONO_refinement(1);
    const std::set<int> expected = kValue == 1 ? std::set<int>{3} : std::set<int>{1, 2, 3};
    EXPECT_EQ(ex().queryTable[1]->rknnSet, expected) << kValue;
    EXPECT_TRUE(ex().queryTable[1]->tplCands.empty());
  }
}

TEST_F(TplRefineTest, BichromaticVerificationCountsTheFilterSet) {
  ex().k = 2;
  for (CPoint f : {CPoint(0.25, 0.3125), CPoint(0.3125, 0.25)}) MD_addInfObj(7, &f, 1);
  candidate(1, 0.25, 0.25);  // both filter objects are closer
  candidate(2, 0.75, 0.75);
  TPL_BRNN_Verification(1);
  EXPECT_EQ(ex().queryTable[1]->rknnSet, (std::set<int>{2}));
  EXPECT_TRUE(candidateIds().empty());
}

}  // namespace
