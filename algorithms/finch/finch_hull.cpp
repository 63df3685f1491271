// The SR: the convex hull of the influence zone's corner points, rebuilt from the zone engine's
// vertices after every facility the zone takes in (shortlist, polar sort, Graham scan).
#include <algorithm>
#include <cstdint>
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
#include "run/kept_storage.h"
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

// The objects from slot i's bisectorsChecked on whose bisectors pass through the vertex, by the
// arithmetic of countBisectorsThrough, for a vertex counted before (none of them is its own).
int countThroughSince(const ZoneVertexSlots& slots, const ZoneObjectSlots& objects,
                      std::size_t i) {
  constexpr double kOnBisector = 1e-11;
  const double vx = slots.x[i], vy = slots.y[i], toQ = slots.toQ[i];
  int through = 0;
  for (std::size_t j = slots.bisectorsChecked[i]; j < objects.size; ++j) {
    const double dx = vx - objects.x[j];
    const double dy = vy - objects.y[j];
    through += static_cast<int>(std::fabs(toQ - (dx * dx + dy * dy)) <= kOnBisector);
  }
  return through;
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

namespace {

// What the SR keeps of the zone from one addition to the next, so that an addition costs what it
// can change rather than a pass over every vertex: which vertices are corners (see lookAt), when
// each of the others is next to be looked at, and the vertices by distance from q. Slot i
// is the engine's slot i, valid while the engine's epoch stays the same.
struct ShortlistState {
  const queryInfo* owner = nullptr;
  std::uint64_t epoch = 0;
  int k = 0;
  std::size_t slotsSeen = 0;   // the slots before this one have been looked at
  std::size_t objectsSeen = 0;  // the number of objects when they last were
  std::vector<std::uint64_t> cornerBits;
  // Per slot, the number of objects at which the vertex is to be looked at again (kNever: a
  // corner, which it stays while it lives), and per number of objects the slots due then (a slot
  // may also stand in a list it has since left: its due says).
  std::vector<std::uint32_t> due;
  std::vector<std::vector<std::uint32_t>> buckets;
  // The live vertices' distFromQ with their slots, largest on top; the dead are dropped as they
  // come to the top.
  std::vector<std::pair<double, std::uint32_t>> farthest;
  static constexpr std::uint32_t kNever = UINT32_MAX;
};

ShortlistState& shortlistState() {
  static KeptStorage<ShortlistState> state;
  return *state;
}

// The order of ShortlistState::farthest's heap.
bool nearerFromQ(const std::pair<double, std::uint32_t>& a,
                 const std::pair<double, std::uint32_t>& b) {
  return a.first < b.first;
}

// Looks at slot i as the pass over every vertex did, with n objects: a vertex is a corner when it
// is within two of k, or when the bisectors through it (counted up to now, which is done only
// when the objects not yet tested could bring it to k) bring its counter to k.
//
// A vertex bounds the zone when crossing the bisectors through it can bring k objects closer
// than q. Two bisectors meet at a vertex in general position, so that is counter k - 1 (a convex
// corner) or k - 2 (a concave one). Repeated facilities share one bisector, and on a lattice
// several bisectors meet in one point: one crossing then adds several objects, and a corner of
// the zone can have any smaller counter. Leaving such a corner out of the hull lets the SR miss
// part of the zone and drops true answers. Below k = 3 every vertex is within two of k. A vertex stays a corner while it lives (counters only grow). One
// that is no corner is at least `short` from k, counting every untested object as passing
// through; each object to come can bring it two nearer (closer than q and within the through
// tolerance at once), so it is looked at again after half that many objects.
void lookAt(ShortlistState& st, const ZoneVertexSlots& slots, const queryInfo& query,
            const ZoneObjectSlots& objects, std::size_t i, int k) {
  vertex* v = slots.records[i];
  const int counter = slots.counter[i];
  const std::size_t n = objects.size;
  bool corner = counter == k - 1 || counter == k - 2;
  long long reach =
      counter + slots.bisectorsThrough[i] + static_cast<long long>(n - slots.bisectorsChecked[i]);
  if (!corner && k > 2 && counter < k - 2 && reach >= k) {
    if (slots.bisectorsChecked[i] > 0) {
      // Counted before: every object since is newer than the vertex's own two, and the count
      // goes on from the table's arrays alone, without the record and its point. The record
      // follows when the count grows.
      const int more = countThroughSince(slots, objects, i);
      slots.bisectorsThrough[i] += more;
      slots.bisectorsChecked[i] = n;
      if (more > 0) {
        v->bisectorsThrough = slots.bisectorsThrough[i];
        v->bisectorsChecked = n;
      }
    } else {
      countBisectorsThrough(*v, query, objects);
      slots.bisectorsThrough[i] = v->bisectorsThrough;
      slots.bisectorsChecked[i] = v->bisectorsChecked;
    }
    reach = counter + slots.bisectorsThrough[i];
    corner = reach >= k;
  }
  if (counter >= k) {
    auto iList = &v;  // the check prints (*iList)->counter, naming the vertex as the engine's do
    RKNN_CHECK((*iList)->counter < k);
  }
  std::uint64_t& word = st.cornerBits[i / 64];
  const std::uint64_t bit = std::uint64_t{1} << (i % 64);
  if (corner) {
    word |= bit;
    st.due[i] = ShortlistState::kNever;
    return;
  }
  word &= ~bit;
  const long long short_ = k - reach;  // at least 1
  const auto dueAt = static_cast<std::uint32_t>(n + std::max<long long>(1, (short_ + 1) / 2));
  st.due[i] = dueAt;
  if (st.buckets.size() <= dueAt) st.buckets.resize(dueAt + 1);
  st.buckets[dueAt].push_back(static_cast<std::uint32_t>(i));
}

// Brings the state up to the zone as it is: every slot looked at anew after the slots moved (or
// for another query or k), otherwise the new slots and those due.
void updateShortlist(ShortlistState& st, int qID) {
  const queryInfo& query = *ex().queryTable[qID];
  const int k = ex().k;
  const ZoneVertexSlots slots = zoneVertexSlots(qID);
  const ZoneObjectSlots objects = zoneObjectSlots(qID);
  RKNN_CHECK(objects.size == query.infList.size());
  const std::size_t n = objects.size;
  st.cornerBits.resize((slots.size + 63) / 64);
  st.due.resize(slots.size);
  // A zone whose counting is deferred keeps the corners itself (only there are its counters
  // known); the state then keeps just the farthest vertex.
  const bool engineKeepsCorners = slots.srCornerBits != nullptr;
  if (st.owner != &query || st.epoch != slots.epoch || st.k != k) {
    st.owner = &query;
    st.epoch = slots.epoch;
    st.k = k;
    std::fill(st.cornerBits.begin(), st.cornerBits.end(), 0);
    for (std::vector<std::uint32_t>& bucket : st.buckets) bucket.clear();
    st.farthest.clear();
    for (std::size_t i = 0; i < slots.size; ++i) {
      if (slots.records[i] == nullptr) continue;  // dead
      if (engineKeepsCorners) {
        st.due[i] = ShortlistState::kNever;
      } else {
        lookAt(st, slots, query, objects, i, k);
      }
      st.farthest.emplace_back(slots.distFromQ[i], static_cast<std::uint32_t>(i));
    }
    std::make_heap(st.farthest.begin(), st.farthest.end(), nearerFromQ);
  } else {
    for (std::size_t i = st.slotsSeen; i < slots.size; ++i) {
      if (slots.records[i] == nullptr) continue;
      if (!engineKeepsCorners) lookAt(st, slots, query, objects, i, k);
      st.farthest.emplace_back(slots.distFromQ[i], static_cast<std::uint32_t>(i));
      std::push_heap(st.farthest.begin(), st.farthest.end(), nearerFromQ);
    }
    for (std::size_t m = st.objectsSeen + 1;
         !engineKeepsCorners && m <= n && m < st.buckets.size(); ++m) {
      std::vector<std::uint32_t> due;
      due.swap(st.buckets[m]);
      for (const std::uint32_t i : due) {
        if (slots.records[i] != nullptr && st.due[i] == m) lookAt(st, slots, query, objects, i, k);
      }
      due.clear();
      st.buckets[m].swap(due);  // the storage back
    }
  }
  st.slotsSeen = slots.size;
  st.objectsSeen = n;
}

}  // namespace

void shortlistPoints(int qID, std::list<CPoint*>* out) {
  ShortlistState& st = shortlistState();
  updateShortlist(st, qID);
  const ZoneVertexSlots slots = zoneVertexSlots(qID);
  // The corners, then the other vertices on the border that are extreme along a side, each in
  // vertexList's order. Deeper vertices bound the zone only where the border of the square clips
  // it.
  std::list<CPoint*> border;
  const std::uint64_t* corners =
      slots.srCornerBits != nullptr ? slots.srCornerBits : st.cornerBits.data();
  for (std::size_t w = 0; w < st.cornerBits.size(); ++w) {
    for (std::uint64_t word = corners[w]; word != 0; word &= word - 1) {
      const std::size_t i = w * 64 + static_cast<std::size_t>(__builtin_ctzll(word));
      if (slots.records[i] != nullptr) out->push_back(slots.points[i]);
    }
    if (!slots.bordersClassified) continue;
    for (std::uint64_t word = slots.borderBits[w] & ~corners[w]; word != 0;
         word &= word - 1) {
      border.push_back(slots.points[w * 64 + static_cast<std::size_t>(__builtin_ctzll(word))]);
    }
  }
  if (!slots.bordersClassified) {
    // A zone the engine has not classed (its table made from a list filled elsewhere): each
    // vertex's border looked at here, and snapped there.
    for (std::size_t i = 0; i < slots.size; ++i) {
      const bool corner = (corners[i / 64] >> (i % 64) & 1) != 0;
      if (slots.records[i] == nullptr || corner) continue;
      bool onBorder = slots.border[i] == 1;
      if (slots.border[i] == 2) {
        onBorder = liesAtDataSpaceBoundary(slots.points[i]);
        if (onBorder) zoneVertexMoved(qID, i);
      }
      if (onBorder) border.push_back(slots.points[i]);
    }
  }
  keepExtremeBoundaryPoints(&border);
  out->splice(out->end(), border);
}

namespace {

// The largest distFromQ of query qID's live vertices, or -1 when there is none.
double farthestVertex(int qID) {
  ShortlistState& st = shortlistState();
  const ZoneVertexSlots slots = zoneVertexSlots(qID);
  while (!st.farthest.empty() && slots.records[st.farthest.front().second] == nullptr) {
    std::pop_heap(st.farthest.begin(), st.farthest.end(), nearerFromQ);
    st.farthest.pop_back();
  }
  return st.farthest.empty() ? -1 : st.farthest.front().first;
}

}  // namespace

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
  query->maxRadius = std::max(query->maxRadius, farthestVertex(qID));
  std::sort(query->polygon.begin(), query->polygon.end(), sortVerticesOnAngle);
}
