// Inputs that used to give a run that exits 0 with a wrong or wrongly named result, or a wrong
// exit status: each is now refused by the real programs with one line naming the file, line or
// parameter, the right status, and no file left behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/reliability/reliability_support.h"

#if defined(RKNN_QUERY_BIN) && defined(RKNN_VERIFY_BIN) && defined(RKNN_DRAW_BIN) && \
    defined(RTREE_GEN_BIN)

namespace rknn::testing {
namespace {

constexpr QueryData kData{300, 300, 1};

// A NUL inside the y coordinate of line 3.
constexpr char kNulInNumber[] = "1 0.5 0.5\n2 0.1 0.1\n3 0.2 0.5\0junk\n4 0.3 0.3\n";

// One line on standard error that holds `fragment`.
void expectOneLine(const ProgramResult& r, const std::string& fragment, const std::string& what) {
  EXPECT_NE(r.err.find(fragment), std::string::npos) << what << ": " << r.err;
  const std::vector<std::string> lines = linesOf(r.err);
  ASSERT_FALSE(lines.empty()) << what;
  // The query program names its two trees (and the result file) before the message.
  EXPECT_NE(lines.back().find(fragment), std::string::npos) << what << ": " << r.err;
}

class RefusedInputs : public ::testing::Test {
 protected:
  void SetUp() override { buildQueryTrees(ws, kData); }

  std::string tree(const std::string& name) const { return ws.root() + "/RTrees/" + name; }
  // Nothing under results/ and no hidden file anywhere the programs write.
  void expectNothingWritten(const std::string& what) const {
    EXPECT_TRUE(allEntries(ws.resultsDir()).empty()) << what;
    EXPECT_TRUE(hiddenEntries(ws.runDir()).empty()) << what;
  }

