// TPL's two pruning tests: the k-trim test over groups of k consecutive filter objects, and the
// counter test that counts filter objects certainly closer than q to all of a rectangle. Both
// are strict towards pruning: a rectangle that only touches a bisector is not on f's side.
#include <vector>

#include "algorithms/tpl/tpl.h"
#include "geometry/constants.h"
#include "geometry/point.h"
#include "geometry/rectangle.h"
#include "run/query_record.h"
#include "run/run_state.h"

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

// The single-precision bisector test alone rounds the maximising corner to float, which can move
// a corner lying up to about 1e-7 on q's side of the bisector across it: the rectangle would be
// counted as closer to f everywhere although a point of it is closer to q, and an answer inside it
// lost. So it counts only where the same test in double precision agrees.
bool whollyOnFacilitySide(const CRectangle* r, const CEquation* bisector) {
  if (!r->prunedByBisector(bisector)) return false;
  CRectangle unused;
  return r->bisectorTrim(bisector, &unused);
}

}  // namespace

double K_Trim_TPL(CRectangle* r, int qid) {
  const queryInfo& record = *queryTable[qid];
  const CPoint* q = record.loc.get();
  const int n = static_cast<int>(record.infList.size());
  if (n < k) return r->getMinDist(q);

  std::vector<const CPoint*> filters;
  filters.reserve(static_cast<size_t>(n));
  for (const auto& obj : record.infList) filters.push_back(obj->loc.get());

  const double qx = q->coord[0], qy = q->coord[1];
  Box cur{r->m_low[0], r->m_high[0], r->m_low[1], r->m_high[1]};
  for (int j = 0; j < n; ++j) {
    // Combination j: the k filter objects from position j on, wrapping around the list. A point
    // of cur outside every clipped box below is closer to all k of them than to q.
    int covering = 0;
    bool haveUnion = false;
    Box united{};
    for (int l = 0; l < k; ++l) {
      const CPoint* f = filters[static_cast<size_t>((j + l) % n)];
      const double fx = f->coord[0], fy = f->coord[1];
      // z is strictly closer to f than to q exactly when w . z < c.
      const double wx = 2 * (qx - fx);
      const double wy = 2 * (qy - fy);
      const double c = qx * qx - fx * fx + qy * qy - fy * fy;
      Box h = cur;
      const double N = wx > 0 ? h.xhi : h.xlo;
      const double O = wy > 0 ? h.yhi : h.ylo;
      const double P = c - wx * N - wy * O;  // c minus the largest w . z over h
      if (P > 0) {
        ++covering;
        continue;
      }
      // Keep only the part of h on q's side (w . z >= c), one axis after the other.
      if (wx > 0) {
        const double cut = h.xhi + P / wx;
        if (cut > h.xlo) h.xlo = cut;
      } else if (wx < 0) {
        const double cut = h.xlo + P / wx;
        if (cut < h.xhi) h.xhi = cut;
      }
      if (wy > 0) {
        const double cut = h.yhi + P / wy;
        if (cut > h.ylo) h.ylo = cut;
      } else if (wy < 0) {
        const double cut = h.ylo + P / wy;
        if (cut < h.yhi) h.yhi = cut;
      }
      if (haveUnion) {
        cover(united, h);
      } else {
        united = h;
        haveUnion = true;
      }
    }
    if (covering == k) return rknn::kTrimPrunes;
    // What this combination cannot prune narrows the later ones.
    cur = united;
  }
  // The key stays the distance of r itself, not of the residual box.
  return r->getMinDist(q);
}

int getCounterOfRec(CRectangle* r, int qid) {
  const queryInfo& record = *queryTable[qid];
  const CPoint* q = record.loc.get();
  // Distances decide exactly for a single point. A rectangle of area 0 that is a segment (two
  // objects on one vertical or horizontal line) is not a point: the nearest point of a segment to
  // f says nothing about its other points, so it goes through the bisector tests below.
  const bool pointMode = r->m_low[0] == r->m_high[0] && r->m_low[1] == r->m_high[1];

  int count = 0;
  std::vector<const infobj*> notCovering;
  for (const auto& obj : record.infList) {
    const bool covers = pointMode ? r->getMinDist(q) > r->getMinDist(obj->loc.get())
                                  : whollyOnFacilitySide(r, obj->bisector.get());
    if (covers) {
      if (++count >= k) return count;
    } else {
      notCovering.push_back(obj.get());
    }
  }
  if (pointMode) return count;

  // Runs of facilities that together cover the whole rectangle: every point of it is closer to
  // some facility of each run than to q, and no two runs share a facility.
  CRectangle cur(r);
  CRectangle trimmed;
  for (const infobj* obj : notCovering) {
    if (cur.bisectorTrim(obj->bisector.get(), &trimmed)) {
      ++count;
      cur = CRectangle(r);
      if (count >= k) break;
    } else {
      cur = trimmed;
    }
  }
  return count;
}
