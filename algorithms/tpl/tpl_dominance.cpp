// TPL's two pruning tests: the k-trim test over groups of k consecutive filter objects, and the
// counter test that counts filter objects certainly closer than q to all of a rectangle. Both
// are strict towards pruning, with a margin against rounding: a rectangle that touches a bisector
// is not on f's side.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "algorithms/tpl/tpl.h"
#include "geometry/constants.h"
#include "geometry/exact_predicates.h"
#include "geometry/point.h"
#include "geometry/rectangle.h"
#include "run/experiment.h"
#include "run/kept_storage.h"
#include "run/query_record.h"

namespace {

// x low, x high, y low, y high.
struct Box {
  double xlo, xhi, ylo, yhi;
};

// Grows `into` to cover b. Written as comparisons that keep `into`'s value when either side is
// NaN (0 times an infinite side of the whole-plane root), so a NaN never enters a box.
void cover(Box& into, const Box& b) {
  if (b.xlo < into.xlo) into.xlo = b.xlo;
  if (b.xhi > into.xhi) into.xhi = b.xhi;
  if (b.ylo < into.ylo) into.ylo = b.ylo;
  if (b.yhi > into.yhi) into.yhi = b.yhi;
}

// A facility counts against a rectangle only when every point of it is closer to the facility
// than to q by more than this: the k-trim test's P is the difference of the two squared distances,
// the bisector's c - (a*x + b*y) half of it. Computed with rounding, a point exactly as far from
// both (common on rounded coordinates: 0.1 has no exact binary form) comes out a few 1e-17 either
// side of zero; pruning it on that noise loses an answer that the refinement, which compares the
// two squared distances themselves as the definition does, would keep. On data in general
// position no test lands this close, so no decision changes there.
constexpr double kMargin = rknn::kPruneTolerance;

// For the bisector a*x + b*y = c of (q, f), with f's side a*x + b*y < c: true when all of r lies
// on f's side by more than the margin (c minus the largest a*x + b*y over r). Otherwise writes into
// out the part of r that may hold points not that far on f's side, each axis trimmed on its own
// from r's corners as they were on entry, and returns false. out may be r.
bool trimToQuerySide(const CRectangle& r, const CEquation& bisector, CRectangle* out) {
  const double w[2] = {bisector.coeff[0], bisector.coeff[1]};
  const double c = bisector.coeff[2];
  const double vx = w[0] > 0 ? r.m_high[0] : r.m_low[0];
  const double vy = w[1] > 0 ? r.m_high[1] : r.m_low[1];
  const double d = c - (w[1] * vy + w[0] * vx);
  if (d > kMargin) return true;
  // Points cut off lie on f's side by more than the margin: the cut is moved out by it.
  const double slack = d - kMargin;
  const double low[2] = {r.m_low[0], r.m_low[1]};
  const double high[2] = {r.m_high[0], r.m_high[1]};
  for (int i = 0; i < 2; ++i) {
    out->m_low[i] = low[i];
    out->m_high[i] = high[i];
    if (w[i] > 0) {
      const double cut = high[i] + slack / w[i];
      if (cut > low[i]) out->m_low[i] = cut;
    } else if (w[i] < 0) {
      const double cut = low[i] + slack / w[i];
      if (cut < high[i]) out->m_high[i] = cut;
    }
  }
  return false;
}

// The single-precision bisector test alone rounds the maximising corner to float, which can move
// a corner lying up to about 1e-7 on q's side of the bisector across it: the rectangle would be
// counted as closer to f everywhere although a point of it is closer to q, and an answer inside it
// lost. So it counts only where the test in double precision agrees.
bool whollyOnFacilitySide(const CRectangle* r, const CEquation* bisector) {
  if (!r->prunedByBisector(bisector)) return false;
  CRectangle unused;
  return trimToQuerySide(*r, *bisector, &unused);
}

}  // namespace

