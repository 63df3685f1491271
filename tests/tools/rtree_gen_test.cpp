// The tree builder: raw point parsing with its error messages (in process), and the rtree_gen
// program end to end: output, file naming, progress marks, and what a failed run leaves behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/errors.h"
#include "index/node.h"
#include "index/rtree.h"
#include "tests/support/program_runner.h"
#include "tools/lib/raw_points.h"
#include "tools/lib/tree_builder.h"

namespace {

using rknn::testing::ProgramResult;
using rknn::testing::Workspace;
using rknn::tools::RawPoint;
using rknn::tools::RawPointReader;

// Collects points until next() returns false at the end of the input. An InputError passes through
// to the caller, and the points read before it are lost. "pts" is the input name that the expected
// messages begin with.
std::vector<RawPoint> readAll(const std::string& text) {
  std::istringstream in(text);
  RawPointReader reader(in, "pts");
  std::vector<RawPoint> points;
  RawPoint p{};
  while (reader.next(p)) {
    points.push_back(p);
  }
  return points;
}

TEST(RawPointReader, ReadsTriplesAcrossAnyWhiteSpace) {
  const std::vector<RawPoint> points = readAll("17 0.25 0.75\n  3\t0.5\n0.125\r\n9 1e-3 +0.5");
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[0].id, 17);
  EXPECT_EQ(points[0].y, 0.75);
  EXPECT_EQ(points[1].id, 3);
  EXPECT_EQ(points[1].y, 0.125);
  EXPECT_EQ(points[2].line, 4);  // the last line has no line break and still counts
  EXPECT_EQ(points[2].x, 0.001);
  EXPECT_EQ(points[2].y, 0.5);
  // Input without any token is an empty point set and not an error.
  EXPECT_TRUE(readAll("").empty());
  EXPECT_TRUE(readAll(" \n\n ").empty());
}

// The reader takes the input in pieces of 32 KB: a token, a line break or a number's digits cut
// by a piece boundary must read as if nothing were cut, and the line numbers must go on.
TEST(RawPointReader, ReadsTokensCutByThePiecesOfTheInput) {
  const std::size_t piece = std::size_t{1} << 15;
  // The identifier 123456 starts at offset `before`, so the boundary falls after its first digit
  // (piece - 1), its second (piece - 2) or its fifth (piece - 5). With `piece` it falls just
  // before the identifier, and with piece + 1 one blank is already in the second piece.
  for (std::size_t before : {piece - 1, piece - 2, piece - 5, piece, piece + 1}) {
    SCOPED_TRACE(before);
    // `before` characters of white space (with line breaks), then two triples and a bad one.
    std::string text;
    long lines = 1;
    while (text.size() < before) {
      const bool lineBreak = text.size() % 97 == 0;
      text.push_back(lineBreak ? '\n' : ' ');
      lines += lineBreak ? 1 : 0;
    }
    // The first x needs all its 17 significant digits: one lost digit would give a different
    // double and fail the exact comparison.
    text += "123456 0.30000000000000004 0.5\n-7 +0.25 1e-2\n8 0.5 0.5q";
    std::istringstream in(text);
    RawPointReader reader(in, "pts");
    RawPoint p{};
    ASSERT_TRUE(reader.next(p));
    EXPECT_EQ(p.id, 123456);
    EXPECT_EQ(p.line, lines);
    EXPECT_EQ(p.x, 0.30000000000000004);
    EXPECT_EQ(p.y, 0.5);
    ASSERT_TRUE(reader.next(p));
    EXPECT_EQ(p.id, -7);
    EXPECT_EQ(p.line, lines + 1);
    EXPECT_EQ(p.x, 0.25);
    EXPECT_EQ(p.y, 0.01);
    // The bad triple stands two lines below the first, so its message also shows that the line
    // count went on correctly after the boundary. If next() returns normally, ADD_FAILURE reports
    // it, since otherwise the test would pass without having checked anything.
    try {
      reader.next(p);
      ADD_FAILURE() << "accepted";
    } catch (const rknn::InputError& e) {
      EXPECT_EQ(std::string(e.what()),
                "pts: line " + std::to_string(lines + 2) + ": the y coordinate '0.5q' is not a number");
    }
  }
}

