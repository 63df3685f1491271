// The SR: the convex hull of the influence zone's corner points, rebuilt from the zone engine's
// vertices after every facility the zone takes in (shortlist, polar sort, Graham scan).
#include <algorithm>
#include <cmath>
#include <list>
#include <memory>
#include <vector>

#include "algorithms/finch/finch.h"
#include "algorithms/infzone/zone_engine.h"
#include "common/check.h"
#include "geometry/point.h"
#include "geometry/rectangle.h"
#include "run/query_record.h"
#include "run/run_state.h"

namespace {

// Objects of infList whose bisector passes through v (within 1e-11 in squared distance), v's own
// two included, counting up to `enough`.
int bisectorsThrough(const vertex* v, const queryInfo* query, int enough) {
  constexpr double kOnBisector = 1e-11;
  const CPoint* q = query->loc.get();
  const double toQ = v->loc->getDist(q);
  int m = 2;
  for (const std::unique_ptr<infobj>& x : query->infList) {
    if (m >= enough) break;
    if (x.get() == v->obj1 || x.get() == v->obj2) continue;
    if (std::fabs(toQ - v->loc->getDist(x->loc.get())) <= kOnBisector) m++;
  }
  return m;
}

// Keeps one of every group of points closer than 1e-13 to each other. Where several bisectors
// meet in one corner of the zone (repeated facilities, lattice points) the engine computes that
// corner once per pair of them, and the copies differ in their last bits. Such copies are no
// repeats to the scan: seen from P0 a copy of P0 takes any angle and lands among far points,
// where its turn, rounding noise of either sign, pops true hull points; and copies elsewhere
// leave edges of about 1e-16 pointing anywhere, whose lines cut through the SR.
void dropNearRepeats(std::list<CPoint*>* L) {
  constexpr double kRepeat = 1e-26;  // squared distance
  std::vector<CPoint*> kept;
  for (auto it = L->begin(); it != L->end();) {
    const CPoint* p = *it;
    const bool repeat = std::any_of(kept.begin(), kept.end(), [p](const CPoint* other) {
      return other->getDist(p) < kRepeat && !(other->coord[0] == p->coord[0] &&
                                              other->coord[1] == p->coord[1]);
    });
    if (repeat) {
      it = L->erase(it);
    } else {
      kept.push_back(*it);
      ++it;
    }
  }
}

}  // namespace

void shortlistPoints(int qID, std::list<CPoint*>* out) {
  const queryInfo* query = queryTable[qID].get();
  std::list<CPoint*> border;
  for (const std::unique_ptr<vertex>& v : query->vertexList) {
    // A vertex bounds the zone when crossing the bisectors through it can bring k objects closer
    // than q. Two bisectors meet at a vertex in general position, so that is counter k - 1 (a
    // convex corner) or k - 2 (a concave one). Repeated facilities share one bisector, and on a
    // lattice several bisectors meet in one point: one crossing then adds several objects, and a
    // corner of the zone can have any smaller counter. Leaving such a corner out of the hull lets
    // the SR miss part of the zone and drops true answers.
    const bool corner = v->counter == k - 1 || v->counter == k - 2 ||
                        (v->counter < k - 2 &&
                         v->counter + bisectorsThrough(v.get(), query, k - v->counter) >= k);
    if (corner) {
      out->push_back(v->loc.get());
      continue;
    }
    auto iList = &v;  // names the vertex as the condition text does
    RKNN_CHECK((*iList)->counter<k);
    // Deeper vertices bound the zone only where the border of the square clips it.
    if (liesAtDataSpaceBoundary(v->loc.get())) border.push_back(v->loc.get());
  }
  keepExtremeBoundaryPoints(&border);
  out->splice(out->end(), border);
}

double crossProduct(const std::vector<CPoint*>* S, const CPoint* p) {
  const CPoint* T = S->back();
  const CPoint* N = (*S)[S->size() - 2];
  return (T->coord[0] - N->coord[0]) * (p->coord[1] - N->coord[1]) -
         (p->coord[0] - N->coord[0]) * (T->coord[1] - N->coord[1]);
}

void emptyVPolygon(int qID) {
  queryInfo* query = queryTable[qID].get();
  query->polygon.clear();
  query->hullVertices.clear();  // the records polygon listed
}

void FINCH_computeConvexHull(int qID) {
  queryInfo* query = queryTable[qID].get();
  CPoint* q = query->loc.get();
  std::list<CPoint*> L;
  shortlistPoints(qID, &L);
  dropNearRepeats(&L);

  // The lowest point, leftmost among the lowest, the last of identical ones: every other point
  // is then seen from it at an angle in [0, 180].
  CPoint P0(10, 10);
  for (CPoint* p : L) {
    if (p->coord[1] < P0.coord[1] || (p->coord[1] == P0.coord[1] && p->coord[0] <= P0.coord[0])) {
      P0 = *p;
    }
  }
  *GLOBAL_POINT = P0;
  // A stable merge sort: the comparator's angle tolerance makes it no strict weak order, which
  // a merge of lists tolerates.
  L.sort(sortOnPolarAngle);

  // Graham scan. A point that makes no left turn (collinear or repeated) is dropped.
  std::vector<CPoint*> S;
  for (CPoint* p : L) {
    while (S.size() > 1 && crossProduct(&S, p) <= 0) S.pop_back();
    S.push_back(p);
  }

  query->hullPoints.clear();
  emptyVPolygon(qID);
  *GLOBAL_POINT = *q;
  query->maxRadius = -1;
  query->zoneMBR->setEmpty();
  // Top first, so hullPoints runs clockwise and ends with P0.
  for (auto t = S.rbegin(); t != S.rend(); ++t) {
    auto record = std::make_unique<vertex>();
    record->loc = std::make_unique<CPoint>(**t);
    record->angleFromQ = q->getAngle(record->loc.get());
    CPoint* point = record->loc.get();
    query->polygon.push_back(record.get());
    query->hullPoints.push_back(point);
    query->maxRadius = std::max(query->maxRadius, q->getDist(point));
    query->zoneMBR->combine(point);
    query->hullVertices.push_back(std::move(record));
  }
  // The zone engine keeps the next intersections only within maxRadius, and stops when a vertex
  // it keeps lies farther. Every vertex lies in the zone, so within the hull, but a vertex that
  // the scan dropped as a repeat of a hull point can lie a few ulps farther than the point kept.
  for (const std::unique_ptr<vertex>& v : query->vertexList) {
    query->maxRadius = std::max(query->maxRadius, v->distFromQ);
  }
  std::sort(query->polygon.begin(), query->polygon.end(), sortVerticesOnAngle);
}
