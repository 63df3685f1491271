// The data generator: reproducible distributions inside the unit square, exact coordinates in
// the files, the CSV import with its scaling and errors, and the program's command line.
#include "tools/lib/datagen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "tests/support/program_runner.h"
#include "tools/lib/csv_import.h"

namespace {

using rknn::tools::CsvOptions;
using rknn::tools::GenOptions;
using rknn::tools::GenPoint;

// Checks point generation and CSV import first as library calls, then through the real program in
// a fresh Workspace. The seed tests join generation and formatting into one string, so they
// compare the complete file text byte by byte. The import tests read from memory under the fixed
// name data.csv, which the expected error messages repeat. The program tests are compiled only
// when the paths of both executables are defined, and they check exit status, output streams and
// the files left behind.
std::string generated(const std::string& distribution, long n, std::uint64_t seed) {
  GenOptions options;
  options.seed = seed;
  return rknn::tools::formatRawPoints(rknn::tools::generatePoints(distribution, n, options));
}

TEST(Datagen, SameSeedSameBytesOtherSeedOtherBytes) {
  for (const std::string& d : rknn::tools::distributionNames()) {
    SCOPED_TRACE(d);
    EXPECT_EQ(generated(d, 500, 42), generated(d, 500, 42));
    EXPECT_NE(generated(d, 500, 42), generated(d, 500, 43));
  }
}

TEST(Datagen, UniformOutputIsPinnedForOneSeed) {
  // Pinned: the generator is integer arithmetic, so these lines are the same on every platform.
  EXPECT_EQ(generated("uniform", 3, 7),
            "1 0.7005764821796896 0.27875122947378428\n"
            "2 0.83962746187641979 0.98109772501493508\n"
            "3 0.99086027883306826 0.87277393874513198\n");
}

TEST(Datagen, EveryDistributionStaysInTheUnitSquareAndReadsBackExactly) {
  for (const std::string& d : rknn::tools::distributionNames()) {
    SCOPED_TRACE(d);
    const std::vector<GenPoint> points = rknn::tools::generatePoints(d, 3000, GenOptions{});
    ASSERT_EQ(points.size(), 3000u);
    std::istringstream in(rknn::tools::formatRawPoints(points));
    for (std::size_t i = 0; i < points.size(); ++i) {
      long id = 0;
      std::string x, y;
      in >> id >> x >> y;
      // Ids follow the order of the points and start at 1, so the point at index 0 must be written
      // with id 1.
      ASSERT_EQ(id, static_cast<long>(i + 1));
      // The comparison has no tolerance: the printed decimals must parse back to the very same
      // double. Reading the fields as text first leaves the number parsing to strtod.
      EXPECT_EQ(std::strtod(x.c_str(), nullptr), points[i].x);
      EXPECT_EQ(std::strtod(y.c_str(), nullptr), points[i].y);
      EXPECT_TRUE(points[i].x >= 0 && points[i].x <= 1 && points[i].y >= 0 && points[i].y <= 1);
    }
  }
}

TEST(Datagen, DistributionsHaveTheirShape) {
  // Share of points in the central square [0.25, 0.75]^2 and in the corner [0, 0.25]^2.
  auto shares = [](const std::string& d) {
    const std::vector<GenPoint> points = rknn::tools::generatePoints(d, 20000, GenOptions{});
    double centre = 0, corner = 0;
    for (const GenPoint& p : points) {
      centre += (p.x >= 0.25 && p.x <= 0.75 && p.y >= 0.25 && p.y <= 0.75) ? 1 : 0;
      corner += (p.x < 0.25 && p.y < 0.25) ? 1 : 0;
    }
    return std::pair<double, double>(centre / 20000, corner / 20000);
  };
  // The central square has area 0.5 * 0.5 = 0.25, the share expected of uniform points. With 20000
  // independent points the standard deviation is about 0.003, so a tolerance of 0.02 leaves ample
  // room.
  EXPECT_NEAR(shares("uniform").first, 0.25, 0.02);
  EXPECT_GT(shares("gaussian").first, 0.7);  // about 0.9 with sigma 0.15
  // Uniform points would put only 0.25 * 0.25 = 0.0625 of the total in this corner, so 0.4 demands
  // more than six times that share.
  EXPECT_GT(shares("zipf").second, 0.4);     // the mass piles up towards the origin
}

TEST(Datagen, RejectsUnknownDistributionsAndBadParameters) {
  EXPECT_THROW(rknn::tools::generatePoints("normal", 10, GenOptions{}), rknn::UsageError);
  EXPECT_THROW(rknn::tools::generatePoints("uniform", -1, GenOptions{}), rknn::UsageError);
  // A spread far wider than the square would redraw (almost) forever: refused, not a hang.
  struct Case {
    const char* distribution;
    double sigma;
    double clusterSigma;
  };
  // Each case spoils only the spread that its own distribution is named for, with a zero or a huge
  // value, and keeps the other moderate. Even a request for a single point must be refused.
  for (Case c : {Case{"gaussian", 0, 0.05}, Case{"gaussian", 1e6, 0.05},
                 Case{"clustered", 0.15, 0}, Case{"clustered", 0.15, 1e5}}) {
    SCOPED_TRACE(std::string(c.distribution) + " " + std::to_string(c.sigma) + " " +
                 std::to_string(c.clusterSigma));
    GenOptions bad;
    bad.sigma = c.sigma;
    bad.clusterSigma = c.clusterSigma;
    EXPECT_THROW(rknn::tools::generatePoints(c.distribution, 1, bad), rknn::UsageError);
  }
  // A spread as wide as the square itself is still accepted, and the full number of points must
  // come back.
  GenOptions widest;
  widest.sigma = 1.0;
  widest.clusterSigma = 1.0;
  EXPECT_EQ(rknn::tools::generatePoints("gaussian", 100, widest).size(), 100u);
  EXPECT_EQ(rknn::tools::generatePoints("clustered", 100, widest).size(), 100u);
}

// Takes the options by value, so a test can use its own set again after the call.
rknn::tools::CsvImport importText(const std::string& text, CsvOptions options) {
  std::istringstream in(text);
  return rknn::tools::importCsv(in, "data.csv", options);
}

TEST(CsvImport, ScalesIntoTheUnitSquareKeepingTheAspectRatio) {
  CsvOptions byName;
  byName.xColumn = "lon";
  byName.yColumn = "lat";
  // x spans 10, y spans 5: y ends at 0.5. Quoted fields may hold the delimiter.
  const auto r = importText("name,lat,lon\r\n\"Bay, north\",50,-10\n\"x\"\"y\",55,0\n\n", byName);
  // The header and the blank last line yield no points. The text also mixes CRLF and LF line ends,
  // and the doubled quote inside the second name must not end that field early.
  ASSERT_EQ(r.points.size(), 2u);
  EXPECT_EQ(r.points[0].x, 0.0);
  EXPECT_EQ(r.points[0].y, 0.0);
  EXPECT_EQ(r.points[1].x, 1.0);
  EXPECT_EQ(r.points[1].y, 0.5);

  // Column numbers count from 1, and no header is expected with them, so the first line is already
  // data.
  CsvOptions byNumber;
  byNumber.xColumn = "2";
  byNumber.yColumn = "1";
  byNumber.delimiter = ';';
  const auto n = importText("2;0\n0; 4 \n", byNumber);
  ASSERT_EQ(n.points.size(), 2u);
  EXPECT_EQ(n.points[0].x, 0.0);
  // Column 2 is x, so the rows are (0, 2) and (4, 0). The larger span is 4, which takes y = 2 to 2
  // / 4 = 0.5 and x = 4 to 1. The blanks around the 4 must not matter.
  EXPECT_EQ(n.points[0].y, 0.5);
  EXPECT_EQ(n.points[1].x, 1.0);
  EXPECT_EQ(n.points[1].y, 0.0);
}

TEST(CsvImport, ReportsBadRowsWithTheirLineOrSkipsThem) {
  struct Case {
    const char* text;
    const char* x;
    const char* y;
    std::string message;
  };
  // Lines and columns in the messages count from 1. An empty field is reported as not a number,
  // while inf is recognised as a number and refused for not being finite. Input made of blank
  // lines is an error too, not an empty result.
  for (const Case& c : std::vector<Case>{
           {"1,2\n3,abc\n", "1", "2", "data.csv: line 2: column 2 'abc' is not a number"},
           {"1,2\n3\n", "1", "2", "data.csv: line 2: column 2 is missing (the row has 1)"},
           {"1,2\n,4\n", "1", "2", "data.csv: line 2: column 1 '' is not a number"},
           {"1,inf\n", "1", "2", "data.csv: line 1: column 2 'inf' is not finite"},
           {"a,b\n1,2\n", "a", "c", "data.csv: line 1: the header has no column 'c'"},
           {"\n\n", "1", "2", "data.csv: no point to import"},
       }) {
    SCOPED_TRACE(c.text);
    CsvOptions options;
    options.xColumn = c.x;
    options.yColumn = c.y;
    try {
      importText(c.text, options);
      // Reached only when the import did not throw. It records the failure without leaving the
      // loop, so the remaining cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const rknn::InputError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  CsvOptions skip;
  skip.xColumn = "1";
  skip.yColumn = "2";
  skip.skipBad = true;
  const auto r = importText("0,0\nbad,1\n2\n1,1\n", skip);
  // The row "bad,1" has no number in column 1 and the row "2" has no column 2, so both are skipped
  // and the first and last rows remain.
  EXPECT_EQ(r.points.size(), 2u);
  EXPECT_EQ(r.skippedRows, 2);
}

#if defined(RKNN_DATAGEN_BIN) && defined(RTREE_GEN_BIN)

TEST(DatagenProgram, WritesRawFilesThatRtreeGenBuildsUnderTheQueryNames) {
  rknn::testing::Workspace w;
  // The folder is still empty here, so this removes it, and the generator has to create it again
  // for the run to succeed.
  std::filesystem::remove(w.root() + "/Raw_files");
  auto r = rknn::testing::runProgram(RKNN_DATAGEN_BIN, {"generate", "500", "clustered", "--seed", "3"},
                                     w.root());
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, "./Raw_files/500_2d_clustered\n");
  const std::string first = rknn::testing::readFile(w.root() + "/Raw_files/500_2d_clustered");
  r = rknn::testing::runProgram(RKNN_DATAGEN_BIN, {"generate", "500", "clustered", "--seed", "3"},
                                w.root());
  // The second run writes to the same name, so equal content shows that the file was replaced with
  // the same bytes and not appended to.
  EXPECT_EQ(rknn::testing::readFile(w.root() + "/Raw_files/500_2d_clustered"), first);
  r = w.buildTree(RTREE_GEN_BIN, "500_2d_clustered", 1);
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  // The tree's file name is the raw file's name with the node size in front: size 1 gives the
  // prefix 1K_.
  EXPECT_TRUE(std::filesystem::exists(w.root() + "/RTrees/1K_500_2d_clustered"));
}

TEST(DatagenProgram, ImportsACsvFile) {
  rknn::testing::Workspace w;
  std::ofstream(w.root() + "/cities.csv") << "name,lon,lat\na,10,20\nb,12,21\nbad,x,1\n";
  auto r = rknn::testing::runProgram(
      RKNN_DATAGEN_BIN,
      {"import", "cities.csv", "city", "lon", "lat", "--skip-bad", "--keep-order"}, w.root());
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, "./Raw_files/2_2d_city\n");
  EXPECT_EQ(r.err,
            "cities.csv: skipped 1 rows that do not parse\n"
            "transform: x' = (x - 10) / 2, y' = (y - 20) / 2 (written to "
            "./Raw_files/2_2d_city.frame)\n");
  EXPECT_EQ(rknn::testing::readFile(w.root() + "/Raw_files/2_2d_city"), "1 0 0\n2 1 0.5\n");
  EXPECT_EQ(rknn::testing::readFile(w.root() + "/Raw_files/2_2d_city.frame"),
            "# rknn_datagen frame: x' = (x - x0) / span, y' = (y - y0) / span\n"
            "x0 10\ny0 20\nspan 2\n");
}

std::vector<std::pair<double, double>> rawPoints(const std::string& path) {
  std::istringstream in(rknn::testing::readFile(path));
  std::vector<std::pair<double, double>> points;
  long id = 0;
  double x = 0, y = 0;
  while (in >> id >> x >> y) {
    EXPECT_EQ(id, static_cast<long>(points.size()) + 1) << path;
    points.push_back({x, y});
  }
  return points;
}

// Facilities and users of one region go through one transform: each file's points land where
// the formula puts them in the frame of both, to the last bit, so that a place in both files is
// the very same point and the users' file mapped alone through the written frame agrees too.
TEST(DatagenProgram, ImportsFacilitiesAndUsersThroughOneTransform) {
  rknn::testing::Workspace w;
  // Longitude and latitude with many digits; the users' box lies inside the facilities' on one
  // side and beyond it on the other, so that their own box would shift them.
  std::ofstream(w.root() + "/f.csv") << "lon,lat\n-73.98765432101,40.7512345678\n"
                                        "-74.0031,40.70999\n-73.9,40.8333333333\n";
  std::ofstream(w.root() + "/u2.csv") << "lon,lat\n-73.95,40.72\n-73.8512,40.7\n";
  auto r = rknn::testing::runProgram(
      RKNN_DATAGEN_BIN,
      {"import", "f.csv", "nyc", "lon", "lat", "--users", "u2.csv", "--keep-order"}, w.root());
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, "./Raw_files/3_2d_nyc\n./Raw_files/2_2d_nyc-users\n");
  const double x0 = -74.0031, y0 = 40.7, span = std::max(-73.8512 - x0, 40.8333333333 - y0);
  const auto expect = [&](const std::vector<std::pair<double, double>>& source,
                          const std::string& file) {
    const auto got = rawPoints(w.root() + "/Raw_files/" + file);
    ASSERT_EQ(got.size(), source.size()) << file;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].first, std::min((source[i].first - x0) / span, 1.0)) << file << " " << i;
      EXPECT_EQ(got[i].second, std::min((source[i].second - y0) / span, 1.0)) << file << " " << i;
    }
  };
  expect({{-73.98765432101, 40.7512345678}, {-74.0031, 40.70999}, {-73.9, 40.8333333333}},
         "3_2d_nyc");
  expect({{-73.95, 40.72}, {-73.8512, 40.7}}, "2_2d_nyc-users");
  EXPECT_NE(r.err.find("transform: x' = (x - -74.003100000000003) / "), std::string::npos) << r.err;

  // The users alone, through the frame the joint import wrote: the same doubles.
  r = rknn::testing::runProgram(RKNN_DATAGEN_BIN,
                                {"import", "u2.csv", "again", "lon", "lat", "--frame",
                                 "Raw_files/3_2d_nyc.frame", "--keep-order"},
                                w.root());
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(rknn::testing::readFile(w.root() + "/Raw_files/2_2d_again"),
            rknn::testing::readFile(w.root() + "/Raw_files/2_2d_nyc-users"));
}

