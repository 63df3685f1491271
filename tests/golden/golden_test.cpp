// The golden test: on one small fixed data set the real rtree_gen must write the very same tree
// files, the real rknn_query must report the very same counters for every algorithm number, and
// every query must get the very same answer set, as recorded in tests/golden/*.txt. Speed work
// keeps this green, which shows that a faster run still does the same work.
//
// Regenerating (only after a change that is meant to change the work, never in CI):
//   RKNN_GOLDEN_REGENERATE=1 ctest --test-dir build -R Golden
// rewrites the three files in the source tree and fails on purpose, so that a run with the
// variable set can never pass; then rerun without it and commit the files with the change.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "driver/dispatch.h"
#include "run/experiment.h"
#include "run/query_record.h"
#include "tests/support/point_sets.h"
#include "tests/support/program_runner.h"
#include "tests/support/run_fixture.h"

namespace rknn::testing {
namespace {

constexpr int kFacilities = 400;
constexpr int kUsers = 600;
constexpr int kQueries = 30;
constexpr int kPartitions = 12;
const int kValues[] = {1, 5, 10};
const int kNodeSizesK[] = {1, 4};  // 1024 bytes (capacity 22) and 4096 bytes (capacity 92)
// Buffer 1 holds one node and evicts it without a random choice; 100 holds every node of the
// facility tree (checked below), so it never evicts. Both make the buffered counts exact.
const int kBufferSizes[] = {1, 100};
const std::string kDistribution = "mixed";

// Every registered number; a new one shows up as missing from the golden files.
std::vector<int> numbersWithDrivers() { return registeredNumbers(); }

void append(std::vector<PointRecord>& to, const std::vector<PointRecord>& more) {
  for (PointRecord p : more) {
    p.id = static_cast<int>(to.size()) + 1;
    to.push_back(p);
  }
}

// Facilities 1..8 are the hard ones, and they are also queries 1..8 (queries are facilities
// 1..numQ): two corners, four points on the sides, and facilities 2 and 3 at one address. The
// coordinates are exact in binary, so a point on the border is exactly on it.
std::vector<PointRecord> goldenFacilities() {
  std::vector<PointRecord> f = {{1, 0, 0},      {2, 0.375, 0.625}, {3, 0.375, 0.625},
                                {4, 1, 0.3125}, {5, 0.25, 1},      {6, 0, 0.8125},
                                {7, 0.5625, 0}, {8, 1, 1}};
  append(f, uniformPoints(252, 1601));
  append(f, clusteredPoints(kFacilities - 260, 1602));
  return f;
}

// Users on facility locations (the shared address, facility 10, the corner of facility 8) and on
// the sides, then uniform and clustered users.
std::vector<PointRecord> goldenUsers(const std::vector<PointRecord>& facilities) {
  std::vector<PointRecord> u = {{1, 0.375, 0.625},
                                {2, facilities[9].x, facilities[9].y},
                                {3, 0, 0.5},
                                {4, 1, 1},
                                {5, 0.5, 0},
                                {6, 1, 0.75},
                                {7, 0.125, 1}};
  append(u, uniformPoints(393, 1603));
  append(u, clusteredPoints(kUsers - 400, 1604));
  return u;
}

std::string rawName(int count) { return std::to_string(count) + "_2d_" + kDistribution; }
std::string treeName(int nodeSizeK, int count) {
  return std::to_string(nodeSizeK) + "K_" + rawName(count);
}

// One golden file: lines "<key> | <value>", '#' lines are comments.
using Golden = std::map<std::string, std::string>;

std::string goldenPath(const std::string& file) {
  return std::string(RKNN_SOURCE_DIR) + "/tests/golden/" + file;
}

bool regenerating() {
  const char* value = std::getenv("RKNN_GOLDEN_REGENERATE");
  return value != nullptr && *value != '\0' && std::string(value) != "0";
}

Golden readGolden(const std::string& file) {
  Golden golden;
  std::ifstream in(goldenPath(file));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t bar = line.find(" | ");
    if (bar == std::string::npos) {
      ADD_FAILURE() << file << ": malformed line: " << line;
      continue;
    }
    golden[line.substr(0, bar)] = line.substr(bar + 3);
  }
  return golden;
}

void writeGolden(const std::string& file, const std::string& what, const Golden& values) {
  std::ofstream out(goldenPath(file));
  out << "# Golden values of the golden test (tests/golden/golden_test.cpp): " << what << ".\n"
      << "# Written by RKNN_GOLDEN_REGENERATE=1 ctest -R Golden; do not edit by hand.\n";
  for (const auto& [key, value] : values) out << key << " | " << value << "\n";
}

// Splits "a | b | c" into its fields.
std::vector<std::string> fields(const std::string& value) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    const size_t bar = value.find(" | ", start);
    out.push_back(value.substr(start, bar - start));
    if (bar == std::string::npos) return out;
    start = bar + 3;
  }
}

