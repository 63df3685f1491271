// End-to-end runs of the real query programs on trees built by the real rtree_gen: the command
// line, the output streams and their order, the result file, and every rejected input.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "driver/params.h"
#include "algorithms/reference/brute_force.h"
#include "tests/support/point_sets.h"
#include "tests/support/program_runner.h"
#include "tests/support/run_fixture.h"

#if defined(RKNN_QUERY_BIN) && defined(RKNN_QUERY_PLAIN_BIN) && defined(RTREE_GEN_BIN)

namespace rknn::testing {
namespace {

using Args = std::vector<std::string>;

constexpr int kFacilities = 200;
constexpr int kUsers = 100;

// The parameters of a small run: 200 uniform facilities, 100 uniform users, node size 1K,
// 5 queries, k 3, buffer 1, algorithm 13 (runs nothing), 6 partitions.
Args baseArgs() {
  return {"200", "uniform", "1", "5", "3", "100", "uniform", "1", "1", "13", "6"};
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    result.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return result;
}

std::string valueOf(const std::string& report, const std::string& label) {
  for (const std::string& line : lines(report)) {
    if (line.rfind(label, 0) == 0) return line.substr(label.size());
  }
  return "<missing>";
}

class ProgramTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    space = new Workspace();
    space->writeAndBuild(RTREE_GEN_BIN, 1, "uniform", uniformPoints(kFacilities, 11), kFacilities);
    space->writeAndBuild(RTREE_GEN_BIN, 1, "uniform", uniformPoints(kUsers, 12), kUsers);
  }
  static void TearDownTestSuite() {
    delete space;
    space = nullptr;
  }
  void TearDown() override {
    // Each case starts with empty run and results folders.
    for (const std::string& folder : {space->runDir(), space->resultsDir()}) {
      for (const std::string& name : listFiles(folder)) std::filesystem::remove(folder + "/" + name);
    }
  }

  static ProgramResult run(const Args& args, const char* program = RKNN_QUERY_BIN) {
    return space->runQuery(program, args);
  }

  // A completed run: status 0, the ASSERT line first on standard output, and the result file
  // (found at `resultPath`, relative to the run folder) identical to the rest of it.
  static std::string expectCompletedRun(const ProgramResult& r, const std::string& resultPath) {
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    const std::string assertLine = " ASSERT is disabled\n";
    EXPECT_EQ(r.out.compare(0, assertLine.size(), assertLine), 0) << r.out;
    bool exists = false;
    const std::string file = readFile(space->runDir() + "/" + resultPath, &exists);
    EXPECT_TRUE(exists) << resultPath;
    EXPECT_EQ(assertLine + file, r.out);
    return file;
  }

  static Workspace* space;
};

Workspace* ProgramTest::space = nullptr;

TEST_F(ProgramTest, WrongArgumentCountPrintsOnlyTheUsageText) {
  Args ten = baseArgs();
  ten.pop_back();
  Args twelve = baseArgs();
  twelve.push_back("7");
  for (const Args& args : {ten, twelve, Args{}}) {
    const ProgramResult r = run(args);
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.err, std::string(usageText()) + "\n");
    EXPECT_EQ(r.out, "");
  }
  EXPECT_TRUE(listFiles(space->resultsDir()).empty());
  EXPECT_TRUE(listFiles(space->runDir()).empty());
}

