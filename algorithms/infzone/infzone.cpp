// InfZone drivers, the circle-pruned traversal of the facility tree, the polygon and the point
// and rectangle classifications against it.
#include "algorithms/infzone/infzone.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <memory>
#include <vector>

#include "algorithms/infzone/segment_tests.h"
#include "algorithms/infzone/zone_engine.h"
#include "algorithms/range_count/range_count.h"
#include "common/check.h"
#include "geometry/exact_predicates.h"
#include "geometry/point.h"
#include "geometry/rectangle.h"
#include "index/entry_heap.h"
#include "index/heap.h"
#include "index/node.h"
#include "index/rtree.h"
#include "run/experiment.h"
#include "run/kept_storage.h"
#include "run/pruning_trace.h"
#include "run/query_record.h"
#include "run/user_tree_walk.h"

namespace {

void printProgress(int qID) {
  if (qID % 100 == 0) {
    *ex().progress << "query num " << qID << std::endl;
  }
}

// Releases the query's working data: the trace sees the whole zone first, then the vertices go
// back to the zone engine for the next query, then resetQuery empties the record.
void finishQuery(int qID) {
  traceQueryReady(qID);
  handBackVertices(qID);
  resetQuery(qID);
}

// Whether, seen from q, the boundary of the square's interior starts at direction (dx, dy) when
// turning counter-clockwise: the direction turned by 90 degrees does not leave the square across
// any side that q lies on.
bool isStartDirection(const CPoint* q, double dx, double dy) {
  const double nx = -dy;  // (dx, dy) turned counter-clockwise
  const double ny = dx;
  const double x = q->coord[0];
  const double y = q->coord[1];
  return !((x == 0 && nx < 0) || (x == 1 && nx > 0) || (y == 0 && ny < 0) || (y == 1 && ny > 0));
}

// For a query on a side of the square, the zone's boundary runs along that side through q: its
// vertices there share one angle, and the angle alone does not order them. Along the direction
// in which the boundary leaves q they come nearest first, along the one by which it returns
// farthest first, so that each vertex sits next to the neighbour it shares an edge with.
void orderVerticesAlongSides(const CPoint* q, std::vector<vertex*>& polygon) {
  for (auto run = polygon.begin(); run != polygon.end();) {
    auto end = run + 1;
    while (end != polygon.end() && (*end)->angleFromQ == (*run)->angleFromQ) ++end;
    // The farthest vertex gives the run's direction: a query on a corner has a vertex at q itself.
    const vertex* farthest = *std::max_element(
        run, end, [](const vertex* a, const vertex* b) { return a->distFromQ < b->distFromQ; });
    const CPoint* v = farthest->loc.get();
    const double dx = v->coord[0] - q->coord[0];
    const double dy = v->coord[1] - q->coord[1];
    const bool alongSide = (dx == 0 && (q->coord[0] == 0 || q->coord[0] == 1)) ||
                           (dy == 0 && (q->coord[1] == 0 || q->coord[1] == 1));
    if (end - run > 1 && alongSide) {
      const bool nearestFirst = isStartDirection(q, dx, dy);
      std::sort(run, end, [nearestFirst](const vertex* a, const vertex* b) {
        return nearestFirst ? a->distFromQ < b->distFromQ : a->distFromQ > b->distFromQ;
      });
    }
    run = end;
  }
}

// Whether p lies exactly on a side of the square that q lies on too.
bool liesOnASideThrough(const CPoint* q, const CPoint* p) {
  for (int axis = 0; axis < 2; ++axis) {
    for (double side : {0.0, 1.0}) {
      if (q->coord[axis] == side && p->coord[axis] == side) return true;
    }
  }
  return false;
}

// The zone's own definition: p lies outside when it is beyond the square the zone is clipped to,
// or when at least k facilities of infList are strictly closer to it than q. Distances are
// compared exactly on the stored coordinates (geometry/exact_predicates.h), as the answer's
// definition does: on rounded coordinates a point that is on a bisector on paper lies a rounding
// step to one side of it, and that side counts; and however close two facilities are, the nearer
// one is told apart. The reflections
// only stand for the sides (a point on a side is a rounding step closer to a computed reflection
// than to q), so they count through the square alone. Used where the polygon's edges do not say
// which bisector faces p, or where p lies on or next to it; costs one pass over infList.
bool beatenByK(CPoint* p, int qID) {
  if (!withinDataSpace(p)) return true;
  queryInfo* query = ex().queryTable[qID].get();
  const CPoint& q = *query->loc;
  int closer = 0;
  for (const std::unique_ptr<infobj>& x : query->infList) {
    if (x->objID > 0 && rknn::strictlyCloser(*p, *x->loc, q) && ++closer >= ex().k) return true;
  }
  return false;
}

// Points whose squared distances to q and to the edge's object differ by no more than this, or
// whose squared distance to an end of the edge is no more than this, lie on the edge or at its
// corner as far as the computed polygon can tell: other bisectors may pass through them too.
constexpr double kOnEdge = 1e-11;

// The object both vertices name, or nullptr when they share none.
infobj* sharedObject(vertex* b, vertex* a) {
  infobj* o = getCommonObj(b, a);
  return (o == a->obj1 || o == a->obj2) ? o : nullptr;
}

// Vertex locations are computed intersections and miss the exact point by a few ulps (more where
// bisectors are nearly parallel). Points exactly on the zone's boundary can be inside it, so a
// node whose points lie on an edge or at a corner must not be ruled out by that rounding, and a
// facility whose bisector passes exactly through a corner must not be pruned: coordinates get
// kTouch of room, squared distances the fraction kRoom of their size.
constexpr double kTouch = 1e-13;
constexpr double kRoom = 1e-12;
double withRoom(double squaredDistance) { return squaredDistance * (1 + kRoom); }

// Whether the segment from c to d meets the closed rectangle R widened by kTouch on every side
// (the part of the segment inside it, clipped one axis after the other, is not empty).
bool segmentMeetsRectangle(const CPoint* c, const CPoint* d, CRectangle* R) {
  double t0 = 0;
  double t1 = 1;
  for (int axis = 0; axis < 2; ++axis) {
    const double from = c->coord[axis];
    const double delta = d->coord[axis] - from;
    const double lo = R->getLow()[axis] - kTouch;
    const double hi = R->getHigh()[axis] + kTouch;
    if (delta == 0) {
      if (from < lo || from > hi) return false;
      continue;
    }
    double tLo = (lo - from) / delta;
    double tHi = (hi - from) / delta;
    if (tLo > tHi) std::swap(tLo, tHi);
    t0 = std::max(t0, tLo);
    t1 = std::min(t1, tHi);
    if (t0 > t1) return false;
  }
  return true;
}

// The refinement of a query whose zone is inexact (ZoneRunState::inexact): no polygon decides,
// every candidate is verified by the exact range count instead. The monochromatic candidates are
// every facility (k is raised by the driver, as the facility counts itself); the bichromatic
// ones every user of the user tree. Costly, and met only where facilities lie a hair apart.
void exactRefinement(int qID, bool mono) {
  queryInfo* query = ex().queryTable[qID].get();
  const CPoint* q = query->loc.get();
  const int own = queryOwnFacility(qID);
  CHeap scratch;
  if (mono) {
    ex().verify_util.start();
    verifyEveryFacility(q, own, query->rknnSet, scratch);
    ex().verify_util.stop(ex().verify_time);
    return;
  }
  std::vector<CEntry*> stack;
  walkUserTree(
      stack, [](CEntry*) { return true; },
      [&](CEntry* user) {
        ex().verify_util.start();
        const CPoint p(user->m_mbr->getLow());
        if (lessThanKCloser(&p, q, own, scratch)) {
          ex().UCandidates += 1;
          query->rknnSet.insert(static_cast<int>(-user->m_id));
          if (auto* locations = infZoneRun().answerLocations) {
            locations->push_back(std::make_unique<CPoint>(p.coord[0], p.coord[1]));
          }
        }
        ex().verify_util.stop(ex().verify_time);
      });
}

}  // namespace

