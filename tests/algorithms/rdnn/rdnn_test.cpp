// RdNN (21, 22): the precomputed radii against brute force on small hand-made cases where a
// wrong tie, a lost infinity or a wrong self-exclusion shows; the radii and their node reads
// independent of the number of threads; the descent reading a small part of the tree; and the
// precomputed file: made when missing, reused, made anew when outdated, refused when damaged.
#include "algorithms/rdnn/rdnn.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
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

constexpr int kMono = 21;
constexpr int kBi = 22;

class Rdnn : public ::testing::Test {
 protected:
  void TearDown() override {
    if (!file.empty()) std::filesystem::remove(file);
    resetRunState();
  }
  // Sets up the run, runs every query and returns the answer sets (1..numQ).
  std::vector<std::set<int>> run(const RunSetup& setup) {
    setUpRun(setup);
    std::vector<std::set<int>> answers = runAllQueries();
    file = rdnn::rdnnRun().file;
    return answers;
  }
  std::string file;
};

std::set<int> expected(const RunSetup& s, int q) {
  return referenceAnswers(s, q, s.algoNum == kMono);
}

// Cases where one wrong comparison gives a wrong answer set; coordinates are dyadic, so ties are
// exact in double.
TEST_F(Rdnn, HandMadeCasesMatchBruteForce) {
  struct Case {
    const char* what;
    int algo;
    int k;
    std::vector<PointRecord> facilities, users;
    std::vector<std::pair<double, double>> queries;  // empty: facilities 1..numQ
    int numQ;
    std::vector<std::set<int>> answers;  // per query, as the definition gives them
  };
  const std::vector<Case> cases = {
      // The user is as far from q as from the other facility: nothing is strictly closer, so it
      // is an answer (a strict test drops it).
      {"tie at the k-th distance",
       kBi,
       1,
       {{1, 0.25, 0.5}, {2, 0.75, 0.5}},
       {{1, 0.5, 0.5}},
       {},
       2,
       {{1}, {1}}},
      // Fewer facilities than k: every radius is infinite, every user an answer, every facility
      // but q an answer.
      {"k above the facilities, bi",
       kBi,
       5,
       {{1, 0.1, 0.1}, {2, 0.9, 0.9}, {3, 0.5, 0.125}},
       {{1, 0, 0}, {2, 1, 1}, {3, 0.5, 0.5}},
       {},
       3,
       {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}}},
      {"k above the facilities, mono",
       kMono,
       5,
       {{1, 0.1, 0.1}, {2, 0.9, 0.9}, {3, 0.5, 0.125}},
       {{1, 0.5, 0.5}},
       {},
       3,
       {{2, 3}, {1, 3}, {1, 2}}},
      // Facility 1 has two duplicates (2, 3), so with k = 2 its radius is 0 and it is no answer
      // of q = 4 or 5; a build that skipped its duplicates instead of only itself would make it
      // one. Facility 5 is an answer of q = 1: its duplicates are not strictly closer than q.
      {"own duplicates count, own id does not",
       kMono,
       2,
       {{1, 0.25, 0.25}, {2, 0.25, 0.25}, {3, 0.25, 0.25}, {4, 0.5, 0.25}, {5, 0.875, 0.875}},
       {{1, 0.5, 0.5}},
       {},
       5,
       {{4, 5}, {4, 5}, {4, 5}, {5}, {}}},
      // A facility 5e-8 from q on both axes is taken for q, though nothing is closer to it; one
      // 2e-7 away on one axis is an answer.
      {"within 1e-7 of q",
       kMono,
       1,
       {{1, 0.5, 0.5}, {2, 0.5 - 5e-8, 0.5 + 5e-8}, {3, 0.5 + 2e-7, 0.5}, {4, 0.875, 0.5}},
       {{1, 0.5, 0.5}},
       {},
       1,
       {{3}}},
      // Free query locations: no facility is excluded by id.
      {"free locations, mono",
       kMono,
       1,
       {{1, 0.25, 0.5}, {2, 0.75, 0.5}, {3, 0.5, 0.875}},
       {{1, 0.5, 0.5}},
       {{0.5, 0.5}, {0, 0}, {0.25, 0.5}},
       3,
       {{1, 2, 3}, {}, {3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunSetup s;
    s.facilities = c.facilities;
    s.users = c.users;
    s.k = c.k;
    s.algoNum = c.algo;
    s.blockLength = 0;
    if (c.queries.empty()) {
      s.numQ = c.numQ;
    } else {
      s.queries = c.queries;
      s.fDist = "out";
    }
    const std::vector<std::set<int>> got = run(s);
    for (int q = 1; q <= ex().numQ; ++q) {
      EXPECT_EQ(got[q], expected(s, q)) << "query " << q;
      EXPECT_EQ(got[q], c.answers[q - 1]) << "query " << q;
    }
    std::filesystem::remove(file);
  }
}

TEST_F(Rdnn, RadiiAndReadsDoNotDependOnTheThreads) {
  RunSetup s;
  s.facilities = clusteredPoints(1500, 5);
  s.users = uniformPoints(2500, 6);
  s.k = 7;
  s.algoNum = kBi;
  setUpRun(s);
  const rdnn::FlatTree facilities = rdnn::flatten(*ex().Ftree);
  std::vector<rdnn::FlatTree> results;
  std::vector<uint64_t> reads;
  for (int threads : {1, 3, 8}) {
    rdnn::FlatTree users = rdnn::flatten(*ex().Utree);
    reads.push_back(rdnn::computeRadii(facilities, users, s.k, threads).nodeReads);
    results.push_back(std::move(users));
  }
  for (std::size_t t = 1; t < results.size(); ++t) {
    EXPECT_EQ(reads[t], reads[0]);
    for (std::size_t i = 0; i < results[0].points.size(); ++i) {
      ASSERT_EQ(results[t].points[i].r2, results[0].points[i].r2) << i;
    }
    for (std::size_t i = 0; i < results[0].nodes.size(); ++i) {
      ASSERT_EQ(results[t].nodes[i].maxR2, results[0].nodes[i].maxR2) << i;
    }
  }
  // Each radius is the k-th smallest distance over all facilities, duplicates included.
  for (const rdnn::Point& u : results[0].points) {
    std::vector<double> d;
    for (const PointRecord& f : s.facilities) {
      d.push_back(rdnn::squaredDistance(u.x, u.y, f.x, f.y));
    }
    std::nth_element(d.begin(), d.begin() + (s.k - 1), d.end());
    ASSERT_EQ(u.r2, d[s.k - 1]) << "user " << u.id;
  }
}

// Each search starts from the reach its predecessor proves; on a lattice with many points at
// one address (radii 0, and exact ties everywhere) a reach a rounding step too short would lose
// a neighbour. Monochromatic: each facility leaves out itself, by id, not its duplicates.
TEST_F(Rdnn, RadiiOnALatticeWithDuplicatesAreExact) {
  std::vector<PointRecord> lattice;
  for (int i = 0; i < 900; ++i) {
    const int cell = i % 5 == 0 ? i / 5 % 40 : i;  // every fifth point on one of 40 addresses
    lattice.push_back({i + 1, (cell % 30) / 32.0, (cell / 30 % 30) / 32.0});
  }
  for (int k : {1, 3, 8}) {
    SCOPED_TRACE(k);
    RunSetup s;
    s.facilities = lattice;
    s.users = lattice;
    s.k = k;
    s.algoNum = kMono;
    s.blockLength = 0;
    setUpRun(s);
    rdnn::FlatTree tree = rdnn::flatten(*ex().Ftree);
    rdnn::computeRadii(tree, tree, k, 2);
    for (const rdnn::Point& f : tree.points) {
      std::vector<double> d;
      for (const PointRecord& g : lattice) {
        if (g.id != f.id) d.push_back(rdnn::squaredDistance(f.x, f.y, g.x, g.y));
      }
      std::nth_element(d.begin(), d.begin() + (k - 1), d.end());
      ASSERT_EQ(f.r2, d[k - 1]) << "facility " << f.id;
    }
  }
}

// The proof of each point's k-th facility against its definition, on the hard sets (duplicates,
// lattices, points within rounding of each other): a point has one exactly when every facility
// whose rounded distance lies within rounding of its radius is exactly as far as one at the
// radius, and then it is one of those. The search keeps what the proof needs as it goes; a
// facility it let go near the band and never looked at again would prove a k-th that is not.
TEST_F(Rdnn, ProvenKthFacilityMatchesItsDefinitionOnHardSets) {
  int proven = 0, unproven = 0;
  for (const AgreementSet& set : agreementSets()) {
    for (int algo : {kMono, kBi}) {
      for (int k : {1, 3, 8}) {
        SCOPED_TRACE(set.name + " algorithm " + std::to_string(algo) + " k " + std::to_string(k));
        RunSetup s;
        s.facilities = set.facilities;
        s.users = algo == kBi ? set.users : set.facilities;
        s.k = k;
        s.algoNum = algo;
        setUpRun(s);
        rdnn::FlatTree facilities = rdnn::flatten(*ex().Ftree);
        rdnn::FlatTree users;
        rdnn::FlatTree& target = algo == kMono ? facilities : (users = rdnn::flatten(*ex().Utree));
        rdnn::computeRadii(facilities, target, k, 2);
        for (const rdnn::Point& p : target.points) {
          std::vector<const PointRecord*> band;
          const PointRecord* atRadius = nullptr;
          for (const PointRecord& f : s.facilities) {
            if (algo == kMono && f.id == p.id) continue;
            const double d = rdnn::squaredDistance(p.x, p.y, f.x, f.y);
            if (!std::isfinite(p.r2) || !rdnn::withinKthBand(d, p.r2)) continue;
            band.push_back(&f);
            if (d == p.r2) atRadius = &f;
          }
          if (!std::isfinite(p.r2)) {
            ASSERT_EQ(p.kth, -1) << "point " << p.id;
            continue;
          }
          ASSERT_NE(atRadius, nullptr) << "point " << p.id;
          const bool allAsFar = std::all_of(band.begin(), band.end(), [&](const PointRecord* g) {
            return compareDistance(p.x, p.y, g->x, g->y, atRadius->x, atRadius->y) == 0;
          });
          ASSERT_EQ(p.kth != -1, allAsFar) << "point " << p.id;
          if (p.kth == -1) {
            ++unproven;
            continue;
          }
          ++proven;
          const auto kth = std::find_if(band.begin(), band.end(),
                                        [&](const PointRecord* g) { return g->id == p.kth; });
          ASSERT_NE(kth, band.end()) << "point " << p.id;
          EXPECT_EQ(rdnn::squaredDistance(p.x, p.y, (*kth)->x, (*kth)->y), p.r2);
        }
      }
    }
  }
  // Both outcomes occur, or the sets do not test the proof.
  EXPECT_GT(proven, 0);
  EXPECT_GT(unproven, 0);
}

// The descent reads the nodes near q, not the tree: a missing or inverted pruning test reads
// (nearly) every node and still answers right.
TEST_F(Rdnn, DescentReadsASmallPartOfTheTree) {
  RunSetup s;
  s.facilities = uniformPoints(1000, 11);
  s.users = uniformPoints(10000, 12);
  s.k = 10;
  s.numQ = 50;
  s.algoNum = kBi;
  const std::vector<std::set<int>> got = run(s);
  for (int q = 1; q <= s.numQ; ++q) ASSERT_EQ(got[q], expected(s, q)) << q;
  const double nodes = static_cast<double>(rdnn::rdnnRun().tree.nodes.size());
  EXPECT_GT(nodes, 400);
  EXPECT_LT(ex().REFINE_PHASE_IO / static_cast<double>(s.numQ), nodes / 20);
  EXPECT_EQ(ex().USER_TREE_IO, ex().REFINE_PHASE_IO);
  EXPECT_EQ(ex().PRUNE_PHASE_IO, 0);
  // The verification reads are the exact decisions of users whose disk holds q only within
  // rounding: with the facilities as queries, those whose k-th facility is q itself.
  EXPECT_EQ(ex().VERIFY_PHASE_IO, ex().FACILITY_TREE_IO);
}

RunSetup fileRun(int k) {
  RunSetup s;
  s.facilities = uniformPoints(300, 21);
  s.users = clusteredPoints(400, 22);
  s.k = k;
  s.numQ = 10;
  s.algoNum = kBi;
  return s;
}

TEST_F(Rdnn, FileIsMadeWhenMissingThenReused) {
  const RunSetup s = fileRun(4);
  const std::vector<std::set<int>> first = run(s);
  ASSERT_FALSE(file.empty());
  std::filesystem::remove(file);
  const std::vector<std::set<int>> made = run(s);
  EXPECT_TRUE(rdnn::rdnnRun().madeInThisRun);
  ASSERT_TRUE(std::filesystem::exists(file));
  const uint64_t reads = rdnn::rdnnRun().stats.nodeReads;
  EXPECT_GT(reads, 0u);

  const std::vector<std::set<int>> reused = run(s);
  EXPECT_FALSE(rdnn::rdnnRun().madeInThisRun);
  EXPECT_EQ(rdnn::rdnnRun().stats.nodeReads, reads) << "the build's reads as recorded";
  EXPECT_EQ(reused, made);
  for (int q = 1; q <= s.numQ; ++q) EXPECT_EQ(reused[q], expected(s, q));
  // Another k is another file.
  EXPECT_NE(rdnn::precomputedFileName("a/F", "a/U", false, 4),
            rdnn::precomputedFileName("a/F", "a/U", false, 5));
  EXPECT_EQ(rdnn::precomputedFileName("a/F", "a/U", false, 4), "a/RdNN_bi_4k_F__U");
  EXPECT_EQ(rdnn::precomputedFileName("a/F", "a/U", true, 4), "a/RdNN_mono_4k_F");
}

// A file made from other points (a tree rebuilt under the same name) is never used: the answers
// are those of the new trees.
TEST_F(Rdnn, OutdatedFileIsMadeAnew) {
  RunSetup s = fileRun(3);
  run(s);
  const std::string made = file;
  s.users = clusteredPoints(400, 23);  // same count, other points
  const std::vector<std::set<int>> got = run(s);
  EXPECT_EQ(file, made);
  EXPECT_TRUE(rdnn::rdnnRun().madeInThisRun);
  for (int q = 1; q <= s.numQ; ++q) EXPECT_EQ(got[q], expected(s, q)) << q;
  // A file renamed to another k's name is not taken for it either.
  const std::string other =
      rdnn::precomputedFileName(ex().Ftree->getFileName(), ex().Utree->getFileName(), false, 2);
  std::filesystem::copy_file(made, other, std::filesystem::copy_options::overwrite_existing);
  s.k = 2;
  const std::vector<std::set<int>> k2 = run(s);
  EXPECT_TRUE(rdnn::rdnnRun().madeInThisRun);
  for (int q = 1; q <= s.numQ; ++q) EXPECT_EQ(k2[q], expected(s, q)) << q;
  // One written by a program of another layout version is made anew too, not refused.
  std::string bytes = readFile(other);
  ASSERT_GT(bytes.size(), 12u);
  bytes[8] = 1;
  std::ofstream(other, std::ios::binary | std::ios::trunc) << bytes;
  const std::vector<std::set<int>> again = run(s);
  EXPECT_TRUE(rdnn::rdnnRun().madeInThisRun);
  for (int q = 1; q <= s.numQ; ++q) EXPECT_EQ(again[q], expected(s, q)) << q;
  std::filesystem::remove(other);
  std::filesystem::remove(made);
}

void writeAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST_F(Rdnn, DamagedFileIsRefusedWithHowToRemakeIt) {
  const RunSetup s = fileRun(3);
  run(s);
  const std::string good = readFile(file);
  ASSERT_GT(good.size(), rdnn::kHeaderBytes);
  struct Damage {
    const char* what;
    std::string bytes;
    const char* message;
  };
  std::string magic = good, flipped = good, radius = good;
  magic[0] = 'X';
  flipped[good.size() - 3] ^= 0x10;
  const std::vector<Damage> damages = {
      {"empty", "", "too short"},
      {"bad magic", magic, "bad magic number"},
      {"truncated", good.substr(0, good.size() - 12), "truncated"},
      {"overlong", good + "x", "truncated or overlong"},
      {"a flipped bit", flipped, "checksum"},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    writeAll(file, d.bytes);
    setUpRun(s);
    try {
      runQuery(1);
      ADD_FAILURE() << "a damaged file was used";
    } catch (const InputError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(file), std::string::npos) << message;
      EXPECT_NE(message.find(d.message), std::string::npos) << message;
      EXPECT_NE(message.find("run again to have it made anew"), std::string::npos) << message;
    }
    EXPECT_EQ(readFile(file), d.bytes) << "the damaged file is left for a look";
  }
}

// A precomputation that cannot be saved (here: a file-size limit far below its size) still gives
// the run its radii, and leaves no file behind.
TEST_F(Rdnn, UnsavableFileStillAnswers) {
  const RunSetup s = fileRun(6);
  setUpRun(s);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  runQuery(1);
  ::setrlimit(RLIMIT_FSIZE, &old);
  file = rdnn::rdnnRun().file;
  EXPECT_TRUE(rdnn::rdnnRun().madeInThisRun);
  EXPECT_EQ(ex().queryTable[1]->rknnSet, expected(s, 1));
  EXPECT_FALSE(std::filesystem::exists(file));
  const std::string folder = std::filesystem::path(file).parent_path();
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    EXPECT_EQ(entry.path().filename().string().find("RdNN_bi_6k"), std::string::npos)
        << entry.path();
  }
}