// The options stand before the eleven parameters, which are read as they are: an unknown option
// there is one parameter too many, and an option's bad or missing value is refused by name.
TEST_F(ProgramTest, OptionsBeforeTheParametersAreReadOrRefusedByName) {
  const auto with = [](Args front, const Args& back) {
    front.insert(front.end(), back.begin(), back.end());
    return front;
  };
  const std::string seedRefusal = "--buffer-seed needs a whole number from 0 to 4294967295\n";
  const std::string batchUsage = "usage: rknn_query --batch LIST [--jobs N] [--buffer-seed N]";
  struct Case {
    Args args;
    int status;
    std::string err;  // the whole of standard error; empty: not compared
    std::string out;  // the start of standard output
  } cases[] = {
      {{"--help"}, 0, "", "usage: rknn_query [--buffer-seed N] <the 11 parameters>\n"},
      {{"-h"}, 0, "", "usage: rknn_query [--buffer-seed N] <the 11 parameters>\n"},
      {{"--version"}, 0, "", "rknn_query (rknn workbench) "},
      {{"--buffer-seed"}, 2, "rknn_query: " + seedRefusal, ""},
      {with({"--buffer-seed", "-1"}, baseArgs()), 2, "rknn_query: " + seedRefusal, ""},
      {with({"--bogus"}, baseArgs()), 2, std::string(usageText()) + "\n", ""},
      {with({"--jobs", "2"}, baseArgs()), 2,
       "rknn_query: --jobs goes with --batch (" + batchUsage + ")\n", ""},
      {{"--batch"}, 2, batchUsage + "\n", ""},
      {{"--batch", "l", "extra"}, 2, batchUsage + "\n", ""},
      {{"--batch", "l", "--jobs"},
       2,
       "rknn_query: --jobs needs a whole number from 1 to 9999\n",
       ""},
      {{"--batch", "l", "--jobs", "10000"},
       2,
       "rknn_query: --jobs needs a whole number from 1 to 9999\n",
       ""},
      {{"--batch", "l", "--buffer-seed", "x"}, 2, "rknn_query: " + seedRefusal, ""},
      {{"--batch", "l", "--threads", "2"},
       2,
       "rknn_query: unknown option --threads (" + batchUsage + ")\n",
       ""},
  };
  for (const Case& c : cases) {
    const ProgramResult r = run(c.args);
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    EXPECT_EQ(r.exitStatus, c.status) << r.err;
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(r.out.compare(0, c.out.size(), c.out), 0) << r.out;
  }
  EXPECT_TRUE(listFiles(space->resultsDir()).empty());
  // Every value of an option given twice is checked, and the last counts.
  EXPECT_EQ(run(with({"--buffer-seed", "x", "--buffer-seed", "7"}, baseArgs())).err,
            "rknn_query: " + seedRefusal);
  EXPECT_EQ(run(with({"--buffer-seed", "5", "--buffer-seed", "7"}, baseArgs())).exitStatus, 0);
}

TEST_F(ProgramTest, NumberWithoutAlgorithmLoadsEverythingAndReportsZeroCounts) {
  const ProgramResult r = run(baseArgs());
  const std::string name =
      "200f_uniform_1K_6Partition_FTree_5queries_3k_100u_uniform_1K_UTree_1buffer_2d.txt";
  EXPECT_EQ(r.err, "../RTrees/1K_200_2d_uniform\n../RTrees/1K_100_2d_uniform\n" + name + "\n");
  const std::string report = expectCompletedRun(r, name);  // no prefix: the working folder
  EXPECT_EQ(lines(report).size(), 22u);
  for (const char* label : {"Prune Phase IO:  ", "REFINE Phase IO:  ", "Total IO:  ",
                            "Total Buffered IO:  ", "Avg number of infObj:  ",
                            "User + Facility: ", "Entry Prune Point Facility: "}) {
    EXPECT_EQ(valueOf(report, label), "0") << label;
  }
  EXPECT_EQ(valueOf(report, "Avg number of RkNN:  "), "0.000");
  EXPECT_TRUE(listFiles(space->resultsDir()).empty());
}

TEST_F(ProgramTest, TreeNamesUseConvertedNumbersResultNameTheTexts) {
  struct Case {
    int position;
    const char* text;
    const char* resultPart;
  } cases[] = {
      // Parameter 8 names no tree: the user tree is still 1K_100_2d_uniform.
      {8, "7", "_100u_uniform_7K_UTree_"},
      // A leading zero: the trees are found as 1K_..., the result name keeps "01".
      {3, "01", "200f_uniform_01K_6Partition_"},
      {1, "0200", "0200f_uniform_"},
  };
  for (const Case& c : cases) {
    Args args = baseArgs();
    args[c.position - 1] = c.text;
    const ProgramResult r = run(args);
    const std::vector<std::string> err = lines(r.err);
    ASSERT_EQ(err.size(), 3u) << r.err;
    EXPECT_EQ(err[0], "../RTrees/1K_200_2d_uniform");
    EXPECT_EQ(err[1], "../RTrees/1K_100_2d_uniform");
    EXPECT_NE(err[2].find(c.resultPart), std::string::npos) << err[2];
    expectCompletedRun(r, err[2]);
  }
}

