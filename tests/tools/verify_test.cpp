// rknn_verify: the comparison step (in process, with a correct and a deliberately wrong
// reference), the brute force it builds from the loaded trees, and the program end to end on
// trees built by the real rtree_gen.
#include "tools/lib/verify.h"

#include <gtest/gtest.h>

#include <charconv>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "algorithms/reference/brute_force.h"
#include "driver/dispatch.h"
#include "driver/params.h"
#include "geometry/point.h"
#include "run/experiment.h"
#include "run/query_record.h"
#include "tests/support/agreement_sets.h"
#include "tests/support/point_sets.h"
#include "tests/support/program_runner.h"
#include "tests/support/run_fixture.h"

namespace rknn::testing {
namespace {

using tools::AnswerDifference;
using tools::compareAnswers;

// The final line break opens no further entry: "a\nb\n" gives two lines, and an empty line in
// between is kept. The line counts asserted below rely on this.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// Formats an average in the way the program prints it: 7 answers over 6 queries become "1.167".
std::string threeDecimals(double value) {
  std::ostringstream out;
  out << std::fixed << std::setprecision(3) << value;
  return out.str();
}

// "(x, y)" of query q in the shortest form that reads back exactly.
std::string location(int q) {
  auto text = [](double v) {
    char buffer[32];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
  };
  const CPoint& loc = *ex().queryTable[q]->loc;
  return "(" + text(loc.coord[0]) + ", " + text(loc.coord[1]) + ")";
}

TEST(CompareAnswers, ListsMissingAndExtraIdsInOrder) {
  struct Case {
    std::set<int> got, expected;
    std::vector<int> missing, extra;
  };
  for (const Case& c : {Case{{1, 2, 3}, {2, 3, 5, 4}, {4, 5}, {1}},
                        Case{{7, 9}, {7, 9}, {}, {}},
                        Case{{}, {3}, {3}, {}},
                        Case{{8, 2}, {}, {}, {2, 8}}}) {
    // Missing are the expected identifiers that were not found, extra the found ones that were not
    // expected. Got {1, 2, 3} against {2, 3, 4, 5} gives missing {4, 5} and extra {1}, both in
    // ascending order.
    const AnswerDifference d = compareAnswers(c.got, c.expected);
    EXPECT_EQ(d.missing, c.missing);
    EXPECT_EQ(d.extra, c.extra);
    EXPECT_EQ(d.empty(), c.missing.empty() && c.extra.empty());
  }
}

// The run's tables are global, so they are cleared after each test. TearDown also runs when an
// ASSERT has left the test body early.
class VerifyInProcess : public ::testing::Test {
 protected:
  void TearDown() override { resetRunState(); }
};

TEST_F(VerifyInProcess, ReportsEachDifferingQueryWithItsMissingAndExtraIds) {
  RunSetup setup;
  setup.facilities = uniformPoints(80, 3);
  setup.users = uniformPoints(120, 4);
  setup.numQ = 5;
  setup.k = 3;
  setup.algoNum = 6;  // SIX, bichromatic
  setUpRun(setup);
  for (int q = 1; q <= ex().numQ; ++q) runQuery(q);
  const tools::ReferenceAnswers truth = tools::bruteForceReference(6, 3);

  std::ostringstream agreeing;
  EXPECT_EQ(tools::reportDifferences(truth, agreeing), 0);
  const std::vector<std::string> summary = lines(agreeing.str());
  ASSERT_EQ(summary.size(), 3u) << agreeing.str();
  EXPECT_EQ(summary[1], "brute force " + summary[0]);
  EXPECT_EQ(summary[2], "rknn_verify: 0 of 5 queries differ");

  // A planted disagreement: the reference loses query 2's smallest answer and gains user 999,
  // and query 4's reference is empty.
  const std::set<int> second = truth(2), fourth = truth(4);
  ASSERT_FALSE(second.empty());
  ASSERT_FALSE(fourth.empty());
  const tools::ReferenceAnswers wrong = [&](int q) {
    std::set<int> answers = truth(q);
    if (q == 2) {
      answers.erase(answers.begin());
      answers.insert(999);
    }
    if (q == 4) answers.clear();
    return answers;
  };
  std::ostringstream out;
  EXPECT_EQ(tools::reportDifferences(wrong, out), 2);
  const std::vector<std::string> report = lines(out.str());
  ASSERT_EQ(report.size(), 5u) << out.str();
  std::string extra4;
  for (int id : fourth) extra4 += (extra4.empty() ? "" : ", ") + std::to_string(id);
  EXPECT_EQ(report[0], "query 2 at " + location(2) + ": " + std::to_string(second.size()) +
                           " answers where brute force finds " + std::to_string(second.size()) +
                           "; missing {999}; extra {" + std::to_string(*second.begin()) + "}");
  EXPECT_EQ(report[1], "query 4 at " + location(4) + ": " + std::to_string(fourth.size()) +
                           " answers where brute force finds 0; missing {}; extra {" + extra4 +
                           "}");
  EXPECT_EQ(report[4], "rknn_verify: 2 of 5 queries differ");
}

// The brute force built from the loaded trees is the quadratic reference over the raw points,
// with the query's own facility as queryOwnFacility names it, on data full of ties.
TEST_F(VerifyInProcess, ReferenceFromTheTreesIsTheQuadraticOne) {
  for (const char* name : {"duplicates", "users_on_facilities", "border"}) {
    const AgreementSet& data = agreementSet(name);
    for (int algo : {1, 6}) {
      for (bool outSource : {false, true}) {
        SCOPED_TRACE(std::string(name) + ", algorithm " + std::to_string(algo) +
                     (outSource ? ", explicit queries" : ", facility queries"));
        RunSetup setup;
        setup.facilities = data.facilities;
        setup.users = data.users;
        setup.k = 2;
        setup.algoNum = algo;
        if (outSource) {
          setup.queries = data.outQueries;
          setup.fDist = "out";
        } else {
          setup.numQ = 12;
        }
        setUpRun(setup);
        const tools::ReferenceAnswers reference = tools::bruteForceReference(algo, 2);
        for (int q = 1; q <= ex().numQ; ++q) {
          const CPoint& loc = *ex().queryTable[q]->loc;
          const std::set<int> expected =
              algo == 1 ? bruteForceMonoRkNN(data.facilities, loc.coord[0], loc.coord[1],
                                             outSource ? 0 : q, 2)
                        : bruteForceBichromaticRkNN(data.facilities, data.users, loc.coord[0],
                                                    loc.coord[1], 2);
          EXPECT_EQ(reference(q), expected) << "query " << q;
        }
      }
    }
  }
}

TEST(VerifyNumbers, MonochromaticAreTheRowsOfTheMonochromaticKind) {
  for (const AlgorithmRow& row : algorithmRegistry()) {
    EXPECT_EQ(tools::isMonochromaticNumber(row.number), row.kind == AlgorithmKind::Mono)
        << row.number;
  }
  EXPECT_FALSE(tools::isMonochromaticNumber(0));  // not registered: nothing is monochromatic
}

#if defined(RKNN_VERIFY_BIN) && defined(RTREE_GEN_BIN)

using Args = std::vector<std::string>;

// The trees are built once and shared. "out" holds the same 300 points as "uniform", so one
// facility list gives the expected answers for both kinds of query.
class VerifyProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    space = new Workspace();
    space->writeAndBuild(RTREE_GEN_BIN, 1, "uniform", uniformPoints(300, 21), 300);
    space->writeAndBuild(RTREE_GEN_BIN, 1, "uniform", uniformPoints(200, 22), 200);
    space->writeAndBuild(RTREE_GEN_BIN, 1, "out", uniformPoints(300, 21), 300);
  }
  static void TearDownTestSuite() {
    delete space;
    space = nullptr;
  }
  static ProgramResult run(const Args& args) { return space->runQuery(RKNN_VERIFY_BIN, args); }
  static Workspace* space;
};

