// Fuzz target: the raw point reader of rtree_gen, and the whole builder behind it. The bytes are
// read by the reader alone (insertion into a tree of capacity 2, the deepest trees with the most
// splits and reinsertions, then the validate walk), and then given to the builder as
// ./Raw_files/<name> of a scratch folder. Bad text must end in rknn::InputError (status 1 of the
// builder, leaving no tree and no temporary file); a tree the builder writes must load the way
// the query program loads trees, holding every point.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/check.h"
#include "common/errors.h"
#include "driver/tree_loading.h"
#include "index/node.h"
#include "index/rtree.h"
#include "tools/lib/raw_points.h"
#include "tools/lib/tree_builder.h"

namespace {

std::string scratch;
std::string startFolder;  // libFuzzer reads and writes its corpus relative to it

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                        "/fuzz_raw_points.XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  RKNN_CHECK(mkdtemp(name.data()) != nullptr);
  scratch = name.data();
  startFolder = std::filesystem::current_path().string();
  std::filesystem::create_directories(scratch + "/Raw_files");
  std::filesystem::create_directories(scratch + "/RTrees");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::istringstream in(text);
  // Nothing is saved: the name only appears in messages.
  CRTree tree("./RTrees/0K_fuzz", 0, rknn::kBuilderFillFactor,
              rknn::kBuilderNearMinimumOverlapFactor, rknn::kBuilderSplitFactor,
              rknn::kBuilderReinsertFactor);
  tree.initRoot();
  long inserted = 0;
  bool readable = true;
  try {
    rknn::tools::RawPointReader reader(in, "fuzz");
    rknn::tools::RawPoint p{};
    while (reader.next(p)) {
      if (p.id <= 0) break;  // rtree_gen refuses such an id; a tree never holds one
      double xy[2] = {p.x, p.y};
      tree.insertData(p.id, xy, 1.0);
      ++inserted;
    }
  } catch (const rknn::InputError&) {
    readable = false;
  }
  RKNN_CHECK(tree.validate().empty());
  RKNN_CHECK(tree.getRoot()->m_aggCount == inserted);

  // The builder itself, in the scratch folder.
  {
    std::ofstream raw(scratch + "/Raw_files/points", std::ios::binary | std::ios::trunc);
    raw << text;
  }
  const std::string treeFile = scratch + "/RTrees/0K_points";
  std::filesystem::remove(treeFile);
  RKNN_CHECK(chdir(scratch.c_str()) == 0);
  std::ostringstream out, err;
  const int status = rknn::tools::runTreeBuilder({"rtree_gen", "points", "0"}, out, err);
  if (status == 0) {
    RKNN_CHECK(readable);
    const std::unique_ptr<CRTree> loaded = rknn::openLoadedTree(treeFile);
    RKNN_CHECK(loaded->getRoot()->m_aggCount == inserted);
  } else {
    RKNN_CHECK(status == rknn::kExitInput);
    RKNN_CHECK(!err.str().empty());
    RKNN_CHECK(!std::filesystem::exists(treeFile));
  }
  // Nothing but the tree (or nothing at all) is left: no temporary file.
  long entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(scratch + "/RTrees")) {
    (void)entry;
    ++entries;
  }
  RKNN_CHECK(entries == (status == 0 ? 1 : 0));
  RKNN_CHECK(chdir(startFolder.c_str()) == 0);
  return 0;
}