TEST(RawPointReader, RejectsMalformedInputWithTheLine) {
  struct Case {
    const char* text;
    const char* message;
  };
  for (Case c : {
           Case{"1 0.5 abc\n", "pts: line 1: the y coordinate 'abc' is not a number"},
           Case{"1 0.5 0.5\n2 0.1", "pts: line 2: the point with identifier 2 is cut short: y is missing"},
           Case{"1 0.5 0.5\n\n3\n", "pts: line 3: the point with identifier 3 is cut short: x and y are missing"},
           Case{"1 0.5 0.5\nx 0.1 0.2\n", "pts: line 2: the identifier 'x' is not an integer"},
           Case{"1.5 0.1 0.2\n", "pts: line 1: the identifier '1.5' is not an integer"},
           Case{"1 0.1x 0.2\n", "pts: line 1: the x coordinate '0.1x' is not a number"},
           Case{"1 nan 0.2\n", "pts: line 1: the x coordinate 'nan' is not finite"},
           Case{"1 0.2\n1e999 0.3\n", "pts: line 2: the y coordinate '1e999' is not finite"},
           Case{"4294967301 0 0\n", "pts: line 1: the identifier '4294967301' does not fit in 32 bits"},
           Case{"-2147483648 0 0\n", "pts: line 1: the identifier '-2147483648' does not fit in 32 bits"},
           Case{"99999999999999999999 0 0\n", "pts: line 1: the identifier '99999999999999999999' does not fit in 32 bits"},
           Case{"12a 0 0\n", "pts: line 1: the identifier '12a' is not an integer"},
       }) {
    SCOPED_TRACE(c.text);
    try {
      readAll(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const rknn::InputError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(TreeBuilder, NamesTheTreeAfterNodeSizeAndInput) {
  // The name is relative, so the tree lands below the folder the program is started in. Node size
  // 0 is a valid choice and shows up as "0K".
  EXPECT_EQ(rknn::tools::treeFileName(4, "100000_2d_uniform"), "./RTrees/4K_100000_2d_uniform");
  EXPECT_EQ(rknn::tools::treeFileName(0, "x"), "./RTrees/0K_x");
}

#ifdef RTREE_GEN_BIN

// The stream is a temporary that is closed at the end of the statement, so the content is complete
// on disk before a program reads it. Binary mode keeps the line ends as given. The Raw_files
// folder must already exist.
void writeRaw(const Workspace& w, const std::string& name, const std::string& content) {
  std::ofstream(w.root() + "/Raw_files/" + name, std::ios::binary) << content;
}

std::string idsOneTo(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) {
    text += std::to_string(i) + " " + std::to_string((i % 1000) / 1000.0) + " " +
            std::to_string((i / 1000) / 30.0) + "\n";
  }
  return text;
}

TEST(RtreeGen, PrintsTheNameAndOneMarkPerTenThousandIds) {
  Workspace w;
  writeRaw(w, "pts", idsOneTo(25000));
  const ProgramResult r = w.buildTree(RTREE_GEN_BIN, "pts", 1);
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  // The marks come at 10000 and 20000; the remaining 5000 identifiers add none.
  EXPECT_EQ(r.out, "./RTrees/1K_pts\n**\n");
  CRTree tree(w.root() + "/RTrees/1K_pts");
  tree.loadTree();
  // The root's totals cover the whole tree, so a lost or doubled point shows here. The value sum
  // equals the count, which fits a weight of 1 for each point.
  EXPECT_EQ(tree.getRoot()->m_aggCount, 25000);
  EXPECT_EQ(tree.getRoot()->m_aggValue, 25000.0);
}

TEST(RtreeGen, BuildsTheFilesTheQueryProgramLooksFor) {
  struct Case {
    const char* name;
    const char* content;
    int nodeSize;
    const char* treeFile;
    long blockLength;
    long objects;
  };
  // The block length is the node size times 1024, except for size 0, which gives 148 bytes. The
  // other cases cover an empty input, a last line without a line break, and points on the border
  // of the data space.
  for (Case c : {
           Case{"100000_2d_uniform", "1 0.5 0.5\n", 4, "4K_100000_2d_uniform", 4096, 1},
           Case{"empty", "", 1, "1K_empty", 1024, 0},
           Case{"nolf", "1 0.1 0.1\n2 0.2 0.2", 1, "1K_nolf", 1024, 2},
           Case{"tiny", "5 0.25 0.5\n6 0.5 0.25\n7 0.75 0.75\n", 0, "0K_tiny", 148, 3},
           // The sides and corners belong to the data space; -0 is 0.
           Case{"corners", "1 0 0\n2 1 1\n3 -0 1\n4 1 0.0\n5 0.5 0\n", 1, "1K_corners", 1024, 5},
       }) {
    SCOPED_TRACE(c.name);
    // A new workspace for each case, so the file found below cannot come from an earlier one.
    Workspace w;
    writeRaw(w, c.name, c.content);
    const ProgramResult r = w.buildTree(RTREE_GEN_BIN, c.name, c.nodeSize);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const std::string path = w.root() + "/RTrees/" + c.treeFile;
    ASSERT_TRUE(std::filesystem::exists(path));
    CRTree tree(path);
    tree.loadTree();
    EXPECT_EQ(tree.getBlockLength(), c.blockLength);
    EXPECT_EQ(tree.getRoot()->m_aggCount, c.objects);
    // An empty input still gives a loadable tree, of two blocks of 1024 bytes.
    if (c.objects == 0) {
      EXPECT_EQ(std::filesystem::file_size(path), 2u * 1024u);  // header and empty root leaf
    }
  }
}

// --pack before or after the two parameters writes a packed tree of every point, which loads and
// validates like an inserted one; with only one other parameter "--pack" is the input's name.
TEST(RtreeGen, PackWritesAValidTreeOfEveryPoint) {
  std::string points;
  for (int i = 1; i <= 3000; ++i) {
    points += std::to_string(i) + " " + std::to_string((i * 37 % 1000) / 1000.0) + " " +
              std::to_string((i * 91 % 997) / 997.0) + "\n";
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--pack", "pts", "1"}, {"pts", "1", "--pack"}}) {
    Workspace w;
    writeRaw(w, "pts", points);
    const ProgramResult r = rknn::testing::runProgram(RTREE_GEN_BIN, args, w.root());
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, "./RTrees/1K_pts\n\n");
    CRTree tree(w.root() + "/RTrees/1K_pts");
    tree.loadTree();
    EXPECT_EQ(tree.validate(), "");
    EXPECT_EQ(tree.getRoot()->m_aggCount, 3000);
    // Packed full: 3000 points in leaves of 22 need 137, and a slice's last leaf may be short.
    EXPECT_LT(tree.getNumBlocks(), 1 + 137 + 12 + 10);
  }
  Workspace w;
  const ProgramResult r = rknn::testing::runProgram(RTREE_GEN_BIN, {"--pack", "1"}, w.root());
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, " Unable to open object file ./Raw_files/--pack\n");
}

// --pack, --help and --version are the options; every other argument is one of the two
// parameters, as it always was: a name that starts with '-' is a name, and an unknown option
// makes one parameter too many.
TEST(RtreeGen, AnyArgumentButItsOptionsIsAParameter) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // the start of standard error
    std::string out;  // the start of standard output
  } cases[] = {
      {{"-x", "1"}, 1, " Unable to open object file ./Raw_files/-x\n", "./RTrees/1K_-x\n"},
      {{"--bogus", "pts", "1"}, 2, "rtree data generator\nUsage: ", ""},
      {{"--help"}, 0, "", "rtree data generator\nUsage: "},
      {{"-h", "pts"}, 0, "", "rtree data generator\nUsage: "},
      {{"--version"}, 0, "", "rtree_gen (rknn workbench) "},
  };
  for (const Case& c : cases) {
    Workspace w;
    const ProgramResult r = rknn::testing::runProgram(RTREE_GEN_BIN, c.args, w.root());
    SCOPED_TRACE(c.args.front());
    EXPECT_EQ(r.exitStatus, c.status) << r.err;
    EXPECT_EQ(r.err.compare(0, c.err.size(), c.err), 0) << r.err;
    EXPECT_EQ(r.out.compare(0, c.out.size(), c.out), 0) << r.out;
    EXPECT_FALSE(std::filesystem::exists(w.root() + "/RTrees/1K_pts"));
  }
}