TEST_F(ProgramTest, AlgorithmEightAddsTheComparisonLinesOnlyInRknnQuery) {
  Args args = baseArgs();
  args[9] = "8";
  struct Case {
    const char* program;
    const char* prefix;
    size_t reportLines;
  } cases[] = {{RKNN_QUERY_BIN, "../results/TPL_BRNN_CMP_", 26},
               {RKNN_QUERY_PLAIN_BIN, "../results/TPL_BRNN_OLD_", 22}};
  for (const Case& c : cases) {
    const ProgramResult r = run(args, c.program);
    const std::vector<std::string> err = lines(r.err);
    ASSERT_EQ(err.size(), 3u) << r.err;
    EXPECT_EQ(err[2].rfind(c.prefix, 0), 0u) << err[2];
    const std::string report = expectCompletedRun(r, err[2]);
    EXPECT_EQ(lines(report).size(), c.reportLines) << c.program;
  }
}

TEST_F(ProgramTest, DistributionsOtherThanOutAndOnlapTakeFacilitiesAsQueries) {
  // "Out" and "outside" must not be read as "out": there is no ./query file here.
  for (const char* distribution : {"Out", "outside"}) {
    space->writeAndBuild(RTREE_GEN_BIN, 1, distribution, uniformPoints(kFacilities, 11),
                         kFacilities);
    Args args = baseArgs();
    args[1] = distribution;
    const ProgramResult r = run(args);
    EXPECT_EQ(r.exitStatus, 0) << distribution << ": " << r.err;
    EXPECT_EQ(r.out.find("Can't open query"), std::string::npos);
  }
}

TEST_F(ProgramTest, OutReadsTheQueryFile) {
  space->writeAndBuild(RTREE_GEN_BIN, 1, "out", uniformPoints(kFacilities, 11), kFacilities);
  Args args = baseArgs();
  args[1] = "out";
  // The first number of a line is ignored, whatever it is.
  space->writeRunFile("query", "-4 0.5 0.5\n0 0.1 0.2\n999999 0.3 0.4\n7 0.9 0.9\n1 0.25 0.75\n");
  const ProgramResult complete = run(args);
  EXPECT_EQ(complete.exitStatus, 0) << complete.err;
  // Even beyond the range of any integer type.
  space->writeRunFile("query", "99999999999999999999 0.5 0.5\n-3000000000 0.1 0.2\n1 0.3 0.4\n"
                               "2 0.9 0.9\n3 0.25 0.75\n");
  const ProgramResult hugeIds = run(args);
  EXPECT_EQ(hugeIds.exitStatus, 0) << hugeIds.err;
  const std::vector<std::string> afterCompleteRun = listFiles(space->runDir());

  space->writeRunFile("query", "1 0.5 0.5\n2 0.1 0.2\n3 0.3 0.4\n");
  const ProgramResult shortFile = run(args);
  EXPECT_EQ(shortFile.exitStatus, 1);
  EXPECT_NE(shortFile.err.find("./query"), std::string::npos) << shortFile.err;
  EXPECT_EQ(shortFile.out.find("ASSERT"), std::string::npos);

  // A query outside the data space is refused with its position, before anything runs.
  space->writeRunFile("query", "1 0.5 0.5\n2 0.1 0.2\n3 1.5 0.4\n4 0.9 0.9\n5 0.2 0.7\n");
  const ProgramResult outside = run(args);
  EXPECT_EQ(outside.exitStatus, 1);
  EXPECT_NE(outside.err.find("./query: query 3 at (1.5, 0.4) lies outside the unit square"),
            std::string::npos)
      << outside.err;
  EXPECT_EQ(outside.out.find("ASSERT"), std::string::npos);

  // So is a subnormal coordinate (0 and -0 are fine), with its line.
  space->writeRunFile("query", "1 0.5 0.5\n2 0 -0\n3 0.2 2.2250738585072e-310\n4 0.9 0.9\n"
                               "5 0.2 0.7\n");
  const ProgramResult subnormal = run(args);
  EXPECT_EQ(subnormal.exitStatus, 1);
  EXPECT_NE(subnormal.err.find("./query: line 3: the y coordinate 2.22507e-310 is subnormal"),
            std::string::npos)
      << subnormal.err;

  std::filesystem::remove(space->runDir() + "/query");
  const ProgramResult missing = run(args);
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_EQ(missing.out, "Can't open query \n");
  // The failed runs wrote no result file; only the query file is gone.
  std::vector<std::string> expected = afterCompleteRun;
  expected.erase(std::find(expected.begin(), expected.end(), "query"));
  EXPECT_EQ(listFiles(space->runDir()), expected);
}