// Through the real program: the first run makes the file beside the trees and says so in its
// report, the second finds it; a damaged file fails the run with one line and no result file.
TEST(RdnnProgram, MakesFindsAndRefusesThePrecomputedFile) {
  const Workspace ws;
  ws.writeRawFile("300_2d_uniform", uniformPoints(300, 31));
  ws.writeRawFile("200_2d_clustered", clusteredPoints(200, 32));
  ASSERT_EQ(ws.buildTree(RTREE_GEN_BIN, "300_2d_uniform", 1).exitStatus, 0);
  ASSERT_EQ(ws.buildTree(RTREE_GEN_BIN, "200_2d_clustered", 1).exitStatus, 0);
  const std::vector<std::string> args = {"300",       "uniform", "1", "20", "3", "200",
                                         "clustered", "1",       "1", "22", "12"};
  const std::string precomputed =
      ws.root() + "/RTrees/RdNN_bi_3k_1K_300_2d_uniform__1K_200_2d_clustered";
  for (const char* made : {"1", "0"}) {
    const ProgramResult run = ws.runQuery(RKNN_QUERY_BIN, args);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.out.find(std::string("Precomputation made in this run:  ") + made),
              std::string::npos)
        << run.out;
    EXPECT_TRUE(std::filesystem::exists(precomputed));
    for (const std::string& name : listFiles(ws.resultsDir())) {
      std::filesystem::remove(ws.resultsDir() + "/" + name);
    }
  }
  std::ofstream(precomputed, std::ios::binary | std::ios::trunc) << "RDNNTREE";
  const ProgramResult damaged = ws.runQuery(RKNN_QUERY_BIN, args);
  EXPECT_EQ(damaged.exitStatus, 1);
  EXPECT_NE(damaged.err.find(precomputed.substr(precomputed.rfind('/') + 1) + ": too short"),
            std::string::npos)
      << damaged.err;
  EXPECT_TRUE(listFiles(ws.resultsDir()).empty());
}

