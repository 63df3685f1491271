// Several experiments in one process: each writes the result file its lone run of rknn_query
// writes (apart from the time lines), whether it runs beside another experiment on other trees or
// on the same ones, and a bad line or a missing tree fails only what it concerns.
#include "driver/batch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/point_sets.h"
#include "tests/support/program_runner.h"

namespace rknn::testing {
namespace {

// A report without the lines that hold times, which differ from run to run.
std::string withoutTimes(const std::string& report) {
  std::istringstream in(report);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (line.find("time") == std::string::npos && line.find("Time") == std::string::npos) {
      out += line + "\n";
    }
  }
  return out;
}

std::vector<std::string> split(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> fields;
  for (std::string f; in >> f;) fields.push_back(f);
  return fields;
}

std::string join(const std::vector<std::string>& fields) {
  std::string text;
  for (const std::string& f : fields) text += (text.empty() ? "" : " ") + f;
  return text;
}

#if defined(RKNN_QUERY_BIN) && defined(RTREE_GEN_BIN)

class BatchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    space = new Workspace();
    space->writeAndBuild(RTREE_GEN_BIN, 1, "uniform", uniformPoints(3000, 31), 3000);
    space->writeAndBuild(RTREE_GEN_BIN, 1, "clustered", clusteredPoints(2500, 32), 2500);
    space->writeAndBuild(RTREE_GEN_BIN, 1, "uniform", uniformPoints(2000, 33), 2000);
  }
  static void TearDownTestSuite() {
    delete space;
    space = nullptr;
  }

  // The result file of a lone run of rknn_query with these parameters, read and removed.
  static std::string loneReport(const std::vector<std::string>& args) {
    const ProgramResult r = space->runQuery(RKNN_QUERY_BIN, args);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    return takeResult(lastLine(r.err));
  }
  static std::string lastLine(const std::string& text) {
    std::istringstream in(text);
    std::string line, last;
    while (std::getline(in, line)) {
      if (!line.empty()) last = line;
    }
    return last;
  }
  // The contents of a result file named as the run folder sees it, removed afterwards.
  static std::string takeResult(const std::string& name) {
    const std::string path = name.front() == '/' ? name : space->runDir() + "/" + name;
    bool exists = false;
    const std::string text = readFile(path, &exists);
    EXPECT_TRUE(exists) << path;
    std::remove(path.c_str());
    return text;
  }

  static Workspace* space;
};

Workspace* BatchTest::space = nullptr;

const std::vector<std::string> kInfZoneBi = split("3000 uniform 1 40 5 2500 clustered 1 1 9 12");
const std::vector<std::string> kSliceBi = split("2000 uniform 1 40 5 3000 uniform 1 1 10 12");
const std::vector<std::string> kSliceSame = split("3000 uniform 1 40 5 2500 clustered 1 1 10 7");

