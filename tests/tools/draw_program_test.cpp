// rknn_draw end to end, on trees built by the real rtree_gen: well-formed SVG (checked by
// python3's XML parser), PNG through rsvg-convert, and every kind of bad input as one line on
// standard error with a non-zero status and no output file left behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/point_sets.h"
#include "tests/support/program_runner.h"

namespace rknn::testing {
namespace {

using Args = std::vector<std::string>;

constexpr const char* kPython = "/usr/bin/python3";

// The eleven parameters: 300 facilities and 200 users, 10 queries, k = 3, algorithm `algo`.
Args parameters(const std::string& algo, const std::string& fDist = "uniform") {
  // The list is positional: the test below names k as parameter 5 and the algorithm as parameter
  // 10. The counts and distribution names must match trees that SetUpTestSuite built, or the
  // program finds no tree to load.
  return {"300", fDist, "1", "10", "3", "200", "uniform", "1", "1", algo, "8"};
}

// Takes `args` by value, so the caller's list stays unchanged and `more` goes behind it. The order
// of the two arguments therefore decides the order on the command line: with({"--zoom", "5"},
// parameters("4")) puts the option in front of the positional arguments.
Args with(Args args, const Args& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// readFile reports existence through its second argument, so this reads the file and drops the
// text.
bool fileExists(const std::string& path) {
  bool exists = false;
  readFile(path, &exists);
  return exists;
}

// All tests share one workspace. Two of them expect the run folder to be empty at their end, so a
// test that produces a picture must put it under the workspace root, through out() or a "../"
// path, and not in the run folder.
class DrawProgram : public ::testing::Test {
 protected:
  // The trees are built once for the suite, because each build starts another program and the
  // tests only read the result. The third tree holds the same 300 points as the first and differs
  // in its name alone.
  static void SetUpTestSuite() {
    space = new Workspace();
    space->writeAndBuild(RTREE_GEN_BIN, 1, "uniform", uniformPoints(300, 31), 300);
    space->writeAndBuild(RTREE_GEN_BIN, 1, "uniform", uniformPoints(200, 32), 200);
    // A distribution name with XML's special characters goes into the legend.
    space->writeAndBuild(RTREE_GEN_BIN, 1, "a&b<c>\"d", uniformPoints(300, 31), 300);
  }
  static void TearDownTestSuite() {
    delete space;
    space = nullptr;
  }
  static ProgramResult draw(const Args& args) { return space->runQuery(RKNN_DRAW_BIN, args); }
  static std::string out(const std::string& name) { return space->root() + "/" + name; }
  // The path travels as a separate argument and not inside the script text, so it needs no Python
  // quoting. A parse error raises an exception, which ends Python with a non-zero status.
  static bool wellFormed(const std::string& path) {
    const ProgramResult r = runProgram(
        kPython, {"-c", "import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])", path},
        space->root());
    return r.exitStatus == 0;
  }
  static Workspace* space;
};

Workspace* DrawProgram::space = nullptr;

// The window follows what the query computed unless --zoom is given: the legend says the zoom.
TEST_F(DrawProgram, FitsTheWindowUnlessZoomIsGiven) {
  const auto zoomOf = [&](const Args& zoom) {
    const std::string path = out("fit.svg");
    const ProgramResult r = draw(with(with(zoom, parameters("9")), {"4", path}));
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    const std::string svg = readFile(path);
    const std::size_t at = svg.find("scale: zoom ");
    EXPECT_NE(at, std::string::npos);
    return std::stod(svg.substr(at + 12));
  };
  EXPECT_GT(zoomOf({}), 1.2);
  EXPECT_EQ(zoomOf({"--zoom", "1"}), 1);
  EXPECT_EQ(zoomOf({"--zoom", "3"}), 3);
}

TEST_F(DrawProgram, WritesWellFormedSvgForEveryFamilyAndZoom) {
  for (const std::string algo : {"1", "2", "3", "4", "5", "10", "16", "20"}) {
    // Eight algorithms times three zoom forms gives 24 drawings: no option, the value as a
    // separate argument, and the value joined by "=".
    for (const Args& zoom : {Args{}, Args{"--zoom", "5"}, Args{"--zoom=2.5"}}) {
      // The name depends on the algorithm alone, so the second and third zoom write over the
      // picture of the one before and must replace it without complaint.
      const std::string path = out("a" + algo + ".svg");
      const ProgramResult r = draw(with(with(zoom, parameters(algo)), {"4", path}));
      ASSERT_EQ(r.exitStatus, 0) << algo << ": " << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out, "");
      const std::string svg = readFile(path);
      EXPECT_TRUE(wellFormed(path)) << algo;
      EXPECT_NE(svg.find("class=\"query\""), std::string::npos);
      // The comma closes the number: without it, a search for "algorithm 1" would also be
      // satisfied by "algorithm 10".
      EXPECT_NE(svg.find("algorithm " + algo + ","), std::string::npos);
    }
  }
  // The odd distribution name reaches the legend, escaped.
  const std::string path = out("escaped.svg");
  ASSERT_EQ(draw(with(parameters("9", "a&b<c>\"d"), {"2", path})).exitStatus, 0);
  EXPECT_TRUE(wellFormed(path));
  // A picture that dropped the name altogether would still be well-formed, so the escaped text
  // itself is looked for.
  EXPECT_NE(readFile(path).find("a&amp;b&lt;c&gt;&quot;d"), std::string::npos);
}

TEST_F(DrawProgram, WritesPngThroughRsvgConvertAndLeavesNoTemporaryFile) {
  // Only this test needs the real converter. The two at the end of the file work with a PATH that
  // holds none, or with a fake one.
  if (!fileExists("/usr/bin/rsvg-convert")) GTEST_SKIP() << "librsvg2-bin is not installed";
  const std::string dir = out("png");
  ASSERT_EQ(runProgram("/bin/mkdir", {"-p", dir}, space->root()).exitStatus, 0);
  // A name that would read as an option if it were passed on as it is.
  const ProgramResult r = draw(with(parameters("7"), {"3", "../png/-q.PNG"}));
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  // The whole listing is compared, so a leftover file under any name fails the test. It also shows
  // that the ending is accepted in upper case and that the name is kept as given.
  EXPECT_EQ(listFiles(dir), std::vector<std::string>{"-q.PNG"});
  // These are the eight signature bytes of a PNG file. The escape \x89 ends before the P, which is
  // no hexadecimal digit.
  EXPECT_EQ(readFile(dir + "/-q.PNG").substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

TEST_F(DrawProgram, RejectsBadInputWithOneLineAndNoOutput) {
  struct Case {
    Args args;
    int status;
    std::string message;
  };
  const std::string svg = "bad.svg";
  // Status 2 stands for arguments that are refused, status 1 for acceptable arguments whose tree
  // or output folder does not exist. The range cases sit on both sides of the limits: query 0 and
  // 11 for 1..10, zoom 0.5 and 1001 for 1..1000.
  const Case cases[] = {
      {{"300", "uniform", "1"}, 2, "expected 13 arguments"},
      {with(parameters("4"), {"4"}), 2, "expected 13 arguments"},
      {with({"--zoom", "abc"}, with(parameters("4"), {"4", svg})), 2, "--zoom \"abc\": not a number"},
      {with({"--zoom", "4x"}, with(parameters("4"), {"4", svg})), 2, "--zoom \"4x\": not a number"},
      {with({"--zoom", "inf"}, with(parameters("4"), {"4", svg})), 2, "not a number"},
      {with({"--zoom", "0.5"}, with(parameters("4"), {"4", svg})), 2, "must lie between 1"},
      {with({"--zoom", "1001"}, with(parameters("4"), {"4", svg})), 2, "and 1000"},
      {with(parameters("4"), {"4", svg, "--zoom"}), 2, "--zoom needs a value"},
      {with({"--size", "3"}, with(parameters("4"), {"4", svg})), 2, "unknown option --size"},
      {with(parameters("4"), {"0", svg}), 2, "query number \"0\" is outside the query set 1..10"},
      {with(parameters("4"), {"11", svg}), 2, "query number \"11\" is outside the query set 1..10"},
      {with(parameters("4"), {"3a", svg}), 2, "query number \"3a\": not a whole number"},
      {with(parameters("4"), {"-1", svg}), 2, "not a whole number"},
      {with(parameters("4"), {"4", "bad.txt"}), 2, "must end in .svg or .png"},
      {with(parameters("13"), {"4", svg}), 2, "parameter 10 (Algo) 13 runs no algorithm"},
      {with({"300", "uniform", "1", "10", "0", "200", "uniform", "1", "1", "4", "8"}, {"4", svg}),
       2, "parameter 5 (k) must be at least 1"},
      {with(parameters("4", "nosuch"), {"4", svg}), 1, "nosuch"},
      {with(parameters("4"), {"4", "no/such/folder/x.svg"}), 1, "no/such/folder/x.svg"},
  };
  for (const Case& c : cases) {
    const ProgramResult r = draw(c.args);
    EXPECT_EQ(r.exitStatus, c.status) << c.message << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // The first line break must be the last character, which allows exactly one line. An empty
    // text would pass here, since npos equals 0 - 1 in size_t, but the message check above already
    // fails for it.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    EXPECT_EQ(r.err.rfind("rknn_draw: ", 0), 0u) << r.err;
    EXPECT_FALSE(fileExists(space->runDir() + "/" + svg));
  }
  // Covers the names that the check in the loop does not look for, such as bad.txt.
  EXPECT_EQ(listFiles(space->runDir()), std::vector<std::string>{});
}

TEST_F(DrawProgram, ShowsTheUsageWhenAskedOrGivenNothing) {
  const ProgramResult help = draw({"--help"});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_EQ(help.out.rfind("usage: rknn_draw [--zoom F]", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("#facilities"), std::string::npos);
  const ProgramResult none = draw({});
  EXPECT_EQ(none.exitStatus, 2);
  // The same text goes to standard output when asked for and to standard error, with status 2,
  // when the arguments are missing.
  EXPECT_EQ(none.err, help.out);
}

TEST_F(DrawProgram, SaysWhatToInstallWhenRsvgConvertIsMissing) {
  const std::string png = "missing.png";
  // env changes PATH for the child alone. It also looks up the program with the new PATH, so
  // RKNN_DRAW_BIN must be a path with a slash and not a bare name.
  const ProgramResult r = runProgram(
      "/usr/bin/env", with({"PATH=" + space->root() + "/no-such-folder", RKNN_DRAW_BIN},
                           with(parameters("4"), {"4", png})),
      space->runDir());
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find("rsvg-convert not found"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("librsvg2-bin"), std::string::npos) << r.err;
  EXPECT_FALSE(fileExists(space->runDir() + "/" + png));
  EXPECT_EQ(listFiles(space->runDir()), std::vector<std::string>{});
}

TEST_F(DrawProgram, AFailedConversionLeavesTheOldPictureAlone) {
  // A stand-in for rsvg-convert that fails after writing half a file.
  const std::string fakeBin = out("fake-bin");
  // A folder of its own lets the listing at the end be compared as a whole.
  const std::string folder = out("keep");
  ASSERT_EQ(runProgram("/bin/mkdir", {"-p", fakeBin, folder}, space->root()).exitStatus, 0);
  // The script walks over its arguments, strips "--output=" from the one that starts with it,
  // writes "half" to the file named there and exits with 3. Its first line names /bin/sh in full,
  // so it runs although PATH holds nothing but the fake folder.
  ASSERT_EQ(runProgram("/bin/sh",
                       {"-c",
                        "printf '#!/bin/sh\\nfor a; do case $a in --output=*) "
                        "echo half > \"${a#--output=}\";; esac; done\\nexit 3\\n' > "
                        "fake-bin/rsvg-convert && chmod +x fake-bin/rsvg-convert && "
                        "echo old > keep/old.png"},
                       space->root())
                .exitStatus,
            0);
  const ProgramResult r = runProgram(
      "/usr/bin/env",
      with({"PATH=" + fakeBin, RKNN_DRAW_BIN}, with(parameters("9"), {"4", folder + "/old.png"})),
      space->runDir());
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find("rknn_draw: rsvg-convert could not turn the picture into"),
            std::string::npos)
      << r.err;
  // The old text shows that the half-written output never replaced the picture, and the listing
  // below shows that it was not left beside it either.
  EXPECT_EQ(readFile(folder + "/old.png"), "old\n");
  EXPECT_EQ(listFiles(folder), std::vector<std::string>{"old.png"});
}

}  // namespace
}  // namespace rknn::testing