void INFZONE_MONO(int qID) {
  printProgress(qID);
  // A facility counts itself among the objects closer to it than q, so it stays an answer while
  // fewer than k + 1 objects beat q.
  ex().k++;
  ex().p1_util.start();
  computeInfluenceZone(qID);
  constructPolygon(qID);
  ex().p1_util.stop(ex().p1_time);

  ex().p2_util.start();
  if (zoneRun().inexact) {
    exactRefinement(qID, true);
  } else {
    INFZONE_MONO_refinement(qID);
  }
  ex().p2_util.stop(ex().p2_time);
  ex().k--;
  finishQuery(qID);
}

void INFZONE_BRNN(int qID) {
  printProgress(qID);
  ex().p1_util.start();
  computeInfluenceZone(qID);
  constructPolygon(qID);
  ex().p1_util.stop(ex().p1_time);

  ex().p2_util.start();
  if (zoneRun().inexact) {
    exactRefinement(qID, false);
  } else {
    INFZONE_BRNN_refinement(qID);
  }
  ex().p2_util.stop(ex().p2_time);
  finishQuery(qID);
}

void computeInfluenceZone(int qID) {
  queryInfo* query = ex().queryTable[qID].get();
  CPoint* q = query->loc.get();
  // Nothing here reads a vertex's counter but the zone's summaries and the polygon's boundary
  // test, which deferred counting keeps exact.
  zoneRun().deferCounting = ex().k >= zoneRun().deferCountingFromK;
  zoneRun().keepSRCorners = false;
  initializeQuery(qID);

  CNode* root = ex().Ftree->getRoot();
  root->m_mbr->blowHuge();  // the root's rectangle is not stored in the tree file
  // Kept from one query to the next with its storage, which would otherwise grow anew (and make
  // malloc consolidate its free lists) in every query; emptied, it is a heap as good as new.
  static KeptStorage<CEntryHeap> kept;
  CEntryHeap& heap = *kept;
  heap.clear();
  heap.insert(0, static_cast<CEntry*>(root));
  // The walk usually ends with hundreds of entries in the heap all beyond the circles' first
  // limit (four times maxRadius, squared distances from q): they are counted as examined at once.
  // A trace sees them taken out in heap order, so it gets the full walk.
  const bool mayFinishEarly = ex().pruningTrace == nullptr;
  CEntryHeap::Rest rest;
  while (!heap.empty()) {
    if (mayFinishEarly && rest.allBeyond(heap, withRoom(4 * query->maxRadius))) {
      ex().EntryPrune_Point_Facility += rest.points();
      ex().EntryPrune_Node_Facility += rest.nodes();
      heap.clear();
      break;
    }
    CEntry* e = heap.top().entry;
    heap.pop();
    rest.taken(e->m_id < 0);
    if (e->m_id < 0) {
      ex().EntryPrune_Point_Facility++;
    } else {
      ex().EntryPrune_Node_Facility++;
    }
    if (prunedByCircles(e->m_mbr, qID)) {
      traceEntryPruned(e);
      continue;
    }
    if (e->m_id < 0) {
      CPoint p(e->m_mbr->getLow());
      // A facility exactly at q has no bisector with q and is never closer than q to anything.
      // One a hair away is a facility like any other: it can be closer than q to other points.
      if (p.coord[0] != q->coord[0] || p.coord[1] != q->coord[1]) {
        ex().num_infObj++;
        addInfObj(static_cast<int>(-e->m_id), &p, qID);
      }
      continue;
    }
    CNode* node = static_cast<CNode*>(e);
    node->load();
    traceNodeRead(node);
    ex().PRUNE_PHASE_IO++;
    // The bounds mode counts facility-tree reads itself, as the lower bound.
    if (infZoneRun().answerLocations == nullptr) {
      ex().FACILITY_TREE_IO++;
    }
    // The children's lines (the identifier, read when the entry leaves the heap, and the
    // rectangle, read now) are all requested before the first is used, so that the reads overlap
    // instead of following one another.
    forEachEntry(node, [](const CEntry* child) {
      __builtin_prefetch(&child->m_id);
      __builtin_prefetch(child->m_mbr.get()->m_high);
    });
    forEachEntry(node, [&](CEntry* child) {
      rest.queued(child->m_id < 0);
      heap.insert(child->m_mbr->getMinDist(q), child);
    });
  }
}