TEST_F(ProgramTest, OnlapNeedsEnoughFacilitiesStrictlyInsideTheWindow) {
  // Two facilities strictly inside (0.2, 0.3)^2, two on its border, the rest far away.
  std::vector<PointRecord> points = {{1, 0.2, 0.25}, {2, 0.25, 0.25}, {3, 0.25, 0.3},
                                     {4, 0.2000001, 0.2999999}};
  for (int id = 5; id <= kFacilities; ++id) points.push_back({id, 0.5 + id * 0.001, 0.7});
  space->writeAndBuild(RTREE_GEN_BIN, 1, "onlap", points, kFacilities);
  Args args = baseArgs();
  args[1] = "onlap";
  args[3] = "2";
  const ProgramResult enough = run(args);
  EXPECT_EQ(enough.exitStatus, 0) << enough.err;
  args[3] = "3";
  const ProgramResult tooFew = run(args);
  EXPECT_EQ(tooFew.exitStatus, 1);
  EXPECT_NE(tooFew.err.find("onlap"), std::string::npos) << tooFew.err;
}

TEST_F(ProgramTest, RejectedParametersNameTheParameterAndWriteNothing) {
  // A tree named for 50 facilities that holds the ids 1..200.
  space->writeAndBuild(RTREE_GEN_BIN, 1, "big", uniformPoints(kFacilities, 11), 50);
  struct Case {
    int position;
    const char* text;
    const char* algo;
    const char* named;
    const char* distribution;
  } cases[] = {
      {4, "0", "13", "parameter 4", "uniform"},   {4, "-3", "13", "parameter 4", "uniform"},
      {5, "0", "13", "parameter 5", "uniform"},   {9, "0", "13", "parameter 9", "uniform"},
      {11, "1", "5", "parameter 11", "uniform"},  {11, "x", "10", "parameter 11", "uniform"},
      {1, "50", "13", "parameter 1", "big"},
  };
  for (const Case& c : cases) {
    Args args = baseArgs();
    args[c.position - 1] = c.text;
    args[9] = c.algo;
    args[1] = c.distribution;
    const ProgramResult r = run(args);
    EXPECT_EQ(r.exitStatus, 2) << c.named << " = " << c.text;
    const std::vector<std::string> err = lines(r.err);
    ASSERT_FALSE(err.empty());
    EXPECT_NE(err.back().find(c.named), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("ASSERT"), std::string::npos);
  }
  EXPECT_TRUE(listFiles(space->resultsDir()).empty());
  EXPECT_TRUE(listFiles(space->runDir()).empty());
}

TEST_F(ProgramTest, MissingInputsAreFailures) {
  // Facility ids 2..200 only: query 1 has no facility.
  std::vector<PointRecord> points = uniformPoints(kFacilities, 11);
  points.erase(points.begin());
  space->writeAndBuild(RTREE_GEN_BIN, 1, "gap", points, kFacilities);

  Args noFacilityTree = baseArgs();
  noFacilityTree[1] = "nosuch";
  Args noUserTree = baseArgs();
  noUserTree[6] = "nosuch";
  Args missingQueryFacility = baseArgs();
  missingQueryFacility[1] = "gap";
  // The user tree loads on a thread of its own from the start of the run; its failure must still
  // come out where the tree used to be opened, after the steps before it, and only when they
  // went well.
  Args noTrees = noFacilityTree;
  noTrees[6] = "nosuch";
  Args gapAndNoUserTree = missingQueryFacility;
  gapAndNoUserTree[6] = "nosuch";
  struct Case {
    Args args;
    const char* mentioned;
    std::size_t errLines;  // the tree names and the result name announced before the failure
  } cases[] = {{noFacilityTree, "1K_200_2d_nosuch", 2},
               {noUserTree, "1K_100_2d_nosuch", 4},
               {missingQueryFacility, "facility 1", 2},
               {noTrees, "1K_200_2d_nosuch", 2},
               {gapAndNoUserTree, "facility 1", 2}};
  for (const Case& c : cases) {
    const ProgramResult r = run(c.args);
    EXPECT_EQ(r.exitStatus, 1) << c.mentioned;
    EXPECT_NE(lines(r.err).back().find(c.mentioned), std::string::npos) << r.err;
    EXPECT_EQ(lines(r.err).size(), c.errLines) << r.err;
  }
  EXPECT_TRUE(listFiles(space->runDir()).empty());
  EXPECT_TRUE(listFiles(space->resultsDir()).empty());
}