// "label: value" -> {label:, value}.
std::pair<std::string, std::string> labelAndValue(const std::string& field) {
  const size_t colon = field.rfind(':');
  if (colon == std::string::npos) return {field, ""};
  const size_t start = field.find_first_not_of(' ', colon + 1);
  return {field.substr(0, colon + 1), start == std::string::npos ? "" : field.substr(start)};
}

// Compares the computed values with the golden file (or rewrites it). `explain` says, for one
// key whose values differ, which part of it differs.
using Explain = std::string (*)(const std::string& golden, const std::string& actual);

void checkAgainstGolden(const std::string& file, const std::string& what, const Golden& actual,
                        Explain explain) {
  if (regenerating()) {
    writeGolden(file, what, actual);
    FAIL() << "regenerated " << goldenPath(file)
           << "; rerun without RKNN_GOLDEN_REGENERATE and commit it";
  }
  const Golden golden = readGolden(file);
  ASSERT_FALSE(golden.empty()) << "no golden values in " << goldenPath(file);
  int reported = 0;
  auto report = [&](const std::string& message) {
    if (++reported <= 25) ADD_FAILURE() << message;
  };
  for (const auto& [key, value] : actual) {
    const auto found = golden.find(key);
    if (found == golden.end()) {
      report(key + ": no golden value (a new algorithm number or case? regenerate on purpose)");
    } else if (found->second != value) {
      report(key + ": " + explain(found->second, value));
    }
  }
  for (const auto& [key, value] : golden) {
    if (actual.count(key) == 0) report(key + ": golden value but no such case any more");
  }
  EXPECT_EQ(reported, 0) << reported << " differences from " << goldenPath(file);
}

std::string explainWhole(const std::string& golden, const std::string& actual) {
  return "is " + actual + ", golden " + golden;
}

// Field by field: "label" or "q12".
std::string explainFields(const std::string& golden, const std::string& actual) {
  std::map<std::string, std::string> g, a;
  for (const std::string& f : fields(golden)) g.insert(labelAndValue(f));
  for (const std::string& f : fields(actual)) a.insert(labelAndValue(f));
  std::ostringstream out;
  for (const auto& [label, value] : a) {
    const auto found = g.find(label);
    if (found == g.end()) {
      out << "\n  \"" << label << "\" " << value << ", not in the golden values";
    } else if (found->second != value) {
      out << "\n  \"" << label << "\" is " << value << ", golden " << found->second;
    }
  }
  for (const auto& [label, value] : g) {
    if (a.count(label) == 0) out << "\n  \"" << label << "\" missing, golden " << value;
  }
  return out.str();
}

// The raw files and the trees of both sets at both node sizes, built by the real rtree_gen.
class GoldenWorkspace {
 public:
  GoldenWorkspace() {
    const std::vector<PointRecord> facilities = goldenFacilities();
    m_ws.writeRawFile(rawName(kFacilities), facilities);
    m_ws.writeRawFile(rawName(kUsers), goldenUsers(facilities));
    for (int nodeSizeK : kNodeSizesK) {
      for (int count : {kFacilities, kUsers}) {
        const ProgramResult built = m_ws.buildTree(RTREE_GEN_BIN, rawName(count), nodeSizeK);
        if (built.exitStatus != 0) ADD_FAILURE() << "rtree_gen " << rawName(count) << ": " << built.err;
      }
    }
  }
  const Workspace& ws() const { return m_ws; }
  std::string treePath(int nodeSizeK, int count) const {
    return m_ws.root() + "/RTrees/" + treeName(nodeSizeK, count);
  }

 private:
  Workspace m_ws;
};

TEST(GoldenTest, TreeFilesAreByteIdentical) {
  const GoldenWorkspace golden;
  Golden actual;
  for (int nodeSizeK : kNodeSizesK) {
    for (int count : {kFacilities, kUsers}) {
      const std::string path = golden.treePath(nodeSizeK, count);
      // coreutils is essential on Debian, so sha256sum is always there.
      const ProgramResult sum = runProgram("/usr/bin/sha256sum", {path}, golden.ws().root());
      ASSERT_EQ(sum.exitStatus, 0) << sum.err;
      const std::string size = std::to_string(std::filesystem::file_size(path));
      actual["tree " + treeName(nodeSizeK, count)] = sum.out.substr(0, 64) + " | " + size + " bytes";
    }
  }
  checkAgainstGolden("trees.txt", "sha256 and size of the tree files rtree_gen writes", actual,
                     explainWhole);
}