// Ids follow a seeded random order: the first ids of a file sorted by x are spread over the
// whole range, the same seed gives the same file, and the points are those of the file's order.
TEST(DatagenProgram, ImportedIdsAreASeededSample) {
  rknn::testing::Workspace w;
  {
    std::ofstream csv(w.root() + "/sorted.csv");
    for (int i = 0; i < 1000; ++i) csv << i << "," << (i * 7919) % 1000 << "\n";
  }
  const auto import = [&](const std::string& name, std::vector<std::string> extra) {
    std::vector<std::string> args = {"import", "sorted.csv", name, "1", "2"};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto r = rknn::testing::runProgram(RKNN_DATAGEN_BIN, args, w.root());
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    return rawPoints(w.root() + "/Raw_files/1000_2d_" + name);
  };
  const auto ordered = import("ordered", {"--keep-order"});
  const auto shuffled = import("shuffled", {});
  EXPECT_EQ(import("again", {"--seed", "1"}), shuffled);
  EXPECT_NE(import("other", {"--seed", "2"}), shuffled);
  auto sorted = shuffled;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, ordered);
  // In file order the first 100 have x below 0.1; a sample's first 100 reach across.
  double meanX = 0;
  for (int i = 0; i < 100; ++i) meanX += shuffled[static_cast<std::size_t>(i)].first / 100;
  EXPECT_GT(meanX, 0.35);
  EXPECT_LT(meanX, 0.65);
}