// The usual mistakes each say what to do: a misspelled distribution or a tree of another node
// size names the command that makes the tree and the trees of that count that are there; a run
// from the wrong folder says where the programs run from; a k that leaves no choice is run, with
// a warning.
TEST_F(ProgramTest, MistakesSayWhatToDo) {
  Args misspelled = baseArgs();
  misspelled[1] = "unifrom";
  Args otherNodeSize = baseArgs();
  otherNodeSize[2] = "4";
  struct Case {
    Args args;
    std::string workDir;
    std::vector<std::string> mentioned;
  } cases[] = {
      {misspelled,
       space->runDir(),
       {"../RTrees/1K_200_2d_unifrom: cannot open tree file", "(working folder " + space->runDir(),
        "rtree_gen 200_2d_unifrom 1, run in " + std::filesystem::canonical(space->root()).string(),
        "trees of 200 points there: ", " 1K_200_2d_uniform"}},
      {otherNodeSize,
       space->runDir(),
       {"../RTrees/4K_200_2d_uniform: cannot open tree file", "rtree_gen 200_2d_uniform 4",
        "trees of 200 points there: ", " 1K_200_2d_uniform"}},
      {baseArgs(),
       space->root(),
       {"there is no folder ../RTrees",
        "the programs run from a folder beside Raw_files/, RTrees/ and results/"}},
  };
  for (const Case& c : cases) {
    const ProgramResult r = runProgram(RKNN_QUERY_BIN, c.args, c.workDir);
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    const std::string last = lines(r.err).empty() ? "" : lines(r.err).back();
    for (const std::string& m : c.mentioned) EXPECT_NE(last.find(m), std::string::npos) << last;
  }

  Args everyPoint = baseArgs();
  everyPoint[4] = std::to_string(kFacilities);
  everyPoint[9] = "10";
  const ProgramResult r = run(everyPoint);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.err.find("warning: k = 200 is at least the number of facilities (200): every point "
                       "is then an answer"),
            std::string::npos)
      << r.err;
  everyPoint[4] = std::to_string(kFacilities - 1);
  EXPECT_EQ(run(everyPoint).err.find("warning"), std::string::npos);
}

// rtree_gen refuses such points now, but older trees or trees from elsewhere may hold them; every
// algorithm assumes the unit square, so both programs refuse the tree before any query runs.
TEST_F(ProgramTest, TreesReachingOutsideTheUnitSquareAreRefused) {
  std::vector<PointRecord> facilities = uniformPoints(kFacilities, 11);
  facilities[6] = {7, -0.125, 0.5};
  std::vector<PointRecord> users = uniformPoints(kUsers, 12);
  users[3] = {4, 0.5, 1.25};
  buildTreeFile(space->root() + "/RTrees/1K_200_2d_west", facilities, 1024);
  buildTreeFile(space->root() + "/RTrees/1K_100_2d_north", users, 1024);
  // Exactly on the sides and corners is inside.
  std::vector<PointRecord> corners = uniformPoints(kFacilities, 11);
  corners[0] = {1, 0, 0};
  corners[1] = {2, 1, 1};
  corners[2] = {3, 0, 1};
  buildTreeFile(space->root() + "/RTrees/1K_200_2d_corners", corners, 1024);

  Args westFacilities = baseArgs();
  westFacilities[1] = "west";
  Args northUsers = baseArgs();
  northUsers[6] = "north";
  struct Case {
    Args args;
    const char* file;
    const char* span;
  } cases[] = {{westFacilities, "../RTrees/1K_200_2d_west", "[-0.125, "},
               {northUsers, "../RTrees/1K_100_2d_north", ", 1.25]"}};
  for (const char* program : {RKNN_QUERY_BIN, RKNN_QUERY_PLAIN_BIN}) {
    for (const Case& c : cases) {
      const ProgramResult r = run(c.args, program);
      EXPECT_EQ(r.exitStatus, 1) << c.file;
      const std::string last = lines(r.err).back();
      EXPECT_EQ(last.find(std::string(": ") + c.file + ": the points span "), last.find(": "))
          << last;
      EXPECT_NE(last.find(c.span), std::string::npos) << last;
      EXPECT_NE(last.find("not inside the unit square [0, 1] x [0, 1]"), std::string::npos)
          << last;
      EXPECT_NE(last.find("(rknn_datagen import scales real data into the unit square)"),
                std::string::npos)
          << last;
      EXPECT_EQ(r.out.find("Phase 1 time"), std::string::npos);
    }
  }
  EXPECT_TRUE(listFiles(space->resultsDir()).empty());
  EXPECT_TRUE(listFiles(space->runDir()).empty());

  Args onTheSides = baseArgs();
  onTheSides[1] = "corners";
  const ProgramResult accepted = run(onTheSides);
  EXPECT_EQ(accepted.exitStatus, 0) << accepted.err;
}

