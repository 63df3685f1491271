// A complete rknn_query run of every algorithm number with a driver, checked for leaks and bad
// memory accesses: under the sanitizer build the program carries LeakSanitizer and AddressSanitizer
// itself; otherwise it runs under valgrind's memcheck when valgrind is installed. Definitely and
// indirectly lost blocks fail the test, as does any invalid read or write; the tables that live
// until the end of the run are still reachable and do not count.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/reliability/reliability_support.h"

#if defined(__SANITIZE_ADDRESS__)
#define RKNN_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RKNN_TEST_SANITIZED 1
#endif
#endif

namespace {

using namespace rknn::testing;

std::string valgrindPath() {
  for (const char* path : {"/usr/bin/valgrind", "/usr/local/bin/valgrind"}) {
    if (std::filesystem::exists(path)) return path;
  }
  return "";
}

class LeakCheck : public testing::TestWithParam<int> {};

TEST_P(LeakCheck, ACompleteRunLosesNoBlockAndTouchesNoBadMemory) {
  Workspace ws;
  const QueryData data{600, 500, 1};
  buildQueryTrees(ws, data);
  // Buffer 4: the buffer's own set is exercised too.
  const std::vector<std::string> args = queryArgs(data, 30, 3, GetParam(), 4);
#ifdef RKNN_TEST_SANITIZED
  const ProgramResult run = ws.runQuery(RKNN_QUERY_BIN, args);
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
#else
  const std::string valgrind = valgrindPath();
  if (valgrind.empty()) GTEST_SKIP() << "no valgrind, and not a sanitizer build";
  std::vector<std::string> memcheck = {"--tool=memcheck", "--leak-check=full",
                                       "--errors-for-leak-kinds=definite,indirect",
                                       "--show-leak-kinds=definite,indirect",
                                       "--error-exitcode=99", "-q", RKNN_QUERY_BIN};
  memcheck.insert(memcheck.end(), args.begin(), args.end());
  const ProgramResult run = runProgram(valgrind, memcheck, ws.runDir());
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.err.find("=="), std::string::npos) << "memcheck reported:\n" << run.err;
#endif
  EXPECT_EQ(listFiles(ws.resultsDir()).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(EveryAlgorithm, LeakCheck, testing::ValuesIn(algorithmsWithDrivers()),
                         [](const testing::TestParamInfo<int>& info) {
                           return "algo" + std::to_string(info.param);
                         });

}  // namespace