namespace {

// The k-trim test's per-filter terms and its last clip of the box being trimmed, as both forms
// below compute them.
struct Filter {
  int clippedAt;  // the version of cur that `covers` and `kept` belong to; -1 for none
  bool covers;
  Box kept;
};

// Clips cur by filter f: whether f alone covers it, and otherwise the part of cur that is not on
// f's side by more than the margin, one axis after the other from the same P.
inline void clip(Filter& f, const TplRunState::FilterTerm& t, const Box& cur) {
  const double wx = t.wx;
  const double wy = t.wy;
  Box h = cur;
  const double N = wx > 0 ? h.xhi : h.xlo;
  const double O = wy > 0 ? h.yhi : h.ylo;
  const double P = t.c - wx * N - wy * O;  // c minus the largest w . z over h
  f.covers = P > kMargin;
  if (f.covers) return;
  const double slack = P - kMargin;
  if (wx > 0) {
    const double cut = h.xhi + slack / wx;
    if (cut > h.xlo) h.xlo = cut;
  } else if (wx < 0) {
    const double cut = h.xlo + slack / wx;
    if (cut < h.xhi) h.xhi = cut;
  }
  if (wy > 0) {
    const double cut = h.yhi + slack / wy;
    if (cut > h.ylo) h.ylo = cut;
  } else if (wy < 0) {
    const double cut = h.ylo + slack / wy;
    if (cut < h.yhi) h.yhi = cut;
  }
  f.kept = h;
}

// The combinations one after the other, each of its k filters clipped (or its clip reused) and
// the clips united in window order: k steps per combination. Kept for boxes with an infinite or
// enormous side (the whole-plane root), where a clip can be NaN, which `cover` passes over in a
// way a sliding minimum does not.
bool kTrimCombinationByCombination(const TplRunState::FilterTerm* terms, Filter* filters, int n,
                                   int k, Box cur) {
  for (int i = 0; i < n; ++i) filters[i].clippedAt = -1;
  int version = 0;
  for (int j = 0; j < n; ++j) {
    // Combination j: the k filter objects from position j on, wrapping around the list. A point
    // of cur outside every clipped box below is closer to all k of them than to q.
    int covering = 0;
    bool haveUnion = false;
    Box united{};
    int at = j;
    for (int l = 0; l < k; ++l, at = at + 1 == n ? 0 : at + 1) {
      Filter& f = filters[at];
      if (f.clippedAt != version) {
        f.clippedAt = version;
        clip(f, terms[at], cur);
      }
      if (f.covers) {
        ++covering;
        continue;
      }
      if (haveUnion) {
        cover(united, f.kept);
      } else {
        united = f.kept;
        haveUnion = true;
      }
    }
    if (covering == k) return true;
    // What this combination cannot prune narrows the later ones.
    if (std::memcmp(&cur, &united, sizeof(Box)) != 0) {
      cur = united;
      ++version;
    }
  }
  return false;
}

// The same decisions with the k-window slid. A clip only raises a low side of cur or lowers a
// high one (to a cut strictly inside), so each side of a clip is either cur's own, bit for bit,
// or strictly inside it; the union of a combination's clips, the smallest low and the largest
// high of its filters that do not cover cur, is then cur itself exactly when, on every side, one
// of them keeps cur's side. While cur stays as it is, one combination differs from the previous
// by the filter that leaves and the one that enters: the count of covering filters and, per
// side, of filters keeping cur's side, change by those two. Only where a side is kept by none
// does cur change; the union is then computed as `cover` computes it, in window order, and with
// the new cur every clip is of the new box, so the window is filled anew. Positions run over the
// list twice, as the wrapping windows do.
bool kTrimSliding(const TplRunState::FilterTerm* terms, Filter* filters, int n, int k, Box cur) {
  const auto at = [n](int position) { return position < n ? position : position - n; };
  int covering = 0;
  int keeping[4] = {0, 0, 0, 0};  // xlo, xhi, ylo, yhi
  const auto keeps = [&cur](const Box& b, int side) {
    switch (side) {
      case 0:
        return b.xlo == cur.xlo;
      case 1:
        return b.xhi == cur.xhi;
      case 2:
        return b.ylo == cur.ylo;
      default:
        return b.yhi == cur.yhi;
    }
  };
  const auto count = [&](int position, int sign) {
    const Filter& f = filters[at(position)];
    if (f.covers) {
      covering += sign;
      return;
    }
    for (int side = 0; side < 4; ++side)
      keeping[side] += sign * static_cast<int>(keeps(f.kept, side));
  };
  const auto enter = [&](int position) {
    const int i = at(position);
    clip(filters[i], terms[i], cur);
    count(position, 1);
  };
  const auto fill = [&](int first) {
    covering = 0;
    for (int& c : keeping) c = 0;
    for (int position = first; position < first + k; ++position) enter(position);
  };
  fill(0);
  for (int j = 0; j < n; ++j) {
    if (covering == k) return true;
    if (j + 1 == n) break;
    if (keeping[0] != 0 && keeping[1] != 0 && keeping[2] != 0 && keeping[3] != 0) {
      count(j, -1);
      enter(j + k);
      continue;
    }
    bool haveUnion = false;
    Box united{};
    for (int position = j; position < j + k; ++position) {
      const Filter& f = filters[at(position)];
      if (f.covers) continue;
      if (haveUnion) {
        cover(united, f.kept);
      } else {
        united = f.kept;
        haveUnion = true;
      }
    }
    cur = united;
    fill(j + 1);
  }
  return false;
}

// Sides this far out (or infinite) can make a clip NaN or infinite.
bool boundedBox(const Box& b) {
  constexpr double kLimit = 1e100;
  return std::fabs(b.xlo) < kLimit && std::fabs(b.xhi) < kLimit && std::fabs(b.ylo) < kLimit &&
         std::fabs(b.yhi) < kLimit;
}

}  // namespace