bool prunedByCircles(CRectangle* R, int qID) {
  queryInfo* query = ex().queryTable[qID].get();
  CPoint* q = query->loc.get();
  const double md = R->getMinDist(q);
  // Squared distances: beyond twice the zone's radius is beyond four times its squared radius.
  // The extreme vertices are computed locations; a facility whose bisector passes through one of
  // them on paper may come out a rounding step beyond its circle, yet be closer than q to a point
  // standing exactly there, so the circles are given room (see kRoom).
  if (md > withRoom(4 * query->maxRadius)) {
    return true;
  }
  if (md < 4 * query->minRadius) {
    return false;
  }
  // A facility can cut the zone only where it is nearer to some extreme vertex than q is.
  for (CPoint* c : query->extremePoints) {
    if (withRoom(c->getDist(q)) >= R->getMinDist(c)) {
      return false;
    }
  }
  return true;
}

void constructPolygon(int qID) {
  queryInfo* query = ex().queryTable[qID].get();
  CPoint* q = query->loc.get();
  // The vertices on the zone's boundary (within two of k where only their own two bisectors
  // pass), and the others where the border of the square clips the zone.
  const std::size_t first = query->polygon.size();
  appendZoneBoundaryVertices(qID, query->polygon);
  for (std::size_t i = first; i < query->polygon.size(); ++i) {
    vertex* v = query->polygon[i];
    v->angleFromQ = q->getAngle(v->loc.get());
  }
  // The zone is star-shaped around q, so the angle order is the order of its boundary.
  std::sort(query->polygon.begin(), query->polygon.end(), sortVerticesOnAngle);
  orderVerticesAlongSides(q, query->polygon);
}