TEST(RtreeGen, CreatesTheTreeFolderAndTakesLongNames) {
  Workspace w;
  // This call deletes only an empty folder, which holds here because nothing has been built yet.
  // The program then has to create the folder itself.
  std::filesystem::remove(w.root() + "/RTrees");
  // 252 characters: with "1K_" the tree's name uses the whole 255-character limit.
  const std::string name(252, 'n');
  writeRaw(w, name, "1 0.5 0.5\n");
  // A name at the limit leaves no room for a suffix, so a working file named after the tree with
  // something added could not be created.
  const ProgramResult r = w.buildTree(RTREE_GEN_BIN, name, 1);
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(w.root() + "/RTrees/1K_" + name));
}

TEST(RtreeGen, WrongArgumentCountPrintsUsageAndExitsTwo) {
  Workspace w;
  const ProgramResult r = rknn::testing::runProgram(RTREE_GEN_BIN, {"only-one"}, w.root());
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_EQ(r.out, "");
  const std::string folder = std::filesystem::absolute(w.root() + "/Raw_files").string();
  EXPECT_EQ(r.err,
            "rtree data generator\nUsage: " + std::string(RTREE_GEN_BIN) +
                "\n1.  Input File name: (The file must be in " + folder +
                " folder) \n2.  Node size (in K)\n--pack: a packed tree (sort-tile-recursive) "
                "instead of one point inserted at a time\n\n");
}

