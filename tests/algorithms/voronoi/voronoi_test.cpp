// The Voronoi family: VR-kNN against an exact sort of every facility (ties, duplicates, lattices,
// collinear sites), the small cases where a filter detail loses an answer (the candidate pruning
// itself, duplicates of the candidate and of q, an answer k hops away, answers not connected
// through answers), a query by the side of the square reading a small part of the file, the reads
// charged to their phases, and the file of a run: made when missing, reused, made anew when stale,
// refused with one line (exit status 1) when damaged.
#include "algorithms/voronoi/voronoi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "common/errors.h"
#include "geometry/exact_predicates.h"
#include "index/rtree.h"
#include "run/experiment.h"
#include "run/query_record.h"
#include "tests/support/agreement_sets.h"
#include "tests/support/point_sets.h"
#include "tests/support/program_runner.h"
#include "tests/support/run_fixture.h"

namespace rknn::testing {
namespace {

constexpr int kMono = 23;
constexpr int kBi = 24;

class Voronoi : public ::testing::Test {
 protected:
  void TearDown() override {
    if (voronoi::voronoiRun().ready) std::filesystem::remove(voronoi::voronoiRun().file);
    resetRunState();
  }
  std::vector<std::set<int>> run(const RunSetup& setup) {
    setUpRun(setup);
    return runAllQueries();
  }
};

std::set<int> expected(const RunSetup& s, int q) {
  return referenceAnswers(s, q, s.algoNum == kMono);
}

// Facilities on the line y = x / 2 + 1/8 (exactly), some repeated.
std::vector<PointRecord> collinear(int n) {
  std::vector<PointRecord> out;
  for (int i = 0; i < n; ++i) {
    const double t = ((i * 37) % n) / static_cast<double>(n);  // a shuffled order
    out.push_back({i + 1, t, t / 2 + 0.125});
  }
  for (int i = 0; i < n / 4; ++i) out.push_back({n + i + 1, out[i * 3].x, out[i * 3].y});
  return out;
}

TEST_F(Voronoi, KNearestAndCloserCountsMatchAnExactSortOfEveryFacility) {
  struct Case {
    const char* name;
    std::vector<PointRecord> facilities;
  };
  const std::vector<Case> cases = {
      {"uniform", uniformPoints(200, 3)},
      {"lattice with repeats", agreementSet("lattice_repeated").facilities},
      {"duplicates", agreementSet("duplicates").facilities},
      {"collinear", collinear(40)},
      {"close pairs", agreementSet("close_pairs").facilities},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunSetup s;
    s.facilities = c.facilities;
    s.users = uniformPoints(5, 9);
    s.algoNum = kMono;
    s.bufferSize = 50;
    setUpRun(s);
    const voronoi::Diagram& d = voronoi::prepare();
    // Locations: facilities (own site as the start) and free points (start found by search).
    std::vector<std::pair<double, double>> at;
    for (std::size_t i = 0; i < c.facilities.size(); i += 7)
      at.emplace_back(c.facilities[i].x, c.facilities[i].y);
    for (const PointRecord& p : uniformPoints(10, 17)) at.emplace_back(p.x, p.y);
    at.emplace_back(0.5, 0.5);
    at.emplace_back(0.0, 1.0);
    for (const auto& location : at) {
      // Named apart, not bound: the sort's comparator captures them (clang 14 cannot capture a
      // structured binding).
      const double x = location.first, y = location.second;
      const int32_t start = voronoi::nearestSite(x, y, voronoi::Phase::Verify);
      std::vector<PointRecord> sorted = c.facilities;
      std::stable_sort(sorted.begin(), sorted.end(),
                       [&](const PointRecord& a, const PointRecord& b) {
                         return compareDistance(x, y, a.x, a.y, b.x, b.y) < 0;
                       });
      ASSERT_EQ(compareDistance(x, y, d.x[start], d.y[start], sorted[0].x, sorted[0].y), 0)
          << "a nearest site";
      const int skip = sorted[2].id;  // one facility left out, as verification leaves q's own
      std::vector<PointRecord> rest;
      for (const PointRecord& p : sorted) {
        if (p.id != skip) rest.push_back(p);
      }
      for (int k : {1, 2, 5, 13, 1000}) {
        std::vector<voronoi::Found> got;
        voronoi::kNearest(x, y, k, start, {skip, 0}, voronoi::Phase::Verify, got);
        ASSERT_EQ(got.size(), std::min<std::size_t>(k, rest.size())) << k;
        for (std::size_t i = 0; i < got.size(); ++i) {
          const auto site = static_cast<std::size_t>(got[i].site);
          EXPECT_EQ(compareDistance(x, y, d.x[site], d.y[site], rest[i].x, rest[i].y), 0)
              << "k " << k << ", position " << i;
          EXPECT_NE(got[i].facility, skip);
        }
        const voronoi::Found kth =
            voronoi::kthNearest(x, y, k, start, {skip, 0}, voronoi::Phase::Verify);
        EXPECT_EQ(kth.facility != 0, static_cast<std::size_t>(k) <= rest.size());
        // The count against every facility's location as the threshold, and a free one.
        for (std::size_t t = 0; t < rest.size(); t += 5) {
          const double tx = rest[t].x, ty = rest[t].y;
          int closer = 0;
          for (const PointRecord& p : rest) closer += compareDistance(x, y, p.x, p.y, tx, ty) < 0;
          EXPECT_EQ(
              voronoi::fewerThanKCloser(x, y, tx, ty, k, start, {skip, 0}, voronoi::Phase::Verify),
              closer < k)
              << "k " << k << ", threshold " << t;
        }
      }
    }
    resetRunState();
  }
}

struct HandCase {
  const char* what;
  std::vector<PointRecord> facilities;
  int k;
  std::set<int> answers;  // of query 1 (facility 1), monochromatic
};

TEST_F(Voronoi, HandMadeMonochromaticCases) {
  const double c = 0.5;
  // Three facilities exactly 5/16 from q, all in sector 0.
  const std::vector<PointRecord> ring = {{1, c, c},
                                         {2, c + 5 / 16.0, c},
                                         {3, c + 3 / 16.0, c + 4 / 16.0},
                                         {4, c + 4 / 16.0, c + 3 / 16.0}};
  std::vector<PointRecord> withDuplicates = ring;
  withDuplicates.push_back({5, c + 5 / 16.0, c});
  withDuplicates.push_back({6, c + 5 / 16.0, c});
  std::vector<PointRecord> withQueryCopy = ring;
  withQueryCopy.push_back({5, c, c});
  const std::vector<HandCase> cases = {
      // A candidate must not prune itself (nor do those exactly as far from q).
      {"not its own pruner, k 3", ring, 3, {2, 3, 4}},
      {"not its own pruner, k 2", ring, 2, {}},
      // The candidate's own duplicates are strictly closer to it than q: without them 2, 3 and 4
      // would be answers.
      {"the candidate's duplicates", withDuplicates, 3, {}},
      // A facility at q is never an answer and never strictly closer than q.
      {"q's duplicate", withQueryCopy, 3, {2, 3, 4}},
      // An answer exactly k hops from q's site.
      {"k hops",
       {{1, 0.5443565347702323, 0.11917669984214596},
        {2, 0.2747612452227174, 0.6654330524247978},
        {3, 0.11252900539650945, 0.8871890122255965},
        {4, 0.9087620023707178, 0.09690565263992934},
        {5, 0.941287545119989, 0.37422340868732573},
        {6, 0.7724192467960191, 0.7573233280361573},
        {7, 0.2955340270914266, 0.6758871947971482},
        {8, 0.6540783714072388, 0.8060550005536549},
        {9, 0.2655917414066633, 0.7541896920237626},
        {10, 0.9613263632247624, 0.6728250501010368},
        {11, 0.536167305154208, 0.11329605182172608},
        {12, 0.4938807227364401, 0.35215777203085374},
        {13, 0.7180933080198142, 0.6785438413016048},
        {14, 0.5663914214243244, 0.1819797876911936},
        {15, 0.6456678042575676, 0.6308844398673021}},
       2,
       {11, 12, 14}},
      // Answer 3's neighbours are neither answers nor q.
      {"answers not connected through answers",
       {{1, 0.390160, 0.501944},
        {2, 0.835526, 0.614376},
        {3, 0.724975, 0.049727},
        {4, 0.948535, 0.052404},
        {5, 0.385970, 0.499579},
        {6, 0.499665, 0.049977},
        {7, 0.611059, 0.273547},
        {8, 0.385981, 0.162282},
        {9, 0.726823, 0.162805},
        {10, 0.613268, 0.273304}},
       7,
       {2, 3, 5, 7, 8, 10}},
  };
  for (const HandCase& hc : cases) {
    SCOPED_TRACE(hc.what);
    RunSetup s;
    s.facilities = hc.facilities;
    s.users = uniformPoints(3, 1);
    s.k = hc.k;
    s.algoNum = kMono;
    const std::vector<std::set<int>> got = run(s);
    EXPECT_EQ(got[1], hc.answers);
    EXPECT_EQ(got[1], expected(s, 1));
  }
}

// A query by the side of the square: the box closure ends the expansion long before the file
// does, in both forms, and the answers are the reference's.
TEST_F(Voronoi, QueryBesideTheSideReadsLittle) {
  RunSetup s;
  s.facilities = uniformPoints(3000, 44);
  s.users = uniformPoints(1500, 45);
  s.queries = {{0.5, 0.01}, {0.999, 0.5}, {0.0, 0.0}};
  s.fDist = "out";
  s.k = 30;
  s.bufferSize = 100;
  for (int algo : {kMono, kBi}) {
    SCOPED_TRACE(algo);
    s.algoNum = algo;
    const std::vector<std::set<int>> got = run(s);
    for (int q = 1; q <= ex().numQ; ++q) EXPECT_EQ(got[q], expected(s, q)) << q;
    // num_infObj counts the sites the filters popped.
    EXPECT_LT(ex().num_infObj, 3 * 1200);
  }
}

// The filter's record reads go to the prune phase, the verification's to the verification phase,
// through the buffer; a monochromatic query at a facility reads no tree node at all. With a
// buffer that never fills, the counts are the same on every run.
TEST_F(Voronoi, ReadsAreChargedToTheirPhases) {
  RunSetup s;
  s.facilities = clusteredPoints(600, 5);
  s.users = uniformPoints(400, 6);
  s.numQ = 5;
  s.k = 6;
  s.bufferSize = 100000;
  s.algoNum = kMono;
  run(s);
  const voronoi::RunState& v = voronoi::voronoiRun();
  EXPECT_EQ(ex().FACILITY_TREE_IO, 0);
  EXPECT_EQ(static_cast<uint64_t>(ex().PRUNE_PHASE_IO + ex().VERIFY_BUFFERED_IO), v.voronoiMisses);
  EXPECT_GT(ex().VERIFY_PHASE_IO, ex().VERIFY_BUFFERED_IO)
      << "neighbouring candidates share blocks";
  EXPECT_LE(static_cast<uint64_t>(ex().VERIFY_PHASE_IO), v.voronoiReads);
  const int prune = ex().PRUNE_PHASE_IO, verify = ex().VERIFY_PHASE_IO;
  run(s);
  EXPECT_EQ(ex().PRUNE_PHASE_IO, prune);
  EXPECT_EQ(ex().VERIFY_PHASE_IO, verify);
  // Bichromatic: the user tree in the refinement phase, every node read counted there.
  s.algoNum = kBi;
  run(s);
  EXPECT_GT(ex().USER_TREE_IO, 0);
  EXPECT_EQ(ex().REFINE_PHASE_IO, ex().USER_TREE_IO);
}

TEST_F(Voronoi, FileIsMadeOnFirstNeedReusedAndMadeAnewWhenStale) {
  RunSetup s;
  s.facilities = uniformPoints(300, 12);
  s.users = uniformPoints(100, 13);
  s.numQ = 3;
  s.k = 4;
  s.algoNum = kBi;
  std::vector<std::set<int>> first = run(s);
  const std::string file = voronoi::voronoiRun().file;
  EXPECT_TRUE(voronoi::voronoiRun().madeInThisRun);
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(file.substr(file.rfind('/') + 1, 8), "Voronoi_");
  const std::string bytes = readFile(file);
  // The query program's set-up loads the trees again: the file is found and used.
  setUpRun(s);
  runQuery(1);
  EXPECT_FALSE(voronoi::voronoiRun().madeInThisRun);
  EXPECT_EQ(ex().queryTable[1]->rknnSet, first[1]);
  // Other facilities under the same tree name: made anew, with the new answers.
  s.facilities = uniformPoints(300, 14);
  const std::vector<std::set<int>> other = run(s);
  EXPECT_TRUE(voronoi::voronoiRun().madeInThisRun);
  EXPECT_NE(readFile(file), bytes);
  for (int q = 1; q <= s.numQ; ++q) EXPECT_EQ(other[q], expected(s, q)) << q;
}

TEST(VoronoiProgram, MakesFindsAndRefusesTheVoronoiFile) {
  const Workspace ws;
  ws.writeRawFile("300_2d_uniform", uniformPoints(300, 31));
  ws.writeRawFile("200_2d_clustered", clusteredPoints(200, 32));
  ASSERT_EQ(ws.buildTree(RTREE_GEN_BIN, "300_2d_uniform", 1).exitStatus, 0);
  ASSERT_EQ(ws.buildTree(RTREE_GEN_BIN, "200_2d_clustered", 1).exitStatus, 0);
  const std::vector<std::string> args = {"300",       "uniform", "1", "20", "3", "200",
                                         "clustered", "1",       "1", "24", "12"};
  const std::string file = ws.root() + "/RTrees/Voronoi_1K_300_2d_uniform";
  for (const char* made : {"1", "0"}) {
    const ProgramResult run = ws.runQuery(RKNN_QUERY_BIN, args);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.out.find(std::string("Voronoi file made in this run:  ") + made),
              std::string::npos)
        << run.out;
    EXPECT_TRUE(std::filesystem::exists(file));
    for (const std::string& name : listFiles(ws.resultsDir())) {
      std::filesystem::remove(ws.resultsDir() + "/" + name);
    }
  }
  std::string bytes = readFile(file);
  bytes[bytes.size() - 5] ^= 0x20;
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  const ProgramResult damaged = ws.runQuery(RKNN_QUERY_BIN, args);
  EXPECT_EQ(damaged.exitStatus, 1);
  EXPECT_NE(damaged.err.find("Voronoi_1K_300_2d_uniform: checksum mismatch"), std::string::npos)
      << damaged.err;
  EXPECT_EQ(damaged.err.find("Voronoi_1K_300_2d_uniform: checksum"),
            damaged.err.rfind("Voronoi_1K_300_2d_uniform: checksum"))
      << "one line";
  EXPECT_TRUE(listFiles(ws.resultsDir()).empty());
}

}  // namespace
}  // namespace rknn::testing