bool liesOutOfPolygon(CPoint* p, int qID) {
  queryInfo* query = ex().queryTable[qID].get();
  CPoint* q = query->loc.get();
  const std::vector<vertex*>& polygon = query->polygon;
  // A zone around a query inside the square always keeps boundary vertices.
  RKNN_CHECK(!polygon.empty());

  // On a side through q the zone's vertices all share p's angle, so no edge faces p.
  if (liesOnASideThrough(q, p)) {
    return beatenByK(p, qID);
  }

  vertex probe;
  probe.angleFromQ = q->getAngle(p);
  auto found = std::lower_bound(polygon.begin(), polygon.end(), &probe, sortVerticesOnAngle);
  vertex* A;
  vertex* B;
  if (found == polygon.end() || found == polygon.begin()) {
    A = polygon.back();
    B = polygon.front();
  } else {
    A = *found;
    B = *(found - 1);
  }
  // Where more than two bisectors pass through an end of the edge (several meeting in one point,
  // or objects sharing a location), its vertex records stand side by side at one angle, each
  // naming only two of them, and the pair B, A need not name the bisector the edge lies on.
  if (B->onBisectors > 2 || A->onBisectors > 2) {
    return beatenByK(p, qID);
  }
  infobj* o = sharedObject(B, A);
  if (o == nullptr) {
    return beatenByK(p, qID);
  }
  if (p->getDist(A->loc.get()) <= kOnEdge || p->getDist(B->loc.get()) <= kOnEdge) {
    return beatenByK(p, qID);
  }
  if (o->objID < 0) {
    return !withinDataSpace(p);  // the edge lies on a side of the square
  }
  const double toQuery = p->getDist(q);
  const double toObject = p->getDist(o->loc.get());
  if (fabs(toQuery - toObject) <= kOnEdge) {
    return beatenByK(p, qID);
  }
  return toObject < toQuery;
}

int outsideInfZone(CPoint* p, int qID) {
  queryInfo* query = ex().queryTable[qID].get();
  const double d = p->getDist(query->loc.get());
  // The margin of 1 keeps points just beyond maxRadius for the exact polygon test.
  if (d > query->maxRadius && fabs(d - query->maxRadius) > 1) {
    return 2;
  }
  if (d < query->minRadius && fabs(d - query->minRadius) > 0.00001) {
    return 0;
  }
  return liesOutOfPolygon(p, qID) ? 1 : 0;
}

bool outsideInfZone(CRectangle* R, int qID) {
  queryInfo* query = ex().queryTable[qID].get();
  const double md = R->getMinDist(query->loc.get());
  // maxRadius comes from a computed vertex location; a node holding a point exactly at that
  // vertex may lie a rounding error beyond it.
  if (md > withRoom(query->maxRadius)) {
    return true;
  }
  if (md < query->minRadius) {
    return false;
  }
  return !overlapsInfZone(R, qID);
}