TEST(DatagenProgram, ClipsToABoxAndRefusesWhatItCannotImport) {
  rknn::testing::Workspace w;
  std::ofstream(w.root() + "/p.csv") << "0,0\n5,5\n10,2\n20,20\n";
  std::ofstream(w.root() + "/far.csv") << "100,100\n";
  std::ofstream(w.root() + "/frame") << "x0 0\ny0 0\nspan 10\n";
  std::ofstream(w.root() + "/bad-frame") << "x0 0\nspan 0\n";
  auto r = rknn::testing::runProgram(
      RKNN_DATAGEN_BIN, {"import", "p.csv", "box", "1", "2", "--clip", "1,1,10,10", "--keep-order"},
      w.root());
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.err.rfind("p.csv: clipped 2 points outside the box\n", 0), 0u) << r.err;
  EXPECT_EQ(rknn::testing::readFile(w.root() + "/Raw_files/2_2d_box"),
            "1 0 0.59999999999999998\n2 1 0\n");

  const std::string program = std::string(RKNN_DATAGEN_BIN) + ": ";
  struct Case {
    std::vector<std::string> extra;
    int status;
    std::string errStart;
  };
  for (const Case& c : std::vector<Case>{
           {{"--clip", "1,1,10"}, 2, program + "--clip '1,1,10' needs XMIN,YMIN,XMAX,YMAX"},
           {{"--clip", "1,1,0,10"}, 2, program + "--clip '1,1,0,10': a minimum above its maximum"},
           {{"--clip", "1,x,2,3"}, 2, program + "--clip '1,x,2,3': 'x' is not a number"},
           {{"--clip", "50,50,60,60"},
            1,
            "p.csv: clipped 4 points outside the box\np.csv: no point"},
           {{"--frame", "absent"}, 1, "absent: cannot open the file"},
           {{"--frame", "bad-frame"}, 1, "bad-frame: line 2: not a frame line"},
           {{"--frame", "frame"}, 1, "p.csv: the point (20, 20) lies outside the frame's square"},
           {{"--users", "far.csv", "--users-name", "p"}, 2, program + "--users-name must differ"},
           {{"--users-name", "u"}, 2, program + "--users-name and --users-columns belong to"},
           {{"--users", "far.csv", "--users-columns", "1"},
            2,
            program + "--users-columns '1' needs"},
           {{"--seed", "3", "--keep-order"}, 2, program + "--seed orders the ids at random"},
       }) {
    SCOPED_TRACE(c.errStart);
    std::vector<std::string> args = {"import", "p.csv", "p", "1", "2"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    r = rknn::testing::runProgram(RKNN_DATAGEN_BIN, args, w.root());
    EXPECT_EQ(r.exitStatus, c.status);
    EXPECT_EQ(r.err.substr(0, c.errStart.size()), c.errStart);
    EXPECT_FALSE(std::filesystem::exists(w.root() + "/Raw_files/4_2d_p"));
  }
}