// rknn_precompute makes the file a query run then finds; on one thread or on three the radii,
// maxima and node reads are the same bytes (the header's time and thread count aside).
TEST(RdnnProgram, PrecomputeToolMakesTheSameFileOnAnyThreads) {
  const Workspace ws;
  ws.writeRawFile("500_2d_clustered", clusteredPoints(500, 41));
  ws.writeRawFile("2000_2d_uniform", uniformPoints(2000, 42));
  ASSERT_EQ(ws.buildTree(RTREE_GEN_BIN, "500_2d_clustered", 1).exitStatus, 0);
  ASSERT_EQ(ws.buildTree(RTREE_GEN_BIN, "2000_2d_uniform", 1).exitStatus, 0);
  const std::vector<std::string> args = {"500",     "clustered", "1", "10", "4", "2000",
                                         "uniform", "1",         "1", "22", "12"};
  const std::string made = ws.root() + "/RTrees/RdNN_bi_4k_1K_500_2d_clustered__1K_2000_2d_uniform";
  std::string bytes[2];
  for (int i = 0; i < 2; ++i) {
    std::vector<std::string> withOptions = {"--force", "--threads", i == 0 ? "1" : "3"};
    withOptions.insert(withOptions.end(), args.begin(), args.end());
    const ProgramResult run = ws.runQuery(RKNN_PRECOMPUTE_BIN, withOptions);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.out.find("Precomputation made in this run:  1"), std::string::npos) << run.out;
    bytes[i] = readFile(made);
  }
  ASSERT_GT(bytes[0].size(), rdnn::kHeaderBytes);
  EXPECT_EQ(bytes[0].substr(rdnn::kHeaderBytes), bytes[1].substr(rdnn::kHeaderBytes));
  EXPECT_EQ(bytes[0].substr(24, 32), bytes[1].substr(24, 32)) << "fingerprints and counts";
  EXPECT_EQ(bytes[0].substr(64, 8), bytes[1].substr(64, 8)) << "node reads";
  const ProgramResult query = ws.runQuery(RKNN_QUERY_BIN, args);
  ASSERT_EQ(query.exitStatus, 0) << query.err;
  EXPECT_NE(query.out.find("Precomputation made in this run:  0"), std::string::npos);
  EXPECT_NE(query.out.find("Precomputation threads:  3"), std::string::npos);
  // Not a number that precomputes: a usage error, and nothing made.
  std::vector<std::string> other = args;
  other[9] = "9";
  EXPECT_EQ(ws.runQuery(RKNN_PRECOMPUTE_BIN, other).exitStatus, 2);
}

}  // namespace
}  // namespace rknn::testing