// InfZone and SLICE at the same time on different trees, each a batch of its own on its own
// thread, then both in one batch on the same trees with two threads: every report is its lone
// run's.
TEST_F(BatchTest, ExperimentsAtOnceReportWhatTheirLoneRunsReport) {
  const std::vector<std::vector<std::string>> experiments = {kInfZoneBi, kSliceBi, kSliceSame};
  std::vector<std::string> lone;
  for (const auto& args : experiments) lone.push_back(withoutTimes(loneReport(args)));

  std::vector<std::ostringstream> outs(2), errs(2);
  std::vector<int> failed(2, -1);
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      std::istringstream list(space->runDir() + "\t" + join(experiments[t]) + "\n");
      std::vector<std::pair<int, std::string>> bad;
      const std::vector<BatchExperiment> parsed = readBatchList(list, bad);
      failed[t] = runBatch(parsed, 1, true, "list", outs[t], errs[t]) + static_cast<int>(bad.size());
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 2; ++t) {
    ASSERT_EQ(failed[t], 0) << errs[t].str();
    const std::vector<std::string> status = split(outs[t].str());
    ASSERT_EQ(status.size(), 3u) << outs[t].str();
    EXPECT_EQ(status[1], "ok");
    EXPECT_EQ(withoutTimes(takeResult(status[2])), lone[t]) << join(experiments[t]);
  }

  std::istringstream list(join(kInfZoneBi) + "\n# a comment\n\n" + join(kSliceSame) + "\n");
  std::vector<std::pair<int, std::string>> bad;
  const std::vector<BatchExperiment> parsed = readBatchList(list, bad);
  EXPECT_TRUE(bad.empty());
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed[1].line, 4);
  // Relative names start from the working folder of the process, as a lone run's do.
  const ProgramResult r = [&] {
    const std::string listFile = space->runDir() + "/two.list";
    std::ofstream(listFile) << join(kInfZoneBi) << "\n" << join(kSliceSame) << "\n";
    return space->runQuery(RKNN_QUERY_BIN, {"--batch", "two.list", "--jobs", "2"});
  }();
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  std::istringstream status(r.out);
  int seen = 0;
  for (std::string line; std::getline(status, line); ++seen) {
    const std::vector<std::string> fields = split(line);
    ASSERT_EQ(fields.size(), 3u) << line;
    EXPECT_EQ(fields[1], "ok");
    const std::string expected = fields[0] == "1" ? lone[0] : lone[2];
    EXPECT_EQ(withoutTimes(takeResult(fields[2])), expected) << line;
  }
  EXPECT_EQ(seen, 2);
}

// A bad line is named with its number and the others still run; a missing tree fails only the
// experiments that need it; the status is then 1.
TEST_F(BatchTest, BadLinesAndMissingTreesFailAlone) {
  std::vector<std::string> missing = kSliceBi;
  missing[1] = "nosuch";
  std::vector<std::string> badK = kSliceBi;
  badK[4] = "0";
  const std::string listFile = space->runDir() + "/mixed.list";
  std::ofstream(listFile) << join(kSliceBi) << "\n"
                          << "1 2 3\n"
                          << join(missing) << "\n"
                          << join(badK) << "\n"
                          << join(kInfZoneBi) << "\n";
  const ProgramResult r = space->runQuery(RKNN_QUERY_BIN, {"--batch", "mixed.list"});
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  struct Expect {
    const char* line;
    const char* status;
    const char* mentioned;
  } expected[] = {
      {"1", "ok", "SLICE_BRNN_"},
      {"2", "failed", "expected 11 parameters"},
      {"3", "failed", "../RTrees/1K_2000_2d_nosuch"},
      {"4", "failed", "parameter 5"},
      {"5", "ok", "InfZone_BRNN_"},
  };
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.line);
    const std::string lead = std::string(e.line) + "\t" + e.status + "\t";
    const std::size_t at = r.out.find(lead);
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string rest = r.out.substr(at, r.out.find('\n', at) - at);
    EXPECT_NE(rest.find(e.mentioned), std::string::npos) << rest;
    if (std::string(e.status) == "ok") {
      takeResult(rest.substr(lead.size()));
    } else {
      EXPECT_NE(r.err.find("mixed.list:" + std::string(e.line) + ": "), std::string::npos) << r.err;
    }
  }
  EXPECT_TRUE(listFiles(space->resultsDir()).empty());

  const ProgramResult noList = space->runQuery(RKNN_QUERY_BIN, {"--batch", "nosuch.list"});
  EXPECT_EQ(noList.exitStatus, 1);
  EXPECT_NE(noList.err.find("nosuch.list: cannot open"), std::string::npos) << noList.err;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--batch"},
        std::vector<std::string>{"--batch", "mixed.list", "--jobs", "0"},
        std::vector<std::string>{"--batch", "mixed.list", "--threads", "2"}}) {
    EXPECT_EQ(space->runQuery(RKNN_QUERY_BIN, args).exitStatus, 2) << join(args);
  }
}

