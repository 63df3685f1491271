// Writing the result file through a temporary file: names up to the file system's limit, and
// nothing left behind when the file cannot be written.
#include "driver/result_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/program_runner.h"
#include "tests/support/temp_dir.h"

namespace rknn::testing {
namespace {

TEST(WriteFileAtomically, WritesEveryNameTheFolderAccepts) {
  // Result names encode every parameter and can approach the 255-byte name limit; the temporary
  // name must not be what pushes them over it.
  for (size_t length : {1u, 200u, 244u, 245u, 255u}) {
    TempDir folder("rknn-result-file");
    const std::string name(length, 'r');
    const std::string path = folder.path() + "/" + name;
    EXPECT_EQ(writeFileAtomically(path, "first"), "") << length;
    EXPECT_EQ(writeFileAtomically(path, "second report"), "") << length;
    EXPECT_EQ(readFile(path), "second report") << length;
    EXPECT_EQ(listFiles(folder.path()), std::vector<std::string>{name}) << length;
  }
}

TEST(WriteFileAtomically, FailureGivesTheReasonAndLeavesNothing) {
  TempDir folder("rknn-result-file");
  struct Case {
    std::string path;
    const char* reason;
  } cases[] = {
      {folder.path() + "/no-such-folder/result.txt", "No such file or directory"},
      {folder.path() + "/" + std::string(256, 'r'), "File name too long"},
  };
  for (const Case& c : cases) {
    const std::string failure = writeFileAtomically(c.path, "report");
    EXPECT_NE(failure.find(c.reason), std::string::npos) << failure;
  }
  EXPECT_TRUE(listFiles(folder.path()).empty());
}

}  // namespace
}  // namespace rknn::testing