std::string caseKey(int algo, int kValue, int nodeSizeK) {
  return "algo " + std::to_string(algo) + " k " + std::to_string(kValue) + " node " +
         std::to_string(nodeSizeK) + "K";
}

// Every line of the report but the four times (blank lines dropped), as "label: value" fields.
std::string countersOf(const std::string& report) {
  std::istringstream in(report);
  std::string line, out;
  int lines = 0;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    ++lines;
    if (line.find(" time") != std::string::npos) continue;
    // What a precomputation's making depends on beside its inputs: the processors it ran on, and
    // whether an earlier run of the same trees and k made it already.
    if (line.rfind("Precomputation threads", 0) == 0 ||
        line.rfind("Precomputation peak memory", 0) == 0 ||
        line.rfind("Precomputation made in this run", 0) == 0 ||
        line.rfind("Voronoi file made in this run", 0) == 0) {
      continue;
    }
    const auto [label, value] = labelAndValue(line);
    out += (out.empty() ? "" : " | ") + label + " " + value;
  }
  return "report lines: " + std::to_string(lines) + " | " + out;
}

TEST(GoldenTest, ReportCountersOfEveryAlgorithm) {
  const GoldenWorkspace golden;
  const Workspace& ws = golden.ws();
  // The buffer of 100 must hold every facility-tree node, or its victims would be random.
  for (int nodeSizeK : kNodeSizesK) {
    const auto blocks = std::filesystem::file_size(golden.treePath(nodeSizeK, kFacilities)) /
                        (1024u * static_cast<unsigned>(nodeSizeK));
    ASSERT_LT(blocks, 100u) << "facility tree of " << nodeSizeK << "K nodes";
  }
  Golden actual;
  for (int algo : numbersWithDrivers()) {
    for (int kValue : kValues) {
      for (int nodeSizeK : kNodeSizesK) {
        for (int buffer : kBufferSizes) {
          const std::string key = caseKey(algo, kValue, nodeSizeK) + " buffer " + std::to_string(buffer);
          const std::string node = std::to_string(nodeSizeK);
          const ProgramResult run = ws.runQuery(
              RKNN_QUERY_BIN,
              {std::to_string(kFacilities), kDistribution, node, std::to_string(kQueries),
               std::to_string(kValue), std::to_string(kUsers), kDistribution, node,
               std::to_string(buffer), std::to_string(algo), std::to_string(kPartitions)});
          ASSERT_EQ(run.exitStatus, 0) << key << ": " << run.err;
          const std::vector<std::string> results = listFiles(ws.resultsDir());
          ASSERT_EQ(results.size(), 1u) << key;
          const std::string path = ws.resultsDir() + "/" + results.front();
          actual[key] = countersOf(readFile(path));
          std::filesystem::remove(path);
        }
      }
    }
  }
  checkAgainstGolden("reports.txt",
                     "rknn_query's report without the times, per algorithm number, k, node size "
                     "and buffer",
                     actual, explainFields);
}

// In process, where each query's answer set is at hand; the trees are built with the same
// insertion code rtree_gen uses.
TEST(GoldenTest, AnswerSetsOfEveryAlgorithm) {
  const std::vector<PointRecord> facilities = goldenFacilities();
  const std::vector<PointRecord> users = goldenUsers(facilities);
  Golden actual;
  for (int algo : numbersWithDrivers()) {
    for (int kValue : kValues) {
      for (int nodeSizeK : kNodeSizesK) {
        RunSetup setup;
        setup.facilities = facilities;
        setup.users = users;
        setup.numQ = kQueries;
        setup.k = kValue;
        setup.algoNum = algo;
        setup.pNum = kPartitions;
        setup.bufferSize = 1;
        setup.blockLength = 1024L * nodeSizeK;
        setup.fDist = kDistribution;
        setUpRun(setup);
        std::ostringstream answers;
        for (int q = 1; q <= ex().numQ; ++q) {
          runQuery(q);
          answers << (q == 1 ? "q" : " | q") << q << ":";
          for (int id : ex().queryTable[q]->rknnSet) answers << " " << id;
        }
        actual[caseKey(algo, kValue, nodeSizeK)] = answers.str();
        resetRunState();
      }
    }
  }
  checkAgainstGolden("answers.txt", "each query's answer set, per algorithm number, k and node size",
                     actual, explainFields);
}

}  // namespace
}  // namespace rknn::testing
