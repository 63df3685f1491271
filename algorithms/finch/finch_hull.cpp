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
#include "geometry/constants.h"
#include "geometry/point.h"
#include "geometry/rectangle.h"
#include "run/experiment.h"
#include "run/query_record.h"

namespace {

// Brings v's bisectorsThrough up to date with infList (of `objects` objects, the newest at the
// end): the objects whose bisector passes through the vertex (within 1e-11 in squared
// distance), its own two included. Only the objects added since the vertex was last counted are
// tested. A vertex's location is final once the engine has looked at the border (before any
// pass here sees it), so a count put off to a later pass comes out the same.
inline void countBisectorsThrough(vertex& v, const queryInfo& query,
                                  const ZoneObjectSlots& objects) {
  constexpr double kOnBisector = 1e-11;
  const std::size_t n = objects.size;
  if (v.bisectorsChecked == n) return;
  const double toQ = v.loc->getDist(query.loc.get());
  const double vx = v.loc->coord[0];
  const double vy = v.loc->coord[1];
  int through = 0;
  // The arithmetic of v.loc->getDist(object's location), without a branch per object.
  for (std::size_t i = v.bisectorsChecked; i < n; ++i) {
    const double dx = vx - objects.x[i];
    const double dy = vy - objects.y[i];
    const bool own = (objects.objs[i] == v.obj1) | (objects.objs[i] == v.obj2);
    through += static_cast<int>(!own & (std::fabs(toQ - (dx * dx + dy * dy)) <= kOnBisector));
  }
  v.bisectorsThrough += through;
  v.bisectorsChecked = n;
}

// Keeps one of every group of points within 1e-13 of each other on both axes. Where several
// bisectors meet in one corner of the zone (repeated facilities, lattice points) the engine
// computes that corner once per pair of them, and the copies differ in their last bits. Such
// copies are no repeats to the scan: seen from P0 a copy of P0 takes any angle and lands among far
// points, where its turn, rounding noise of either sign, pops true hull points; and copies
// elsewhere leave edges of about 1e-16 pointing anywhere, whose lines cut through the SR.
void dropNearRepeats(std::list<CPoint*>* L) {
  constexpr double kRepeat = 1e-13;
  std::vector<CPoint*> points(L->begin(), L->end());
  // Ordered by x, so that the points within kRepeat of a point follow it closely.
  std::vector<std::size_t> byX(points.size());
  for (std::size_t i = 0; i < byX.size(); ++i) byX[i] = i;
  std::sort(byX.begin(), byX.end(), [&points](std::size_t a, std::size_t b) {
    return points[a]->coord[0] < points[b]->coord[0];
  });
  // Of two near copies the later one in L goes; exact repeats are left to the scan.
  std::vector<bool> drop(points.size(), false);
  for (std::size_t i = 0; i < byX.size(); ++i) {
    const CPoint* p = points[byX[i]];
    for (std::size_t j = i + 1;
         j < byX.size() && points[byX[j]]->coord[0] - p->coord[0] < kRepeat; ++j) {
      const CPoint* o = points[byX[j]];
      const bool exact = o->coord[0] == p->coord[0] && o->coord[1] == p->coord[1];
      if (!exact && std::fabs(o->coord[1] - p->coord[1]) < kRepeat) {
        drop[std::max(byX[i], byX[j])] = true;
      }
    }
  }
  std::size_t index = 0;
  for (auto it = L->begin(); it != L->end(); ++index) {
    it = drop[index] ? L->erase(it) : std::next(it);
  }
}

// L.sort(sortOnPolarAngle) with GLOBAL_POINT at origin, with each point's angle and distance
// from the origin computed once instead of in every comparison. The comparator's tolerance makes
// it no strict weak order, so the sorted order depends on the very comparisons the merge sort
// makes: the same list sort runs on the same outcomes (the same values compared the same way),
// and so leaves the points in the same order.
void sortOnPolarAngleAbout(const CPoint& origin, std::list<CPoint*>& L) {
  struct Keyed {
    CPoint* p;
    double angle;  // origin.getAngle(p)
    double dist;   // p->getDist(origin)
  };
  std::list<Keyed> keyed;
  for (CPoint* p : L) keyed.push_back({p, origin.getAngle(p), p->getDist(&origin)});
  keyed.sort([](const Keyed& a, const Keyed& b) {
    if (a.angle < b.angle - rknn::kAngleTolerance) return true;
    if (std::fabs(a.angle - b.angle) < rknn::kAngleTolerance) return a.dist < b.dist;
    return false;
  });
  auto out = L.begin();
  for (const Keyed& x : keyed) *out++ = x.p;
}

}  // namespace

