// The paged node file: blocks written one after another and zero-padded, blocks read back by
// number in any order, and refusals for blocks outside the file and for missing files.
#include "index/diskfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/errors.h"
#include "index/coding.h"
#include "tests/index/tree_test_util.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(DiskFile, WritesBlocksInOrderZeroPaddedAndReadsThemByNumber) {
  rknn::testing::TempDir dir("diskfile");
  const std::string name = dir.path() + "/blocks";
  {
    CDiskFile file(name, 64);
    file.open(true);
    char header[4];
    rknn::EncodeFixed32(header, 64);
    // The block number does not position the write: the first write is block 0.
    file.writeEntry(7, 4, header);
    file.writeEntry(1, 3, "abc");
    file.writeEntry(2, 5, "hello");
    file.close();
  }
  const std::vector<char> bytes = rknn::testing::fileBytes(name);
  ASSERT_EQ(bytes.size(), 3u * 64u);
  EXPECT_EQ(rknn::DecodeFixed32(bytes.data()), 64);
  EXPECT_EQ(std::string(bytes.data() + 64, 3), "abc");
  for (std::size_t i = 64 + 3; i < 128; ++i) {
    ASSERT_EQ(bytes[i], 0) << "padding at " << i;
  }

  CDiskFile file(name);
  EXPECT_EQ(file.getBlockLength(), 64);
  file.open(false);
  char* second = nullptr;
  char* first = nullptr;
  file.readEntry(2, &second);
  file.readEntry(1, &first);
  EXPECT_EQ(std::string(second, 5), "hello");
  EXPECT_EQ(std::string(first, 3), "abc");
  EXPECT_NE(first, second);
  delete[] first;
  delete[] second;
  EXPECT_THROW(file.readBlock(3), rknn::InputError);
  EXPECT_THROW(file.readBlock(-1), rknn::InputError);
}

TEST(DiskFile, MissingOrTinyFilesAreRefusedWithTheirName) {
  rknn::testing::TempDir dir("diskfile");
  const std::string missing = dir.path() + "/missing";
  try {
    CDiskFile file(missing);
    ADD_FAILURE();
  } catch (const rknn::InputError& e) {
    EXPECT_EQ(std::string(e.what()), missing + ": cannot open the tree file");
  }
  const std::string tiny = dir.path() + "/tiny";
  rknn::testing::writeBytes(tiny, {1, 0});
  try {
    CDiskFile file(tiny);
    ADD_FAILURE();
  } catch (const rknn::InputError& e) {
    EXPECT_EQ(std::string(e.what()), tiny + ": the file is too short to hold a block length");
  }
}

}  // namespace