TplRunState::FilterTerm kTrimTermOf(const CPoint& q, const CPoint& f) {
  const double qx = q.coord[0], qy = q.coord[1];
  const double fx = f.coord[0], fy = f.coord[1];
  // c - w . z is the squared distance to q minus the one to f.
  return {2 * (qx - fx), 2 * (qy - fy), qx * qx - fx * fx + qy * qy - fy * fy, f};
}

const std::vector<TplRunState::FilterTerm>& filterTermsOf(const queryInfo& record) {
  TplRunState& run = tplRun();
  if (run.filterTermsOf != &record || run.filterTerms.size() != record.infList.size()) {
    run.filterTermsOf = &record;
    run.filterTerms.clear();
    run.filterKeys.clear();
    run.filterPlaces.clear();
    for (const auto& obj : record.infList) {
      run.filterTerms.push_back(kTrimTermOf(*record.loc, *obj->loc));
    }
  }
  return run.filterTerms;
}

namespace {

double kTrim(CRectangle* r, int qid, bool slide) {
  const queryInfo& record = *ex().queryTable[qid];
  const CPoint* q = record.loc.get();
  const int n = static_cast<int>(record.infList.size());
  const int k = ex().k;
  if (n < k) return r->getMinDist(q);

  // Per filter object its bisector terms, kept beside the list as objects join (an entry is
  // tested many times as often as an object joins), and its clip state here.
  const TplRunState::FilterTerm* terms = filterTermsOf(record).data();
  static KeptStorage<std::vector<Filter>> kept;
  std::vector<Filter>& clips = *kept;
  if (clips.size() < static_cast<std::size_t>(n)) clips.resize(static_cast<std::size_t>(n));
  Filter* filters = clips.data();

  const Box cur{r->m_low[0], r->m_high[0], r->m_low[1], r->m_high[1]};
  const bool pruned = slide && boundedBox(cur)
                          ? kTrimSliding(terms, filters, n, k, cur)
                          : kTrimCombinationByCombination(terms, filters, n, k, cur);
  // The key stays the distance of r itself, not of the residual box.
  return pruned ? rknn::kTrimPrunes : r->getMinDist(q);
}

}  // namespace

double K_Trim_TPL(CRectangle* r, int qid) { return kTrim(r, qid, true); }

double K_Trim_TPL_ByCombination(CRectangle* r, int qid) { return kTrim(r, qid, false); }

int getCounterOfRec(CRectangle* r, int qid) {
  const queryInfo& record = *ex().queryTable[qid];
  const CPoint* q = record.loc.get();
  // Distances decide exactly for a single point. A rectangle of area 0 that is a segment (two
  // objects on one vertical or horizontal line) is not a point: the nearest point of a segment to
  // f says nothing about its other points, so it goes through the bisector tests below.
  const bool pointMode = r->m_low[0] == r->m_high[0] && r->m_low[1] == r->m_high[1];

  int count = 0;
  if (pointMode) {
    // Exactly, as the answer's definition compares them: a point this test rules out is no answer.
    const CPoint p(r->m_low[0], r->m_low[1]);
    const double toQuery = rknn::roundedSquaredDistance(p, *q);
    for (const auto& obj : record.infList) {
      if (rknn::strictlyCloserTo(p, *obj->loc, *q, toQuery) && ++count >= ex().k) return count;
    }
    return count;
  }
  // The objects that do not cover r on their own, in list order; on the stack for the usual
  // list sizes, as this runs for every entry the pruning tests.
  constexpr std::size_t kLocal = 256;
  const infobj* local[kLocal];
  std::vector<const infobj*> heap;
  const infobj** notCovering = local;
  if (record.infList.size() > kLocal) {
    heap.resize(record.infList.size());
    notCovering = heap.data();
  }
  std::size_t nNotCovering = 0;
  for (const auto& obj : record.infList) {
    if (whollyOnFacilitySide(r, obj->bisector.get())) {
      if (++count >= ex().k) return count;
    } else {
      notCovering[nNotCovering++] = obj.get();
    }
  }

  // Runs of facilities that together cover the whole rectangle: every point of it is closer to
  // some facility of each run than to q, and no two runs share a facility.
  CRectangle cur(r);
  CRectangle trimmed;
  for (std::size_t i = 0; i < nNotCovering; ++i) {
    const infobj* obj = notCovering[i];
    if (trimToQuerySide(cur, *obj->bisector, &trimmed)) {
      ++count;
      cur = CRectangle(r);
      if (count >= ex().k) break;
    } else {
      cur = trimmed;
    }
  }
  return count;
}