void shortlistPoints(int qID, std::list<CPoint*>* out) {
  queryInfo* query = ex().queryTable[qID].get();
  const int k = ex().k;
  const std::size_t objects = query->infList.size();
  std::list<CPoint*> border;
  // Read from the engine's arrays in vertexList's order: a pass over every vertex after every
  // addition, which through the list is a list node, a record and a point apiece.
  const ZoneVertexSlots slots = zoneVertexSlots(qID);
  const ZoneObjectSlots objectSlots = zoneObjectSlots(qID);
  RKNN_CHECK(objectSlots.size == objects);
  for (std::size_t i = 0; i < slots.size; ++i) {
    vertex* v = slots.records[i];
    if (v == nullptr) continue;  // dead
    const int counter = slots.counter[i];
    // A vertex bounds the zone when crossing the bisectors through it can bring k objects closer
    // than q. Two bisectors meet at a vertex in general position, so that is counter k - 1 (a
    // convex corner) or k - 2 (a concave one). Repeated facilities share one bisector, and on a
    // lattice several bisectors meet in one point: one crossing then adds several objects, and a
    // corner of the zone can have any smaller counter. Leaving such a corner out of the hull lets
    // the SR miss part of the zone and drops true answers.
    //
    // Below k = 3 every vertex is within two of k, and the bisector count is not needed. It is
    // not needed either while the objects not yet tested could not bring it to k; it is brought
    // up to date when they could.
    bool corner = counter == k - 1 || counter == k - 2;
    if (!corner && k > 2 && counter < k - 2 &&
        counter + slots.bisectorsThrough[i] +
                static_cast<long long>(objects - slots.bisectorsChecked[i]) >=
            k) {
      countBisectorsThrough(*v, *query, objectSlots);
      slots.bisectorsThrough[i] = v->bisectorsThrough;
      slots.bisectorsChecked[i] = v->bisectorsChecked;
      corner = counter + v->bisectorsThrough >= k;
    }
    if (corner) {
      out->push_back(slots.points[i]);
      continue;
    }
    if (counter >= k) {
      auto iList = &v;  // the check prints (*iList)->counter, naming the vertex as the engine's do
      RKNN_CHECK((*iList)->counter < k);
    }
    // Deeper vertices bound the zone only where the border of the square clips it.
    bool onBorder = slots.border[i] == 1;
    if (slots.border[i] == 2) {
      onBorder = liesAtDataSpaceBoundary(slots.points[i]);
      if (onBorder) zoneVertexMoved(qID, i);
    }
    if (onBorder) border.push_back(slots.points[i]);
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
  queryInfo* query = ex().queryTable[qID].get();
  query->polygon.clear();
  query->hullVertices.clear();  // the records polygon listed
}

void FINCH_computeConvexHull(int qID) {
  queryInfo* query = ex().queryTable[qID].get();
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
  *zoneRun().GLOBAL_POINT = P0;
  // A stable merge sort: the comparator's angle tolerance makes it no strict weak order, which
  // a merge of lists tolerates.
  sortOnPolarAngleAbout(P0, L);

  // Graham scan. A point that makes no left turn (collinear or repeated) is dropped.
  std::vector<CPoint*> S;
  for (CPoint* p : L) {
    while (S.size() > 1 && crossProduct(&S, p) <= 0) S.pop_back();
    S.push_back(p);
  }

  query->hullPoints.clear();
  emptyVPolygon(qID);
  *zoneRun().GLOBAL_POINT = *q;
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
  const ZoneVertexSlots slots = zoneVertexSlots(qID);
  for (std::size_t i = 0; i < slots.size; ++i) {
    if (slots.records[i] != nullptr) {
      query->maxRadius = std::max(query->maxRadius, slots.distFromQ[i]);
    }
  }
  std::sort(query->polygon.begin(), query->polygon.end(), sortVerticesOnAngle);
}
