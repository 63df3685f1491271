// The conic verification of a set of candidates without a neighbour graph: candidates nearest
// to q first, each tested against q's kNN disk and against the foci recorded in its cell and the
// eight around it of a grid laid over the candidates; a candidate none of them decides is
// searched (the caller's exact k-th nearest search and verdict) and becomes a focus of its cell.
// A candidate decided by a focus records that focus in its cell, never a weaker one of its own
// (the region a conic-decided point could derive lies inside its decider's). Any decided point is
// a sound focus (conic_tests.h); the grid only chooses a few near ones, so every candidate costs a
// bounded number of tests.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "geometry/conic_tests.h"
#include "geometry/exact_predicates.h"
#include "geometry/point.h"

namespace rknn::conic {

// What a search says of a candidate: its radius (the k-th smallest rounded squared distance,
// +inf with fewer than k facilities), its exact verdict, and whether deciding it took an exact
// count.
struct Searched {
  double r2;
  bool answer;
  bool exactCount;
};

// Each cell keeps the two foci it saw last: a few tests per candidate, and the nearest decided
// points are the likeliest to decide it.
inline constexpr int kFociPerCell = 2;

// What the verification keeps between queries (its storage only).
struct GridWorking {
  std::vector<Focus> foci;
  std::vector<std::array<int, kFociPerCell>> cells;
  std::vector<std::pair<double, int>> order;  // (distance from q, index)
  // Tests only: nonzero shuffles the order with this seed instead of nearest to q first.
  uint32_t shuffleSeed = 0;
};

// A grid of about two candidates per cell over the candidates' bounding box.
class FocusGrid {
 public:
  FocusGrid(const std::vector<std::pair<int, CPoint>>& candidates,
            std::vector<std::array<int, kFociPerCell>>& cells)
      : cells_(cells) {
    double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
    for (const auto& candidate : candidates) {
      for (int a = 0; a < 2; ++a) {
        lo[a] = std::min(lo[a], candidate.second.coord[a]);
        hi[a] = std::max(hi[a], candidate.second.coord[a]);
      }
    }
    side_ = std::clamp(static_cast<int>(std::sqrt(static_cast<double>(candidates.size()) / 2)), 1,
                       1024);
    for (int a = 0; a < 2; ++a) {
      lo_[a] = lo[a];
      const double width = hi[a] - lo[a];
      scale_[a] = width > 0 && std::isfinite(width) ? side_ / width : 0;
    }
    cells_.assign(static_cast<std::size_t>(side_) * static_cast<std::size_t>(side_), {-1, -1});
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
        for (int f : cells_[static_cast<std::size_t>(y * side_ + x)]) {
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

// Does nothing with what verifyOnGrid says of a candidate.
struct IgnoreSettled {
  void operator()(const CPoint&, Settled, bool, int) const {}
};

// Verifies `candidates` (identifier, location; distinct identifiers, none excluded, none at q
// in the monochromatic form) of the query at q whose own k-th distance is r2q. search(id, x)
// returns a Searched for a candidate no conic decides. Answers go to `answers`; observe(x, how,
// answer, focus) hears of every candidate (focus: the index in w.foci of the focus that decided
// it or that it became, -1 for q's kNN disk).
template <class Search, class Observe = IgnoreSettled>
void verifyOnGrid(const std::vector<std::pair<int, CPoint>>& candidates, const CPoint& q,
                  double r2q, Search&& search, GridWorking& w, Counters& counters,
                  std::set<int>& answers, Observe&& observe = {}) {
  if (candidates.empty()) return;
  // Nearest to q first (ties by identifier), so that a candidate's nearer neighbours, the likely
  // foci, are decided before it.
  w.order.clear();
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    w.order.emplace_back(roundedSquaredDistance(candidates[i].second, q), static_cast<int>(i));
  }
  std::sort(w.order.begin(), w.order.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return candidates[static_cast<std::size_t>(a.second)].first <
           candidates[static_cast<std::size_t>(b.second)].first;
  });
  if (w.shuffleSeed != 0) {
    std::mt19937 random(w.shuffleSeed);
    std::shuffle(w.order.begin(), w.order.end(), random);
  }

  w.foci.clear();
  FocusGrid grid(candidates, w.cells);
  std::array<int, 9 * kFociPerCell> near{};
  for (const auto& entry : w.order) {
    const auto& [id, x] = candidates[static_cast<std::size_t>(entry.second)];
    const Candidate c = candidateOf(x, q);
    int cx = 0, cy = 0;
    const int cell = grid.cellOf(x, &cx, &cy);
    bool answer = false;
    Settled how = Settled::KnnRegion;
    int decider = -1;
    if (insideKnnRegion(c, r2q)) {
      ++counters.knnRegion;
      answer = true;
    } else {
      Verdict verdict = Verdict::Undecided;
      const int n = grid.fociAround(cx, cy, near);
      for (int i = 0; i < n && verdict == Verdict::Undecided; ++i) {
        decider = near[static_cast<std::size_t>(i)];
        verdict = decide(c, w.foci[static_cast<std::size_t>(decider)]);
      }
      if (verdict == Verdict::Answer) {
        ++counters.ellipse;
        answer = true;
        how = Settled::Ellipse;
        grid.record(cell, decider);
      } else if (verdict == Verdict::NotAnswer) {
        ++counters.hyperbola;
        how = Settled::Hyperbola;
        grid.record(cell, decider);
      } else {
        ++counters.searched;
        how = Settled::Searched;
        const Searched s = search(id, x);
        if (s.exactCount) ++counters.exactCounts;
        answer = s.answer;
        w.foci.push_back(Focus{x, s.r2, s.answer});
        decider = static_cast<int>(w.foci.size()) - 1;
        grid.record(cell, decider);
      }
    }
    if (answer) answers.insert(id);
    observe(x, how, answer, decider);
  }
}

}  // namespace rknn::conic