// Every failed run exits non-zero with one line naming the problem and leaves no file in the
// tree folder; a tree already there under the final name stays as it was.
TEST(RtreeGen, FailedRunsLeaveNoTreeBehind) {
  struct Case {
    const char* content;  // nullptr: no input file at all
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {nullptr, {"pts", "1"}, 1, " Unable to open object file ./Raw_files/pts\n"},
      {nullptr, {"", "1"}, 1, " Unable to open object file ./Raw_files/\n"},
      {"1 0.5 0.5\n2 0.5 zz\n", {"pts", "1"}, 1,
       "./Raw_files/pts: line 2: the y coordinate 'zz' is not a number\n"},
      {"1 0.5 0.5\n2 0.5", {"pts", "1"}, 1,
       "./Raw_files/pts: line 2: the point with identifier 2 is cut short: y is missing\n"},
      {"1 0.5 0.5\n0 0.5 0.5\n", {"pts", "1"}, 1,
       "./Raw_files/pts: line 2: object identifier 0 violates objID>0\n"},
      {"-3 0.5 0.5\n", {"pts", "1"}, 1,
       "./Raw_files/pts: line 1: object identifier -3 violates objID>0\n"},
      {"1 0.5 0.5\n", {"pts", "-1"}, 2, "node size '-1' is out of range (0 to 2097151 K)\n"},
      // The data space is the unit square: the value is named on the line that holds it.
      {"1 0 1\n2 1.5 0.5\n", {"pts", "1"}, 1,
       "./Raw_files/pts: line 2: the x coordinate 1.5 lies outside the unit square [0, 1] "
       "(rknn_datagen import scales real data into the unit square)\n"},
      {"1 0.5 0.5\n2 0.25\n-1e-300\n", {"pts", "1"}, 1,
       "./Raw_files/pts: line 3: the y coordinate -1e-300 lies outside the unit square [0, 1] "
       "(rknn_datagen import scales real data into the unit square)\n"},
      // A subnormal coordinate is refused; zero and -0 are not.
      {"1 0 -0\n2 5e-324 0.5\n", {"pts", "1"}, 1,
       "./Raw_files/pts: line 2: the x coordinate 5e-324 is subnormal (below 2^-1022 but not 0); "
       "use 0 or a larger value\n"},
      {"1 0.5 1.0000000000000002\n", {"pts", "1"}, 1,
       "./Raw_files/pts: line 1: the y coordinate 1.0000000000000002 lies outside the unit "
       "square [0, 1] (rknn_datagen import scales real data into the unit square)\n"},
      {"4 0.5 0.5\n7 0.1 0.1\n\n4 0.5 0.5\n", {"pts", "1"}, 1,
       "./Raw_files/pts: line 4: identifier 4 repeats the identifier of line 1 (identifiers "
       "must be unique)\n"},
      // Identifiers too sparse for a bitmap, from the start and after a dense beginning.
      {"2000000000 0.5 0.5\n5 0.1 0.1\n7 0.2 0.2\n2000000000 0.3 0.3\n", {"pts", "1"}, 1,
       "./Raw_files/pts: line 4: identifier 2000000000 repeats the identifier of line 1 "
       "(identifiers must be unique)\n"},
      {"3 0.5 0.5\n1500000000 0.1 0.1\n3 0.2 0.2\n", {"pts", "1"}, 1,
       "./Raw_files/pts: line 3: identifier 3 repeats the identifier of line 1 (identifiers "
       "must be unique)\n"},
  };
  // --pack reads and checks its input as insertion does, so it fails alike.
  std::vector<Case> all = cases;
  for (const Case& c : cases) {
    if (c.status != 1) continue;
    Case packed = c;
    packed.args.insert(packed.args.begin(), "--pack");
    all.push_back(packed);
  }
  for (const Case& c : all) {
    SCOPED_TRACE(c.err + (c.args.size() == 3 ? " (--pack)" : ""));
    Workspace w;
    if (c.content != nullptr) {
      writeRaw(w, "pts", c.content);
    }
    const std::string previous = w.root() + "/RTrees/1K_pts";
    std::ofstream(previous) << "an older tree";
    const ProgramResult r = rknn::testing::runProgram(RTREE_GEN_BIN, c.args, w.root());
    EXPECT_EQ(r.exitStatus, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(rknn::testing::listFiles(w.root() + "/RTrees"), std::vector<std::string>{"1K_pts"});
    EXPECT_EQ(rknn::testing::readFile(previous), "an older tree");
  }
}

#endif  // RTREE_GEN_BIN

}  // namespace
