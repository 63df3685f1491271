// The conic verification of SLICE's candidates (slice_conic.h).
#include "algorithms/slice/slice_conic.h"

#include "algorithms/range_count/range_count.h"
#include "algorithms/slice/slice.h"
#include "geometry/conic_verifier.h"
#include "index/heap.h"
#include "run/experiment.h"
#include "run/kept_storage.h"

namespace slice_detail {

namespace {

struct Working {
  rknn::conic::GridWorking grid;
  KthHeap kth;
  CHeap count;
};

Working& working() {
  static KeptStorage<Working> storage;
  return *storage;
}

}  // namespace

void conicVerify(std::vector<std::pair<int, CPoint>>& candidates, const CPoint& q, int k, int own,
                 bool mono, std::set<int>& answers) {
  if (candidates.empty()) return;
  Working& w = working();
  CPoint query = q;
  // q's own k-th distance, its own facility left out: the kNN disk.
  const double r2q = kthFacilityDistance(&query, k, own, 0, w.kth);
  const auto search = [&](int id, const CPoint& x) {
    CPoint at = x;
    rknn::conic::Searched s{};
    s.r2 = kthFacilityDistance(&at, k, own, mono ? id : 0, w.kth);
    s.answer = answerByRadius(&at, &query, s.r2, k, own, mono, w.count, &s.exactCount);
    return s;
  };
  rknn::conic::verifyOnGrid(candidates, q, r2q, search, w.grid, sliceRun().conic, answers);
}

}  // namespace slice_detail
