// Parameter conversion, start-up checks and the three derived file names.
#include "driver/params.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/errors.h"

namespace {

// Builds an argv with the program name in slot 0, so texts[i] becomes parameter i + 1 and eleven
// texts give an argc of 12. The texts are taken by value because argv needs writable char
// pointers, which data() can give only on a copy that isn't const. Those pointers end with this
// call.
rknn::QueryParams paramsOf(std::vector<std::string> texts) {
  std::vector<char*> argv{const_cast<char*>("rknn_query")};
  for (std::string& t : texts) argv.push_back(t.data());
  return rknn::parseParams(static_cast<int>(argv.size()), argv.data());
}

// The eleven parameters in command-line order, so parameter n sits at index n - 1. Tests copy this
// list and change single entries, which ties a different outcome to the changed value.
const std::vector<std::string> kTypical = {"100000", "uniform", "4", "100", "10", "100000",
                                           "uniform", "4", "1", "1", "8"};

// Conversion has no failure result: text without leading digits simply gives 0. Rejecting such
// input is therefore left to validateParams, where "abc" as the number of queries fails just as
// "0" does.
TEST(ParseDecimal, FollowsBaseTenStrtol) {
  struct Case {
    const char* text;
    int value;
  } cases[] = {
      {"04", 4},        // a leading zero is not octal
      {"12abc", 12},    // leading digits are taken
      {"abc", 0},       // not a number
      {"", 0},
      {" 7", 7},        // leading white space is skipped
      {"-3", -3},
      {"+5", 5},
      {"0x10", 0},      // no hexadecimal
      {"2.9", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(rknn::parseDecimal(c.text), c.value) << c.text;
}

// The count must match exactly, so one parameter too few and one too many both throw, already in
// parseParams and before any value is judged.
TEST(ParseParams, WrongCountIsAUsageError) {
  std::vector<std::string> ten(kTypical.begin(), kTypical.end() - 1);
  EXPECT_THROW(paramsOf(ten), rknn::UsageError);
  std::vector<std::string> twelve = kTypical;
  twelve.push_back("extra");
  EXPECT_THROW(paramsOf(twelve), rknn::UsageError);
}

// The facility name is built from parameters 3, 1 and 2, the user name from 3, 6 and 7. Parameter
// 8 is set to 8 here, yet both names start with 4K.
TEST(FileNames, TreeNamesUseConvertedNumbersAndTheFacilityNodeSize) {
  std::vector<std::string> texts = kTypical;
  texts[2] = std::string("04");       // parameter 3
  texts[5] = std::string("5000");     // parameter 6
  texts[6] = std::string("gauss");    // parameter 7
  texts[7] = std::string("8");        // parameter 8 names no file
  const rknn::QueryParams p = paramsOf(texts);
  EXPECT_EQ(rknn::facilityTreeName(p), "../RTrees/4K_100000_2d_uniform");
  EXPECT_EQ(rknn::userTreeName(p), "../RTrees/4K_5000_2d_gauss");
}

// Unlike the tree names, this one keeps leading zeros ("04K", "010buffer") and does use parameter
// 8, seen as 16K before UTree. An empty prefix adds nothing in front, not even a folder.
TEST(FileNames, ResultNameCarriesTheTextsAsTyped) {
  const rknn::QueryParams typical = paramsOf(kTypical);
  EXPECT_EQ(rknn::resultFileName("../results/SIX_MONO_", typical),
            "../results/SIX_MONO_100000f_uniform_4K_8Partition_FTree_100queries_10k_100000u_"
            "uniform_4K_UTree_1buffer_2d.txt");

  std::vector<std::string> texts = kTypical;
  texts[2] = std::string("04");
  texts[7] = std::string("16");
  texts[8] = std::string("010");
  EXPECT_EQ(rknn::resultFileName("", paramsOf(texts)),
            "100000f_uniform_04K_8Partition_FTree_100queries_10k_100000u_uniform_16K_UTree_"
            "010buffer_2d.txt");
}

TEST(FileNames, TreeNamesCarryTheConvertedValueResultNameTheText) {
  // What strtol makes of unusual spellings of parameters 1, 3 and 6.
  struct Case {
    int position;
    const char* text;
    const char* facilityTree;
    const char* userTree;
  } cases[] = {
      {3, " 4", "../RTrees/4K_100000_2d_uniform", "../RTrees/4K_100000_2d_uniform"},
      {3, "4abc", "../RTrees/4K_100000_2d_uniform", "../RTrees/4K_100000_2d_uniform"},
      {3, "+4", "../RTrees/4K_100000_2d_uniform", "../RTrees/4K_100000_2d_uniform"},
      {3, "-0", "../RTrees/0K_100000_2d_uniform", "../RTrees/0K_100000_2d_uniform"},
      {1, "+0100", "../RTrees/4K_100_2d_uniform", "../RTrees/4K_100000_2d_uniform"},
      {6, " 7x", "../RTrees/4K_100000_2d_uniform", "../RTrees/4K_7_2d_uniform"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> texts = kTypical;
    texts[c.position - 1] = std::string(c.text);
    const rknn::QueryParams p = paramsOf(texts);
    EXPECT_EQ(rknn::facilityTreeName(p), c.facilityTree) << c.text;
    EXPECT_EQ(rknn::userTreeName(p), c.userTree) << c.text;
    // The text that follows the parameter in the result name, so the search also proves the value
    // stands in its own place: "4abc" must appear as "4abcK_8Partition". A plain "K_" would not do
    // for parameter 3, since parameter 8 is followed by it too.
    const std::string marker = c.position == 1 ? "f_" : c.position == 3 ? "K_8Partition" : "u_";
    EXPECT_NE(rknn::resultFileName("", p).find(std::string(c.text) + marker), std::string::npos)
        << rknn::resultFileName("", p);
  }
}

TEST(ValidateParams, RejectsValuesTheRunCannotWorkWith) {
  struct Case {
    int position;
    const char* text;
    // Given per row because the lower limit on partitions depends on it: the two rows for
    // parameter 11 use algorithms 5 and 10, the others use 1.
    const char* algo;  // parameter 10
    const char* named;
  } cases[] = {
      {4, "0", "1", "parameter 4 (#queries)"},
      {4, "abc", "1", "parameter 4 (#queries)"},
      {5, "0", "1", "parameter 5 (k)"},
      {5, "-2", "1", "parameter 5 (k)"},
      {9, "0", "1", "parameter 9 (Buffersize)"},
      {11, "1", "5", "parameter 11 (Number of Partition)"},
      {11, "0", "10", "parameter 11 (Number of Partition)"},
      {1, "-1", "1", "parameter 1 (#facilities)"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> texts = kTypical;
    texts[c.position - 1] = std::string(c.text);
    texts[9] = std::string(c.algo);
    try {
      rknn::validateParams(paramsOf(texts));
      // Reached only when nothing was thrown. An exception of another type passes the handler
      // below and fails the test as well.
      ADD_FAILURE() << "accepted parameter " << c.position << " = " << c.text;
    } catch (const rknn::UsageError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(c.named), std::string::npos) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << "one line: " << message;
    }
  }
}

// These are the lower edges of the ranges: 1 passes for parameters 4, 5 and 9, where the test
// above shows 0 being refused.
TEST(ValidateParams, AcceptsTheSmallestUsefulValues) {
  std::vector<std::string> texts = kTypical;
  texts[3] = std::string("1");   // numQ
  texts[4] = std::string("1");   // k
  texts[8] = std::string("1");   // BUFFERSIZE
  texts[10] = std::string("1");  // one partition is fine outside SLICE
  EXPECT_NO_THROW(rknn::validateParams(paramsOf(texts)));
  // Under algorithm 5 the edge moves up: 2 partitions pass, while 1 is refused in the rejection
  // test.
  texts[9] = std::string("5");
  texts[10] = std::string("2");
  EXPECT_NO_THROW(rknn::validateParams(paramsOf(texts)));
}

}  // namespace

namespace {

TEST(UsageText, AsPrintedLineByLine) {
  // Written as the lines a user sees, blanks included, so an edit of the pieces shows up here.
  const std::string expected = std::string("USAGE: requires 10 parameters\n") +
                               " 1.  #facilities \n" +
                               " 2.  facility distribution \n" +
                               " 3.  Facility RTree Node Size (in K)\n" +
                               " 4.  #queries \n" +
                               "  5.  k \n" +
                               " 6.  #users \n" +
                               " 7.  users distribution\n" +
                               " 8.  User RTree Node Size (in K) \n" +
                               " 9.  Buffersize (use 1 for no buffer)\n" +
                               "10.  Algo: SIXMONO = 1; FINCHMONO =2; TPLMONO =3; InfZoneMONO = "
                               "4; SLICEMONO = 5; SIXBRNN = 6; FINCHBRNN = 7; TPLBRNN = 8;  "
                               "InfZoneBRNN = 9; SLICEBRNN = 10;\n" +
                               "11. Number of Partition";
  // The comparison is exact, and the expected text ends without a line break, so whoever prints it
  // has to add one.
  EXPECT_EQ(rknn::usageText(), expected);
}

}  // namespace