TEST_F(ProgramTest, ResultFileIsReplacedWhole) {
  Args args = baseArgs();
  args[9] = "3";  // a prefixed number: the file goes to ../results
  const std::string name =
      "TPL_MONO_200f_uniform_1K_6Partition_FTree_5queries_3k_100u_uniform_1K_UTree_1buffer_2d.txt";
  std::ofstream(space->resultsDir() + "/" + name) << std::string(5000, 'x');
  const ProgramResult r = run(args);
  expectCompletedRun(r, "../results/" + name);
  // Nothing but the result itself is left behind.
  EXPECT_EQ(listFiles(space->resultsDir()), std::vector<std::string>{name});
}

TEST_F(ProgramTest, UnwritableResultFileStillReportsButFails) {
  std::filesystem::remove_all(space->resultsDir());
  Args args = baseArgs();
  args[9] = "1";
  const ProgramResult r = run(args);
  std::filesystem::create_directory(space->resultsDir());
  EXPECT_EQ(r.exitStatus, 1);
  const std::vector<std::string> out = lines(r.out);
  ASSERT_EQ(out.size(), 23u) << r.out;  // the ASSERT line and the whole report
  EXPECT_EQ(out[1].rfind("Phase 1 time", 0), 0u);
  const std::vector<std::string> err = lines(r.err);
  ASSERT_EQ(err.size(), 4u) << r.err;
  EXPECT_NE(err[3].find("../results/SIX_MONO_200f_uniform"), std::string::npos) << err[3];
}

std::string threeDecimals(double value) {
  std::ostringstream out;
  out << std::fixed << std::setprecision(3) << value;
  return out.str();
}

// The whole pipeline with a real algorithm: raw file, rtree_gen, query set, k, report. The
// average answer count must be the brute-force average over the same queries.
TEST_F(ProgramTest, AverageAnswerCountMatchesTheBruteForceReference) {
  const std::vector<PointRecord> facilities = uniformPoints(kFacilities, 11);
  const std::vector<PointRecord> users = uniformPoints(kUsers, 12);
  const int queries = 5, k = 3;

  double mono = 0;
  for (int q = 1; q <= queries; ++q) {
    const PointRecord& f = facilities[q - 1];
    mono += static_cast<double>(bruteForceMonoRkNN(facilities, f.x, f.y, f.id, k).size());
  }
  Args args = baseArgs();
  args[9] = "1";  // SIX, monochromatic; the queries are facilities 1..5
  ProgramResult r = run(args);
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(valueOf(r.out, "Avg number of RkNN:  "), threeDecimals(mono / queries));
  EXPECT_GT(mono, 0) << "the data must produce answers";

  // Bichromatic, with query locations from ./query (the first number of each line is ignored).
  space->writeAndBuild(RTREE_GEN_BIN, 1, "out", facilities, kFacilities);
  const std::vector<std::pair<double, double>> locations = {
      {0.5, 0.5}, {0.1, 0.9}, {0.33, 0.66}, {0.8, 0.2}, {0.05, 0.05}};
  std::ostringstream queryFile;
  double bichromatic = 0;
  for (const auto& [x, y] : locations) {
    queryFile << 0 << ' ' << x << ' ' << y << '\n';
    bichromatic += static_cast<double>(bruteForceBichromaticRkNN(facilities, users, x, y, k).size());
  }
  space->writeRunFile("query", queryFile.str());
  args[1] = "out";
  args[9] = "6";  // SIX, bichromatic
  r = run(args);
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(valueOf(r.out, "Avg number of RkNN:  "), threeDecimals(bichromatic / queries));
  EXPECT_GT(bichromatic, 0) << "the data must produce answers";
}

}  // namespace
}  // namespace rknn::testing

#endif
