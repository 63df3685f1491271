// The conic verification of SLICE's candidates (slice_conic.h).
#include "algorithms/slice/slice_conic.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "algorithms/range_count/range_count.h"
#include "algorithms/slice/slice.h"
#include "geometry/conic_tests.h"
#include "geometry/exact_predicates.h"
#include "index/heap.h"
#include "run/experiment.h"
#include "run/kept_storage.h"

namespace slice_detail {

namespace {

using rknn::conic::Candidate;
using rknn::conic::Focus;
using rknn::conic::Verdict;

// Each cell keeps the two foci it saw last: a few tests per candidate, and the nearest decided
// points are the likeliest to decide it.
constexpr int kFociPerCell = 2;

struct Working {
  std::vector<Focus> foci;
  std::vector<std::array<int, kFociPerCell>> cells;
  std::vector<std::pair<double, int>> order;  // (distance from q, index), the candidates' order
  KthHeap kth;
};

Working& working() {
  static KeptStorage<Working> storage;
  return *storage;
}

CHeap& countHeap() {
  static KeptStorage<CHeap> heap;
  return *heap;
}

// A grid of about two candidates per cell over the candidates' bounding box.
class Grid {
 public:
  Grid(const std::vector<std::pair<int, CPoint>>& candidates,
       std::vector<std::array<int, kFociPerCell>>& cells)
      : cells_(cells) {
    double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
    for (const auto& [id, x] : candidates) {
      for (int a = 0; a < 2; ++a) {
        lo[a] = std::min(lo[a], x.coord[a]);
        hi[a] = std::max(hi[a], x.coord[a]);
      }
    }
    side_ = std::clamp(static_cast<int>(std::sqrt(static_cast<double>(candidates.size()) / 2)), 1,
                       1024);
    for (int a = 0; a < 2; ++a) {
      lo_[a] = lo[a];
      const double width = hi[a] - lo[a];
      scale_[a] = width > 0 && std::isfinite(width) ? side_ / width : 0;
    }
    cells_.assign(static_cast<std::size_t>(side_) * side_, {-1, -1});
  }

  int cellOf(const CPoint& x, int* cx, int* cy) const {
    *cx = axis(x.coord[0], 0);
    *cy = axis(x.coord[1], 1);
    return *cy * side_ + *cx;
  }

  // The foci of the 3 x 3 cells around (cx, cy), each once, into `out`; their number.
  int fociAround(int cx, int cy, std::array<int, 9 * kFociPerCell>& out) const {
    int n = 0;
    for (int y = std::max(cy - 1, 0); y <= std::min(cy + 1, side_ - 1); ++y) {
      for (int x = std::max(cx - 1, 0); x <= std::min(cx + 1, side_ - 1); ++x) {
        for (int f : cells_[static_cast<std::size_t>(y) * side_ + x]) {
          if (f < 0 || std::find(out.begin(), out.begin() + n, f) != out.begin() + n) continue;
          out[static_cast<std::size_t>(n++)] = f;
        }
      }
    }
    return n;
  }

  // Records focus f in cell c (the older of its two goes), unless it is there already.
  void record(int c, int f) {
    auto& cell = cells_[static_cast<std::size_t>(c)];
    if (cell[0] == f || cell[1] == f) return;
    cell[1] = cell[0];
    cell[0] = f;
  }

 private:
  int axis(double v, int a) const {
    const double t = (v - lo_[a]) * scale_[a];
    if (!(t > 0)) return 0;
    return std::min(static_cast<int>(t), side_ - 1);
  }

  std::vector<std::array<int, kFociPerCell>>& cells_;
  int side_ = 1;
  double lo_[2] = {0, 0};
  double scale_[2] = {0, 0};
};

}  // namespace

void conicVerify(std::vector<std::pair<int, CPoint>>& candidates, const CPoint& q, int k, int own,
                 bool mono, std::set<int>& answers) {
  if (candidates.empty()) return;
  Working& w = working();
  rknn::conic::Counters& counters = sliceRun().conic;
  CPoint query = q;
  // q's own k-th distance, its own facility left out: the kNN disk.
  const double r2q = kthFacilityDistance(&query, k, own, 0, w.kth);

  // Nearest to q first (ties by identifier), so that a candidate's nearer neighbours, the likely
  // foci, are decided before it.
  w.order.clear();
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    w.order.emplace_back(rknn::roundedSquaredDistance(candidates[i].second, q),
                         static_cast<int>(i));
  }
  std::sort(w.order.begin(), w.order.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return candidates[static_cast<std::size_t>(a.second)].first <
           candidates[static_cast<std::size_t>(b.second)].first;
  });

  w.foci.clear();
  Grid grid(candidates, w.cells);
  std::array<int, 9 * kFociPerCell> near{};
  for (const auto& [dxq, index] : w.order) {
    const auto& [id, x] = candidates[static_cast<std::size_t>(index)];
    const Candidate c = rknn::conic::candidateOf(x, q);
    int cx = 0, cy = 0;
    const int cell = grid.cellOf(x, &cx, &cy);
    bool answer = false;
    if (rknn::conic::insideKnnRegion(c, r2q)) {
      ++counters.knnRegion;
      answer = true;
    } else {
      Verdict verdict = Verdict::Undecided;
      int decider = -1;
      const int n = grid.fociAround(cx, cy, near);
      for (int i = 0; i < n && verdict == Verdict::Undecided; ++i) {
        verdict = rknn::conic::decide(c, w.foci[static_cast<std::size_t>(near[i])]);
        decider = near[static_cast<std::size_t>(i)];
      }
      if (verdict == Verdict::Answer) {
        ++counters.ellipse;
        answer = true;
        grid.record(cell, decider);
      } else if (verdict == Verdict::NotAnswer) {
        ++counters.hyperbola;
        grid.record(cell, decider);
      } else {
        ++counters.searched;
        CPoint at = x;
        const double r2x = kthFacilityDistance(&at, k, own, mono ? id : 0, w.kth);
        bool exact = false;
        answer = answerByRadius(&at, &query, r2x, k, own, mono, countHeap(), &exact);
        if (exact) ++counters.exactCounts;
        w.foci.push_back(Focus{x, r2x, answer});
        grid.record(cell, static_cast<int>(w.foci.size()) - 1);
      }
    }
    if (answer) answers.insert(id);
  }
}

}  // namespace slice_detail