Workspace* VerifyProgram::space = nullptr;

// Parameter n sits at index n - 1, which the error cases below use to spoil single values: index 4
// is k, here 4.
Args experiment(const std::string& fDist, const std::string& algo) {
  return {"300", fDist, "1", "6", "4", "200", "uniform", "1", "1", algo, "6"};
}

TEST_F(VerifyProgram, AgreeingRunsExitZeroWithTheBruteForceAverage) {
  // The same calls as in SetUpTestSuite, so these lists hold the points that the trees were built
  // from.
  const std::vector<PointRecord> facilities = uniformPoints(300, 21);
  const std::vector<PointRecord> users = uniformPoints(200, 22);
  const std::vector<std::pair<double, double>> locations = {
      {0.5, 0.5}, {0, 0}, {1, 0.25}, {facilities[9].x, facilities[9].y}, {0.3, 1}, {0.75, 0.1}};
  std::ostringstream queryFile;
  // Seventeen significant digits bring any double back exactly. The fourth location copies a
  // facility's coordinates and must still coincide with it after being read from the file.
  queryFile.precision(17);
  for (const auto& [x, y] : locations) queryFile << "0 " << x << ' ' << y << '\n';
  space->writeRunFile("query", queryFile.str());

  for (const char* algo : {"1", "6"}) {
    for (const char* fDist : {"uniform", "out"}) {
      SCOPED_TRACE(std::string("algorithm ") + algo + ", " + fDist);
      const bool mono = std::string(algo) == "1";
      double total = 0;
      for (int q = 1; q <= 6; ++q) {
        const bool out = std::string(fDist) == "out";
        const double x = out ? locations[q - 1].first : facilities[q - 1].x;
        const double y = out ? locations[q - 1].second : facilities[q - 1].y;
        // The expected average is computed from the raw points, independently of the trees.
        // Facility query q stands at index q - 1 and passes its own number; an explicit one takes
        // its location from the list and passes 0.
        total += static_cast<double>(
            mono ? bruteForceMonoRkNN(facilities, x, y, out ? 0 : q, 4).size()
                 : bruteForceBichromaticRkNN(facilities, users, x, y, 4).size());
      }
      const ProgramResult r = run(experiment(fDist, algo));
      EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
      const std::vector<std::string> out = lines(r.out);
      ASSERT_GE(out.size(), 2u) << r.out;
      // The summary stands at the end of the output, so it is addressed from the back, whatever is
      // printed before it.
      EXPECT_EQ(out[out.size() - 2], "brute force Avg number of RkNN:  " + threeDecimals(total / 6));
      EXPECT_EQ(out.back(), "rknn_verify: 0 of 6 queries differ");
      // With no answers at all, a program that finds nothing would agree too.
      EXPECT_GT(total, 0) << "the data must produce answers";
    }
  }
  // A verification is no experiment: it leaves no result file anywhere.
  EXPECT_TRUE(listFiles(space->resultsDir()).empty());
  EXPECT_EQ(listFiles(space->runDir()), std::vector<std::string>{"query"});
}