bool overlapsInfZone(CRectangle* R, int qID) {
  CPoint* raw[4];
  R->getCorners(raw);
  std::unique_ptr<CPoint> corners[4];
  for (int i = 0; i < 4; ++i) {
    corners[i].reset(raw[i]);
  }
  for (const std::unique_ptr<CPoint>& corner : corners) {
    if (!liesOutOfPolygon(corner.get(), qID)) {
      return true;
    }
  }
  for (vertex* v : ex().queryTable[qID]->polygon) {
    if (R->contains(v->loc.get())) {
      return true;
    }
  }
  // The four sides and the two diagonals: sides are axis-parallel and never report a crossing,
  // so the diagonals catch an edge that passes through R.
  for (int i = 0; i < 4; ++i) {
    for (int j = i + 1; j < 4; ++j) {
      if (edgeIntersectsInfZone(corners[i].get(), corners[j].get(), qID)) {
        return true;
      }
    }
  }
  // The strict crossing test never reports an edge parallel to an axis, and a rectangle of zero
  // width or height (points with one x, common on rounded coordinates) has only axis-parallel
  // sides and diagonals. A zone passing through R between such edges, or across such an R, would
  // be missed and the users in it lost, so every edge is also clipped against R itself.
  const std::vector<vertex*>& polygon = ex().queryTable[qID]->polygon;
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    const CPoint* c = polygon[i]->loc.get();
    const CPoint* d = polygon[(i + 1) % polygon.size()]->loc.get();
    if (segmentMeetsRectangle(c, d, R)) {
      return true;
    }
  }
  return false;
}

void INFZONE_MONO_refinement(int qID) {
  queryInfo* query = ex().queryTable[qID].get();
  // infList holds the facilities in ascending distance from q after the four reflections.
  for (const std::unique_ptr<infobj>& x : query->infList) {
    // A facility within 1e-7 of q on both axes counts as q's own and is never an answer.
    if (x->objID < 0 || x->loc->isSame(query->loc.get())) {
      continue;
    }
    ex().verify_util.start();
    const int r = outsideInfZone(x->loc.get(), qID);
    if (r == 0) {
      query->rknnSet.insert(x->objID);
    } else if (r == 2) {
      break;  // every later facility is farther from q
    }
    ex().verify_util.stop(ex().verify_time);
  }
}

// A squared distance from q beyond which no point of query's polygon lies: every vertex lies
// within the farthest one's distance, and so does every edge between two (the squared distance
// along a segment is largest at an end), so every point of the zone does. Rounding of the
// distances is covered by orders of magnitude, so points on the boundary, or a rounding step
// from it, are left to the polygon test (as is every point when there is no polygon).
namespace {
double beyondPolygon(const queryInfo& query) {
  if (query.polygon.empty()) return std::numeric_limits<double>::infinity();
  double reach = 0;
  for (const vertex* v : query.polygon) reach = std::max(reach, v->loc->getDist(query.loc.get()));
  return reach * (1 + 1e-9) + 1e-12;
}
}  // namespace

void INFZONE_BRNN_refinement(int qID) {
  queryInfo* query = ex().queryTable[qID].get();
  const double beyond = beyondPolygon(*query);
  const CPoint* q = query->loc.get();
  static KeptStorage<std::vector<CEntry*>> kept;  // its storage kept from one query to the next
  walkUserTreeByRuns(
      *kept, [qID](CEntry* node) { return !outsideInfZone(node->m_mbr, qID); },
      [&](UserRun& users) {
        // A leaf's users are verified in one timed stretch: a clock reading per user cost about
        // as much as some verifications.
        ex().verify_util.start();
        while (CEntry* user = users.next()) {
          CPoint p(user->m_mbr->getLow());
          // Nine in ten users of a leaf that meets the zone lie beyond the polygon's circle (a
          // leaf is larger than the zone); outsideInfZone would find them outside too.
          if (p.getDist(q) > beyond) continue;
          if (outsideInfZone(&p, qID) == 0) {
            ex().UCandidates += 1;
            query->rknnSet.insert(static_cast<int>(-user->m_id));
            if (auto* locations = infZoneRun().answerLocations) {
              locations->push_back(std::make_unique<CPoint>(p.coord[0], p.coord[1]));
            }
          }
        }
        ex().verify_util.stop(ex().verify_time);
      });
}

void releaseInfZoneRecord(queryInfo& r) {
  deleteFacilityMapPoints(r.facilityMap);
  r.extremePoints.clear();
  r.extremePoints.shrink_to_fit();
  // The polygon is rebuilt many times while the zone grows; its storage (over a kilobyte per
  // query) would otherwise stay with every record until the end of the run.
  r.polygon.clear();
  r.polygon.shrink_to_fit();
  r.hullPoints.clear();
  r.vertexList.clear();
}
