// Fuzz target: a tree file that the loader accepts must also be safe to query. The bytes become
// the facility tree and, read once more, the user tree; the facility table and the query set are
// built as the program builds them (queries are facilities 1..3), and every algorithm number with
// a driver answers each query. An accepted tree must never stop the program at a consistency
// check, crash it or hang it; a tree the query set cannot use must end in an error line.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/check.h"
#include "common/errors.h"
#include "driver/dispatch.h"
#include "driver/query_set.h"
#include "driver/tree_loading.h"
#include "index/rtree.h"
#include "run/experiment.h"

namespace {

std::string treePath;
std::vector<int> algorithms;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                        "/fuzz_tree_query.XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  RKNN_CHECK(mkdtemp(name.data()) != nullptr);
  treePath = std::string(name.data()) + "/tree";
  algorithms = rknn::registeredNumbers();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream out(treePath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  for (int algo : algorithms) {
    resetRunState();
    try {
      ex().Ftree = rknn::openLoadedTree(treePath);
      // Parameter 1 covers every id of the tree; a tree of few objects with huge ids is refused
      // by the query set of a real run only through its memory, which is not what is tested.
      const long objects = ex().Ftree->getRoot()->m_aggCount;
      if (objects < 1 || objects > 200) return 0;
      ex().max_Facilities = 1000;
      ex().fDist = "uniform";
      ex().numQ = static_cast<int>(objects < 3 ? objects : 3);
      ex().k = 1 + static_cast<int>(size % 3);
      ex().max_cars = ex().max_Facilities;
      ex().BUFFERSIZE = 4;
      ex().pNum = 6;
      ex().algoNum = algo;
      loadQueries();
      ex().Utree = rknn::openLoadedTree(treePath);
      for (int q = 1; q <= ex().numQ; ++q) runQueryStep(q);
    } catch (const rknn::InputError&) {
    } catch (const rknn::UsageError&) {
    }
  }
  resetRunState();
  unlink(treePath.c_str());
  return 0;
}