  Workspace ws;
};

// "id x y" lines, one query per line, each number whole: the ways a query file used to be read
// across line ends or cut at junk.
TEST_F(RefusedInputs, QueryFileLinesMustBeIdXYWithWholeNumbers) {
  ws.writeAndBuild(RTREE_GEN_BIN, 1, "out", uniformPoints(300, 23), 300);
  std::vector<std::string> args = queryArgs(kData, 4, 3, 9);
  args[1] = "out";
  struct Case {
    std::string file;
    std::string message;
  } cases[] = {
      // Six "x y" lines hold 12 numbers, enough for four "id x y" triples read across lines.
      {"0.5 0.5\n0.5 0.2\n0.1 0.1\n0.3 0.3\n0.4 0.4\n0.6 0.6\n",
       "./query: line 1: 2 words where \"id x y\" (3) is expected"},
      {"1 0.5 0.5 0.7\n2 0.1 0.1\n3 0.2 0.2\n4 0.3 0.3\n", "./query: line 1: 4 words"},
      {"1 0.5 0.5\n2 0.1abc 0.1\n3 0.2 0.2\n4 0.3 0.3\n",
       "./query: line 2: the x coordinate '0.1abc' is not a number"},
      {std::string(kNulInNumber, sizeof kNulInNumber - 1),
       "./query: line 3: the y coordinate '0.5\\x00junk' is not a number"},
      {"0.5 0.5 0.5\n0.1 0.1 0.1\n0.2 0.2 0.2\n0.3 0.3 0.3\n",
       "./query: line 1: the id '0.5' is not an integer"},
      {"1 0.5 0.5\n\n2 0.1 0.1\n", "./query: query 3 of 4 is missing"},
  };
  for (const Case& c : cases) {
    ws.writeRunFile("query", c.file);
    for (const char* program : {RKNN_QUERY_BIN, RKNN_VERIFY_BIN}) {
      const ProgramResult r = ws.runQuery(program, args);
      EXPECT_EQ(r.exitStatus, 1) << c.message << "\n" << r.err;
      expectOneLine(r, c.message, program);
      expectNothingWritten(c.message);
    }
  }

  // Blank lines, a CR before the line end, blanks around the words and a last line without a
  // line end are fine, and give the very queries of the plain file.
  ws.writeRunFile("query", "1 0.5 0.5\n2 0.1 0.2\n3 0.3 0.4\n4 0.9 0.9\n");
  const ProgramResult plain = ws.runQuery(RKNN_QUERY_BIN, args);
  ASSERT_EQ(plain.exitStatus, 0) << plain.err;
  ws.writeRunFile("query", "\n 1\t0.5 0.5 \r\n\n2 0.1 0.2\r\n3 0.3 0.4\n   \n4 0.9 0.9");
  const ProgramResult spaced = ws.runQuery(RKNN_QUERY_BIN, args);
  ASSERT_EQ(spaced.exitStatus, 0) << spaced.err;
  EXPECT_EQ(maskedReport(spaced.out, timeLabels()), maskedReport(plain.out, timeLabels()));
}

// A device in the place of an input file is refused after a bounded read, not read as one
// endless line or word until memory runs out.
TEST_F(RefusedInputs, ADeviceAsQueryOrRawFileIsRefusedAfterABoundedRead) {
  ws.writeAndBuild(RTREE_GEN_BIN, 1, "out", uniformPoints(300, 23), 300);
  std::filesystem::create_symlink("/dev/zero", ws.runDir() + "/query");
  std::vector<std::string> args = queryArgs(kData, 4, 3, 9);
  args[1] = "out";
  const ProgramResult query = ws.runQuery(RKNN_QUERY_BIN, args);
  EXPECT_EQ(query.exitStatus, 1) << query.err;
  expectOneLine(query, "./query: line 1: longer than 4096 characters", "query file");
  expectNothingWritten("query file");

  std::filesystem::create_symlink("/dev/zero", ws.root() + "/Raw_files/zero");
  const ProgramResult raw = runProgram(RTREE_GEN_BIN, {"zero", "1"}, ws.root());
  EXPECT_EQ(raw.exitStatus, 1) << raw.err;
  expectOneLine(raw, "./Raw_files/zero: line 1: a word of more than 1024 characters", "raw");
  EXPECT_FALSE(std::filesystem::exists(tree("1K_zero")));
  EXPECT_TRUE(hiddenEntries(ws.root() + "/RTrees").empty());
}

// The node size in a tree's name must be the file's own: reads are counted per node, so a tree
// of another size would be reported under a name that says what it is not.
TEST_F(RefusedInputs, ATreeWhoseNameGivesAnotherNodeSizeIsRefused) {
  // The facility tree, and then the user tree (read with the facility node size), copied to a
  // 4K name while their blocks are 1K.
  ws.writeAndBuild(RTREE_GEN_BIN, 4, "uniform", uniformPoints(300, 21), 300);
  std::filesystem::copy_file(tree("1K_300_2d_clustered"), tree("4K_300_2d_clustered"));
  std::vector<std::string> args = queryArgs(kData, 5, 3, 9);
  args[2] = args[7] = "4";
  for (const char* program : {RKNN_QUERY_BIN, RKNN_VERIFY_BIN}) {
    const ProgramResult users = ws.runQuery(program, args);
    EXPECT_EQ(users.exitStatus, 1) << users.err;
    expectOneLine(users,
                  "../RTrees/4K_300_2d_clustered: the tree's nodes are 1024 bytes (1 K), not the "
                  "4 K its name says",
                  program);
  }
  std::filesystem::remove(tree("4K_300_2d_uniform"));
  std::filesystem::copy_file(tree("1K_300_2d_uniform"), tree("4K_300_2d_uniform"));
  const ProgramResult facilities = ws.runQuery(RKNN_QUERY_BIN, args);
  EXPECT_EQ(facilities.exitStatus, 1) << facilities.err;
  expectOneLine(facilities, "../RTrees/4K_300_2d_uniform: the tree's nodes are 1024 bytes",
                "facility tree");
  expectNothingWritten("node size");

  // The smallest node, size 0, is a block of 148 bytes, and its tree is accepted under 0K_.
  ws.writeAndBuild(RTREE_GEN_BIN, 0, "uniform", uniformPoints(300, 21), 300);
  ws.writeAndBuild(RTREE_GEN_BIN, 0, "clustered", clusteredPoints(300, 22), 300);
  args[2] = args[7] = "0";
  const ProgramResult smallest = ws.runQuery(RKNN_QUERY_BIN, args);
  EXPECT_EQ(smallest.exitStatus, 0) << smallest.err;
}

// A number beyond an int used to wrap (2^32 + 10 ran k = 10) under a name carrying the typed
// value; every numeric parameter of the three programs that take the eleven is refused instead.
TEST_F(RefusedInputs, NumericParametersBeyondAnIntAreRefusedByEveryProgram) {
  struct Position {
    int position;
    const char* name;
  } positions[] = {{1, "#facilities"}, {3, "Facility RTree Node Size"}, {4, "#queries"},
                   {5, "k"},           {6, "#users"},                   {9, "Buffersize"},
                   {10, "Algo"},       {11, "Number of Partition"}};
  for (const char* value : {"4294967306", "-4294967286", "99999999999999999999"}) {
    for (const Position& p : positions) {
      std::vector<std::string> args = queryArgs(kData, 5, 3, 9);
      args[static_cast<std::size_t>(p.position - 1)] = value;
      const std::string named = "parameter " + std::to_string(p.position) + " (" + p.name +
                                ") is out of range (at most 2147483647), got \"" + value + "\"";
      std::vector<std::string> drawArgs = args;
      drawArgs.push_back("1");
      drawArgs.push_back("q.svg");
      for (const auto& [program, programArgs] :
           {std::pair{RKNN_QUERY_BIN, args}, std::pair{RKNN_VERIFY_BIN, args},
            std::pair{RKNN_DRAW_BIN, drawArgs}}) {
        const ProgramResult r = ws.runQuery(program, programArgs);
        EXPECT_EQ(r.exitStatus, 2) << program << " " << named << "\n" << r.err;
        expectOneLine(r, named, program);
      }
      expectNothingWritten(named);
      EXPECT_FALSE(std::filesystem::exists(ws.runDir() + "/q.svg"));
    }
  }
}

// Sets the id of the first data entry of the first leaf block of a tree file to `id`.
void setFirstLeafId(const std::string& path, int32_t id) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  int32_t blockLength = 0;
  file.read(reinterpret_cast<char*>(&blockLength), 4);
  for (long block = 1;; ++block) {
    int32_t level = -1;
    file.seekg(block * blockLength);
    ASSERT_TRUE(file.read(reinterpret_cast<char*>(&level), 4)) << "no leaf in " << path;
    if (level != 0) continue;
    file.seekp(block * blockLength + 16);  // the leaf header is 16 bytes, the id comes first
    file.write(reinterpret_cast<const char*>(&id), 4);
    return;
  }
}

// An object id of -2^31 in a data entry is object 2^31, which no facility table or answer set of
// a run can hold: a damaged tree (status 1), not a too small parameter 1 (status 2).
TEST_F(RefusedInputs, AnObjectIdBeyondTwoToTheThirtyOneMinusOneIsADamagedTree) {
  const std::string facilities = tree("1K_300_2d_uniform");
  const std::string users = tree("1K_300_2d_clustered");
  const std::string facilityBytes = readFile(facilities);
  for (const std::string& damaged : {facilities, users}) {
    setFirstLeafId(damaged, INT32_MIN);
    const std::string shown = "../RTrees/" + std::filesystem::path(damaged).filename().string();
    std::vector<std::string> drawArgs = queryArgs(kData, 5, 3, 9);
    drawArgs.push_back("1");
    drawArgs.push_back("q.svg");
    for (const auto& [program, args] :
         {std::pair{RKNN_QUERY_BIN, queryArgs(kData, 5, 3, 9)},
          std::pair{RKNN_VERIFY_BIN, queryArgs(kData, 5, 3, 9)}, std::pair{RKNN_DRAW_BIN, drawArgs}}) {
      const ProgramResult r = ws.runQuery(program, args);
      EXPECT_EQ(r.exitStatus, 1) << program << "\n" << r.err;
      expectOneLine(r, shown + ": block ", program);
      expectOneLine(r, ": object id 2147483648 is beyond the largest id 2147483647", program);
    }
    expectNothingWritten(damaged);
    // Back to the sound file for the next case.
    std::ofstream(facilities, std::ios::binary) << facilityBytes;
  }
}

// A report that cannot reach standard output fails the run; the result file is still complete.
TEST_F(RefusedInputs, AReportLostOnAFullStandardOutputFailsTheRun) {
  std::string command = "exec";
  for (const std::string& a : std::vector<std::string>{RKNN_QUERY_BIN}) command += " '" + a + "'";
  for (const std::string& a : queryArgs(kData, 5, 3, 9)) command += " " + a;
  const ProgramResult full = runProgram("/bin/sh", {"-c", command + " > /dev/full"}, ws.runDir());
  EXPECT_EQ(full.exitStatus, 1) << full.err;
  expectOneLine(full, "standard output: cannot write the report", "full");
  const std::vector<std::string> results = listFiles(ws.resultsDir());
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(isCompleteReport(readFile(ws.resultsDir() + "/" + results[0])));
  const ProgramResult null = runProgram("/bin/sh", {"-c", command + " > /dev/null"}, ws.runDir());
  EXPECT_EQ(null.exitStatus, 0) << null.err;
}

}  // namespace
}  // namespace rknn::testing

#endif