// With a buffer, the victims are random: a run seeds them from the clock, --buffer-seed fixes
// them, alone and in a batch alike, so that every count of the report repeats.
TEST_F(BatchTest, ABufferSeedRepeatsEveryCount) {
  const std::vector<std::string> six = split("3000 uniform 1 40 5 2500 clustered 1 6 6 12");
  std::vector<std::string> seeded = {"--buffer-seed", "7"};
  seeded.insert(seeded.end(), six.begin(), six.end());
  const std::string first = withoutTimes(loneReport(seeded));
  EXPECT_EQ(withoutTimes(loneReport(seeded)), first);
  EXPECT_NE(first.find("Buffered IOs in Verifying phase"), std::string::npos);

  std::ofstream(space->runDir() + "/seeded.list") << join(six) << "\n";
  const ProgramResult r =
      space->runQuery(RKNN_QUERY_BIN, {"--batch", "seeded.list", "--buffer-seed", "7"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const std::vector<std::string> status = split(r.out);
  ASSERT_EQ(status.size(), 3u) << r.out;
  EXPECT_EQ(withoutTimes(takeResult(status[2])), first);

  for (const char* bad : {"-1", "4294967296", "x"}) {
    std::vector<std::string> args = {"--buffer-seed", bad};
    args.insert(args.end(), six.begin(), six.end());
    EXPECT_EQ(space->runQuery(RKNN_QUERY_BIN, args).exitStatus, 2) << bad;
  }
}

// The files made on first need (RdNN's radii, the Voronoi file that four numbers share) may be
// wanted by several experiments of one batch at once, none of them there yet: each experiment
// still reports what its lone run reports, and a lone run afterwards reads the file the batch left.
TEST_F(BatchTest, FilesMadeOnFirstNeedByExperimentsAtOnce) {
  // Trees of their own, so that no earlier test has made their files.
  space->writeAndBuild(RTREE_GEN_BIN, 1, "uniform", uniformPoints(1500, 34), 1500);
  space->writeAndBuild(RTREE_GEN_BIN, 1, "clustered", clusteredPoints(1200, 35), 1200);
  const std::vector<std::string> numbers = {"21", "22", "23", "24", "25", "26"};
  std::string listed;
  for (const std::string& n : numbers) {
    listed += "1500 uniform 1 30 4 1200 clustered 1 1 " + n + " 12\n";
  }
  std::ofstream(space->runDir() + "/first-need.list") << listed;
  const ProgramResult r =
      space->runQuery(RKNN_QUERY_BIN, {"--batch", "first-need.list", "--jobs", "3"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  // Which experiment made a shared file depends on the scheduling; everything else may not.
  auto comparable = [](const std::string& report) {
    std::istringstream in(withoutTimes(report));
    std::string out;
    for (std::string line; std::getline(in, line);) {
      if (line.find("made in this run") == std::string::npos) out += line + "\n";
    }
    return out;
  };
  std::istringstream status(r.out);
  int seen = 0;
  for (std::string line; std::getline(status, line); ++seen) {
    const std::vector<std::string> fields = split(line);
    ASSERT_EQ(fields.size(), 3u) << line;
    ASSERT_EQ(fields[1], "ok") << line;
    const std::string batched = comparable(takeResult(fields[2]));
    const std::string& number = numbers[static_cast<std::size_t>(std::stoi(fields[0]) - 1)];
    const std::string lone =
        comparable(loneReport(split("1500 uniform 1 30 4 1200 clustered 1 1 " + number + " 12")));
    EXPECT_EQ(batched, lone) << "algorithm " << number;
  }
  EXPECT_EQ(seen, static_cast<int>(numbers.size()));
}

#endif  // RKNN_QUERY_BIN && RTREE_GEN_BIN

}  // namespace
}  // namespace rknn::testing
