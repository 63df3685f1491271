// Fuzz target: the raw point reader of rtree_gen, followed by what rtree_gen does with the
// points it accepts: insertion into a tree of capacity 2 (the deepest trees, the most splits and
// reinsertions), then the validate walk. Bad text must end in rknn::InputError.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "common/check.h"
#include "common/errors.h"
#include "index/rtree.h"
#include "tools/lib/raw_points.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  // Nothing is saved: the name only appears in messages.
  CRTree tree("./RTrees/0K_fuzz", 0, rknn::kBuilderFillFactor,
              rknn::kBuilderNearMinimumOverlapFactor, rknn::kBuilderSplitFactor,
              rknn::kBuilderReinsertFactor);
  tree.initRoot();
  long inserted = 0;
  try {
    rknn::tools::RawPointReader reader(in, "fuzz");
    rknn::tools::RawPoint p{};
    while (reader.next(p)) {
      // rtree_gen refuses such an id; a tree never holds one.
      if (p.id <= 0) return 0;
      double xy[2] = {p.x, p.y};
      tree.insertData(p.id, xy, 1.0);
      ++inserted;
    }
  } catch (const rknn::InputError&) {
    return 0;
  }
  const std::string defect = tree.validate();
  RKNN_CHECK(defect.empty());
  RKNN_CHECK(tree.getRoot()->m_aggCount == inserted);
  return 0;
}