// The options are CLI11's: "--name=value" is the same as "--name value", and options may stand
// before, between or after the positional arguments.
TEST(DatagenProgram, OptionsInEitherFormAndAnyPlace) {
  std::string first;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"generate", "50", "clustered", "--seed", "7", "--clusters", "3"},
           {"generate", "--seed=7", "50", "--clusters=3", "clustered"}}) {
    rknn::testing::Workspace w;
    const auto r = rknn::testing::runProgram(RKNN_DATAGEN_BIN, args, w.root());
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const std::string text = rknn::testing::readFile(w.root() + "/Raw_files/50_2d_clustered");
    if (first.empty()) first = text;
    EXPECT_EQ(text, first);
  }  // --help after a subcommand is the usage too, on standard output.
  for (const char* mode : {"generate", "import"}) {
    const auto r = rknn::testing::runProgram(RKNN_DATAGEN_BIN, {mode, "--help"}, ".");
    EXPECT_EQ(r.exitStatus, 0) << mode;
    EXPECT_EQ(r.out.rfind("Usage:\n", 0), 0u) << mode;
  }
}

TEST(DatagenProgram, FailuresExitNonZeroAndWriteNothing) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string errStart;
  };
  for (const Case& c : std::vector<Case>{
           {{}, 2, "Usage:\n"},
           {{"generate", "10"},
            2,
            std::string(RKNN_DATAGEN_BIN) + ": generate needs <n> and <distribution>\n"},
           {{"generate", "ten", "uniform"},
            2,
            std::string(RKNN_DATAGEN_BIN) + ": <n> 'ten' is not a non-negative integer\n"},
           {{"generate", "10", "../uniform"},
            2,
            std::string(RKNN_DATAGEN_BIN) +
                ": <distribution> '../uniform' must be a plain name without '/'\n"},
           {{"generate", "10", "uniform", "--bogus"},
            2,
            std::string(RKNN_DATAGEN_BIN) + ": unknown option --bogus\n"},
           {{"generate", "10", "uniform", "--seed"},
            2,
            std::string(RKNN_DATAGEN_BIN) + ": --seed needs a value\n"},
           {{"generate", "10", "uniform", "--out-dir", ""},
            2,
            std::string(RKNN_DATAGEN_BIN) + ": --out-dir needs a folder name\n"},
           {{"import", "absent.csv", "n", "1", "2"}, 1, "absent.csv: cannot open the file\n"},
           {{"import", "bad.csv", "n", "1", "2"},
            1,
            "bad.csv: line 2: column 2 'y' is not a number\n"},
       }) {
    SCOPED_TRACE(c.errStart);
    rknn::testing::Workspace w;
    std::ofstream(w.root() + "/bad.csv") << "1,2\n3,y\n";
    const auto r = rknn::testing::runProgram(RKNN_DATAGEN_BIN, c.args, w.root());
    EXPECT_EQ(r.exitStatus, c.status);
    EXPECT_EQ(r.err.substr(0, c.errStart.size()), c.errStart);
    EXPECT_TRUE(rknn::testing::listFiles(w.root() + "/Raw_files").empty());
  }
}

#endif

}  // namespace