TEST_F(VerifyProgram, UsageAndInputErrorsAsTheQueryProgram) {
  Args ten = experiment("uniform", "1");
  ten.pop_back();
  const ProgramResult usage = run(ten);
  EXPECT_EQ(usage.exitStatus, 2);
  EXPECT_EQ(usage.err, std::string(tools::verifyUsageHeader()) + usageText() + "\n");

  struct Case {
    Args args;
    int status;
    const char* mentioned;
  };
  Args badK = experiment("uniform", "6");
  badK[4] = "0";
  Args noTree = experiment("nosuch", "6");
  std::vector<Case> cases = {
      {experiment("uniform", "13"), 2, "parameter 10 (Algo) 13 runs no algorithm"},
      {badK, 2, "parameter 5"},
      {noTree, 1, "../RTrees/1K_300_2d_nosuch"},
  };
  for (const Case& c : cases) {
    const ProgramResult r = run(c.args);
    EXPECT_EQ(r.exitStatus, c.status) << c.mentioned;
    const std::vector<std::string> err = lines(r.err);
    ASSERT_FALSE(err.empty()) << c.mentioned;
    EXPECT_NE(err.back().find(c.mentioned), std::string::npos) << r.err;
    EXPECT_EQ(err.back().rfind("rknn_verify: ", 0), 0u) << r.err;
    EXPECT_EQ(r.out.find("rknn_verify:"), std::string::npos) << r.out;
  }
}

#endif  // RKNN_VERIFY_BIN && RTREE_GEN_BIN

}  // namespace
}  // namespace rknn::testing
