// The influence-zone engine: vertices of the bisector arrangement with their counters, the
// reflections that clip the zone to the unit square, and the summaries used for pruning.
#include "algorithms/infzone/zone_engine.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "algorithms/infzone/crossing_sweep.h"
#include "algorithms/infzone/vertex_table.h"
#include "algorithms/infzone/zone_kernels.h"
#include "algorithms/infzone/zone_stance.h"
#include "common/check.h"
#include "geometry/constants.h"
#include "geometry/equation.h"
#include "geometry/point.h"
#include "geometry/rectangle.h"
#include "run/experiment.h"
#include "run/kept_storage.h"

namespace {

// Tolerance of the border snap: intersections computed from the reflections' bisectors land a
// few ulps off the side they belong to.
constexpr double kBorderSnap = 1e-11;

// The bisector of q and an object, with the side strictly closer to q positive (a*x+b*y > c).
//
// A query lying exactly on a side of the square coincides with its reflection across that side,
// and the bisector of two equal points has all coefficients 0: it would meet no other line, the
// zone would lose that side and its polygon the corners where facility bisectors reach it, and
// points beyond such a bisector would be classed inside. The side itself is the line the
// reflection stands for; it takes the bisector's place, with the square on its positive side.
// Counting is unaffected: no point is strictly closer to a reflection at q than to q.
CEquation makeBisector(CPoint* q, CPoint* loc, int objID) {
  const bool coincides = loc->coord[0] == q->coord[0] && loc->coord[1] == q->coord[1];
  if (objID < 0 && objID >= -4 && coincides) {
    // Two points of the side, ordered so that the two-point line puts the square on a*x+b*y > c.
    static const double sides[4][2][2] = {
        {{0, 0}, {0, 1}},  // -1: x = 0, inside x > 0
        {{0, 1}, {1, 1}},  // -2: y = 1, inside y < 1
        {{1, 1}, {1, 0}},  // -3: x = 1, inside x < 1
        {{1, 0}, {0, 0}},  // -4: y = 0, inside y > 0
    };
    const int s = -objID - 1;
    CPoint from(sides[s][0][0], sides[s][0][1]);
    CPoint to(sides[s][1][0], sides[s][1][1]);
    return CEquation(&from, &to, true);
  }
  return CEquation(q, loc);
}

// Objects of infList strictly closer to p than q, except `onBisector`, whose bisector p lies on by
// construction.
int countCloserObjects(CPoint* p, queryInfo* query, const infobj* onBisector) {
  CPoint* q = query->loc.get();
  int counter = 0;
  for (const std::unique_ptr<infobj>& x : query->infList) {
    if (x.get() != onBisector && p->pliesInSpace(q, x->loc.get())) {
      counter++;
    }
  }
  return counter;
}

// Objects at one location have one and the same bisector.
bool sameLocation(const CPoint* a, const CPoint* b) {
  return a->coord[0] == b->coord[0] && a->coord[1] == b->coord[1];
}

// Whether p lies on x's bisector: neither x nor q is strictly closer to it. A reflection lying at
// q itself (a query on that side) is equidistant from everything; the side it stands for is its
// line.
bool liesOnBisector(const CPoint* p, const infobj* x, const CPoint* q) {
  if (sameLocation(x->loc.get(), q)) {
    const int axis = (x->objID == -1 || x->objID == -3) ? 0 : 1;
    const double side = (x->objID == -2 || x->objID == -3) ? 1 : 0;
    return fabs(p->coord[axis] - side) < kBorderSnap;
  }
  return !p->pliesInSpace(q, x->loc.get()) && !p->pliesInSpace(x->loc.get(), q);
}

// Where an object stands against a vertex v on the bisectors of a and b: beyond it (strictly
// closer to v than q), through it (its bisector passes through v), or neither.
enum class Stance { kNeither, kCloser, kThrough };

// One influence object as the counting loops read it: its location by value, next to the others
// in one array, instead of behind the list node, the record and the location's own allocation.
struct ObjectView {
  double x;
  double y;
  const infobj* obj;
  bool atQuery;  // a reflection lying at q itself (a query on that side)
};

// Where object x stands against a vertex v, by distance (dQ is v->getDist(q), computed once per
// vertex by the caller); a reflection lying at q passes through v only where v is on its side.
inline Stance stanceByDistance(const ObjectView& x, const CPoint& v, double dQ, const CPoint* q) {
  const DistanceStance d = stanceByDistanceOnly(x.x, x.y, v.coord[0], v.coord[1], dQ);
  if (d.closer) return Stance::kCloser;
  if (x.atQuery) {
    return liesOnBisector(&v, x.obj, q) ? Stance::kThrough : Stance::kNeither;
  }
  return d.through ? Stance::kThrough : Stance::kNeither;
}

// Where object x stands against a vertex v on the bisectors of the objects at a and b. An object
// sharing a's or b's location has their very bisector. Counted by distance, the few 1e-15 by which
// a computed intersection can miss the line (nearly parallel bisectors) would count it as closer
// and drop a true corner of the zone.
Stance stanceAt(const ObjectView& x, const CPoint& v, double dQ, const CPoint& a,
                const CPoint& b, const CPoint* q) {
  if ((x.x == a.coord[0] && x.y == a.coord[1]) || (x.x == b.coord[0] && x.y == b.coord[1])) {
    return Stance::kThrough;
  }
  return stanceByDistance(x, v, dQ, q);
}

// The influence objects of the query the engine works on as parallel arrays, for the
// intersection and counting kernels below: each location and bisector by value, in infList's
// order. Reading them from the records on every addition was a chase through two pointers per
// object; the arrays follow infList instead (objects are only ever appended) and are refilled
// from it when they no longer match it. Storage is kept from one query to the next. The arrays
// are padded up to paddedSize() with objects far away whose bisectors are parallel to every
// other: no kernel lane finds them closer to a point than q, passing through it, or crossing
// anything, so the kernels need no tail.
class ObjectArrays {
 public:
  // Whether the arrays hold query's infList as it is.
  bool follows(const queryInfo* query) const {
    return owner_ == query && n_ == query->infList.size() &&
           (n_ == 0 || objs_[n_ - 1] == query->infList.back().get());
  }
  // Starts over from query's infList.
  void refill(const queryInfo* query) {
    owner_ = query;
    n_ = 0;
    generalList_.clear();
    atQueryCount_ = 0;
    anyShared_ = false;
    for (const std::unique_ptr<infobj>& x : query->infList) {
      push(x.get(), query->loc.get(), anyAt(x->loc->coord[0], x->loc->coord[1]));
    }
    pad();
  }
  // Appends object x of the query at q; atAnother: an object already in the arrays stands at
  // x's location.
  void push(const infobj* x, const CPoint* q, bool atAnother) {
    anyShared_ = anyShared_ || atAnother;
    if (objs_.size() < n_ + kPadding) {
      const std::size_t room = 2 * (n_ + kPadding);
      for (std::vector<double>* v : {&xs_, &ys_, &fromQ_, &a_, &b_, &c_, &ix_, &iy_}) {
        v->resize(room);
      }
      atQuery_.resize(room);
      objs_.resize(room);
    }
    xs_[n_] = x->loc->coord[0];
    ys_[n_] = x->loc->coord[1];
    atQuery_[n_] = sameLocation(x->loc.get(), q) ? 1 : 0;
    fromQ_[n_] = x->loc->getDist(q);
    if (atAnother || atQuery_[n_] != 0) generalList_.push_back(n_);
    objs_[n_] = x;
    a_[n_] = x->bisector->coeff[0];
    b_[n_] = x->bisector->coeff[1];
    c_[n_] = x->bisector->coeff[2];
    atQueryCount_ += atQuery_[n_];
    ++n_;
    pad();
  }
  // Whether some object stands at (x, y).
  bool anyAt(double x, double y) const {
    bool any = false;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Two objects at a time, the same comparisons.
    const __m128d X = _mm_set1_pd(x);
    const __m128d Y = _mm_set1_pd(y);
    __m128d at = _mm_setzero_pd();
    for (; i + 2 <= n_; i += 2) {
      at = _mm_or_pd(at, _mm_and_pd(_mm_cmpeq_pd(_mm_loadu_pd(xs_.data() + i), X),
                                    _mm_cmpeq_pd(_mm_loadu_pd(ys_.data() + i), Y)));
    }
    any = _mm_movemask_pd(at) != 0;
#endif
    for (; i < n_; ++i) any |= static_cast<int>(xs_[i] == x) & static_cast<int>(ys_[i] == y);
    return any;
  }
  // Whether some object is a reflection lying at q.
  bool anyAtQuery() const { return atQueryCount_ != 0; }
  // Whether two objects stand at one location.
  bool anyShared() const { return anyShared_; }

  std::size_t size() const { return n_; }
  std::size_t paddedSize() const { return padded_; }
  const infobj* obj(std::size_t i) const { return objs_[i]; }
  const infobj* const* objs() const { return objs_.data(); }
  ObjectView view(std::size_t i) const { return {xs_[i], ys_[i], objs_[i], atQuery_[i] != 0}; }
  const double* xs() const { return xs_.data(); }
  const double* ys() const { return ys_.data(); }
  const unsigned char* atQuery() const { return atQuery_.data(); }
  // Each object's squared distance from q.
  const double* fromQ() const { return fromQ_.data(); }
  // The objects from..n-1 that were counted against the vertices one by one, with their own
  // objects (each shares an older object's location, or is a reflection lying at q), rather
  // than by distance alone; ascending.
  std::span<const std::size_t> generalSince(std::size_t from, std::size_t n) const {
    const auto first = std::lower_bound(generalList_.begin(), generalList_.end(), from);
    const auto last = std::lower_bound(first, generalList_.end(), n);
    return {first, last};
  }
  // The bisectors' coefficients.
  const double* a() const { return a_.data(); }
  const double* b() const { return b_.data(); }
  const double* c() const { return c_.data(); }
  // Room for one point per object, (ix[i], iy[i]), filled by the caller.
  double* ix() { return ix_.data(); }
  double* iy() { return iy_.data(); }

 private:
  static constexpr std::size_t kPadding = 8;
  // Squares to 1e200 and more: far beyond every distance in the square, and still finite.
  static constexpr double kFarAway = 1e100;

  void pad() {
    padded_ = (n_ + kPadding - 1) / kPadding * kPadding;
    for (std::size_t i = n_; i < padded_; ++i) {
      xs_[i] = ys_[i] = kFarAway;
      a_[i] = b_[i] = c_[i] = 0;
    }
  }

  const queryInfo* owner_ = nullptr;
  std::size_t n_ = 0;
  std::size_t padded_ = 0;
  int atQueryCount_ = 0;
  bool anyShared_ = false;
  std::vector<double> xs_, ys_, fromQ_, a_, b_, c_, ix_, iy_;
  std::vector<unsigned char> atQuery_;
  std::vector<std::size_t> generalList_;
  std::vector<const infobj*> objs_;
};

ObjectArrays& scratchObjects() {
  static KeptStorage<ObjectArrays> objects;
  return *objects;
}

// One object of the counting pass that needs more than distances: it shares a's or b's location,
// or it is a reflection lying at q.
inline void countRare(const ObjectView& y, const CPoint& v, double dQ, const CPoint& a,
                      const CPoint& b, const CPoint* q, int& c, int& through) {
  const Stance stance = stanceAt(y, v, dQ, a, b, q);
  c += stance == Stance::kCloser;
  through += stance == Stance::kThrough;
}

// Counts, over every object except `skip`, those strictly closer to v than q (into c) and those
// whose bisector passes through v (into through), for the vertex v on the bisectors of the objects
// at a and b, with dQ = v.getDist(q). Stops early once c reaches k: the counter only grows, and
// the caller drops the intersection then. Per object the same operations on the same values as
// stanceAt, two objects at a time where SSE2 is there (the same IEEE operations per lane; only
// the integer counts are summed).
void countAgainstObjects(const ObjectArrays& o, std::size_t skip, const CPoint& v, double dQ,
                         const CPoint& a, const CPoint& b, const CPoint* q, int& c,
                         int& through) {
  const std::size_t n = o.size();
  const double* xs = o.xs();
  const double* ys = o.ys();
  const unsigned char* atQuery = o.atQuery();
  const double ax = a.coord[0], ay = a.coord[1];
  const double bx = b.coord[0], by = b.coord[1];
  std::size_t j = 0;
#if defined(__SSE2__)
  const __m128d vx = _mm_set1_pd(v.coord[0]);
  const __m128d vy = _mm_set1_pd(v.coord[1]);
  const __m128d dq = _mm_set1_pd(dQ);
  // min(1e-15, 1e-11 * dQ): rknn::strictlyCloserTolerance(dQ), the same for every lane.
  const __m128d eps = _mm_set1_pd(rknn::strictlyCloserTolerance(dQ));
  const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
  const __m128d vax = _mm_set1_pd(ax), vay = _mm_set1_pd(ay);
  const __m128d vbx = _mm_set1_pd(bx), vby = _mm_set1_pd(by);
  for (; j + 2 <= n && c < ex().k; j += 2) {
    const __m128d X = _mm_loadu_pd(xs + j);
    const __m128d Y = _mm_loadu_pd(ys + j);
    const __m128d dx = _mm_sub_pd(vx, X);
    const __m128d dy = _mm_sub_pd(vy, Y);
    const __m128d dX = _mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(dy, dy));
    const __m128d apart = _mm_cmpgt_pd(_mm_and_pd(_mm_sub_pd(dX, dq), absMask), eps);
    const int closer = _mm_movemask_pd(_mm_and_pd(_mm_cmpgt_pd(dq, dX), apart));
    const int farther = _mm_movemask_pd(_mm_and_pd(_mm_cmpgt_pd(dX, dq), apart));
    const __m128d atA = _mm_and_pd(_mm_cmpeq_pd(X, vax), _mm_cmpeq_pd(Y, vay));
    const __m128d atB = _mm_and_pd(_mm_cmpeq_pd(X, vbx), _mm_cmpeq_pd(Y, vby));
    const int special = _mm_movemask_pd(_mm_or_pd(atA, atB)) | atQuery[j] | (atQuery[j + 1] << 1) |
                        (skip == j ? 1 : 0) | (skip == j + 1 ? 2 : 0);
    if (special == 0) {
      c += (closer & 1) + (closer >> 1);
      const int neither = 3 & ~(closer | farther);
      through += (neither & 1) + (neither >> 1);
      continue;
    }
    for (int lane = 0; lane < 2; ++lane) {
      const std::size_t i = j + lane;
      if (i == skip) continue;
      if (special >> lane & 1) {
        countRare(o.view(i), v, dQ, a, b, q, c, through);
      } else {
        c += closer >> lane & 1;
        through += ((closer | farther) >> lane & 1) ^ 1;
      }
    }
  }
#endif
  for (; j < n && c < ex().k; ++j) {
    if (j == skip) continue;
    const bool atEnd = ((xs[j] == ax) & (ys[j] == ay)) | ((xs[j] == bx) & (ys[j] == by));
    if (atEnd | (atQuery[j] != 0)) {
      countRare(o.view(j), v, dQ, a, b, q, c, through);
      continue;
    }
    const DistanceStance d = stanceByDistanceOnly(xs[j], ys[j], v.coord[0], v.coord[1], dQ);
    c += d.closer;
    through += d.through;
  }
}

// The objects whose bisectors cross the bisector e of a new object where that can still be a
// corner of query q's zone: inside the square and nearer to q than maxRadius (squared). Their
// indices go to out, ascending, and the crossing points to objects.ix()/iy(), by the arithmetic of
// CEquation::IntersectionPointValue (parallel bisectors have no crossing). Returns how many.
std::size_t crossingsWithin(const CEquation& e, ObjectArrays& objects, const CPoint* q,
                            double maxRadius, std::size_t* out) {
  const zone_kernels::BisectorLanes lanes{objects.a(), objects.b(), objects.c(), objects.ix(),
                                          objects.iy()};
  return zone_kernels::crossingsWithin(e.coeff[0], e.coeff[1], e.coeff[2], lanes,
                                       objects.paddedSize(), q->coord[0], q->coord[1], maxRadius,
                                       out);
}

// The range along each side of the square (in DataSpaceSide's order) of the points added that lie
// on it exactly, and whether a point is the smallest or the largest along some side it lies on.
// Without branches: which sides a border vertex lies on is a coin toss for the branch predictor.
class SideRanges {
 public:
  void add(double x, double y) {
    const bool on[4] = {y == 0, y == 1, x == 0, x == 1};
    const double along[4] = {x, x, y, y};
    for (int side = 0; side < 4; ++side) {
      const double v = along[side];
      ranges_[side].min = (on[side] & (v < ranges_[side].min)) ? v : ranges_[side].min;
      ranges_[side].max = (on[side] & (v > ranges_[side].max)) ? v : ranges_[side].max;
    }
  }
  bool isExtreme(double x, double y) const {
    const bool on[4] = {y == 0, y == 1, x == 0, x == 1};
    const double along[4] = {x, x, y, y};
    bool extreme = false;
    for (int side = 0; side < 4; ++side) {
      const double v = along[side];
      extreme |= on[side] & ((v == ranges_[side].min) | (v == ranges_[side].max));
    }
    return extreme;
  }

 private:
  // Inverted beyond the square's coordinates, so that the first point sets both ends.
  ext ranges_[4] = {{10, -10}, {10, -10}, {10, -10}, {10, -10}};
};

// Scratch storage for at least n indices, kept from one addition to the next: the crossings of
// addInfObj, and separately the vertices an addition changes.
std::size_t* scratchCrossings(std::size_t n) {
  static KeptStorage<std::vector<std::size_t>> indices;
  if (indices->size() < n) indices->resize(n);
  return indices->data();
}
std::size_t* scratchChanged(std::size_t n) {
  static KeptStorage<std::vector<std::size_t>> indices;
  if (indices->size() < n) indices->resize(n);
  return indices->data();
}
// The crossings of one addition as they are counted, kept from one addition to the next.
struct CrossingCounts {
  std::vector<double> vx, vy, dQ;
  std::vector<int> c, through, near;
};

CrossingCounts& scratchCounts(std::size_t n) {
  static KeptStorage<CrossingCounts> counts;
  if (counts->vx.size() < n) {
    for (std::vector<double>* v : {&counts->vx, &counts->vy, &counts->dQ}) v->resize(n);
    counts->c.resize(n);
    counts->through.resize(n);
    counts->near.resize(n);
  }
  return *counts;
}

// Records of the objects of finished queries, with their list nodes, locations and bisectors,
// for the objects of the next: a query adds dozens, four allocations apiece otherwise.
std::list<std::unique_ptr<infobj>>& spareObjects() {
  static KeptStorage<std::list<std::unique_ptr<infobj>>> spare;
  return *spare;
}

// A record for a new object at the front of spareObjects(), as a fresh infobj with a location
// (and the bisector of its last use, if any): a spare one, or allocated when there is none.
infobj* freshSpareObject() {
  std::list<std::unique_ptr<infobj>>& spare = spareObjects();
  if (spare.empty() || !spare.front()->loc) {
    spare.push_front(std::make_unique<infobj>());
    spare.front()->loc = std::make_unique<CPoint>();
  }
  infobj* x = spare.front().get();
  x->objID = 0;
  x->numVertices = 0;
  x->hilbertValue = 0;
  return x;
}

// The engine's vertex table; one query is worked on at a time.
VertexTable& vertexTable() {
  static KeptStorage<VertexTable> table;
  return *table;
}

VertexTable& tableOf(queryInfo* query) {
  VertexTable& table = vertexTable();
  if (!table.follows(query)) {
    // A deferred zone's counters lag behind its objects, and the list does not say by how much.
    RKNN_CHECK(!table.deferring);
    table.rebuild(query);
  }
  return table;
}

// Adds a stance of the added object to vertex i's counters, the table's and the record's.
inline void addStance(VertexTable& table, std::size_t i, int closer, int through) {
  vertex* v = table.records[i];
  v->counter = table.deferred[i].counter = table.counter[i] += closer;
  v->onBisectors = table.deferred[i].onBisectors = table.onBisectors[i] += through;
}

// The added object (at a, atQuery = a reflection at q) against the vertices before firstNew, one
// at a time: the general path, which also looks at each vertex's own objects. The vertices whose
// counters change go to changed, in order; returns how many.
std::size_t countAddedOneByOne(VertexTable& table, std::size_t firstNew, const ObjectView& a,
                               bool filterByDistance, double addedFromQ, const CPoint* q,
                               std::size_t* changed) {
  std::size_t numChanged = 0;
  for (std::size_t i = 0; i < firstNew; ++i) {
    const vertex* v = table.records[i];
    if (v == nullptr) continue;  // dead
    if (filterByDistance && addedFromQ > table.reach[i]) continue;
    const CPoint at(table.x[i], table.y[i]);
    const Stance stance = stanceAt(a, at, table.toQ[i], *v->obj1->loc, *v->obj2->loc, q);
    const int closer = stance == Stance::kCloser;
    const int through = stance == Stance::kThrough;
    if ((closer | through) != 0) {
      addStance(table, i, closer, through);
      changed[numChanged++] = i;
    }
  }
  return numChanged;
}

// The added object at (ax, ay) against the vertices before firstNew by distance alone, for an
// object that shares no location with an older one and no reflection at q: the decisions of
// stanceByDistanceOnly on the same values, for the vertices within the added object's reach, in
// the kernel's lanes. The records of the vertices that changed are brought up to date afterwards.
// The vertices whose counters change go to changed, in order; returns how many.
std::size_t countAddedByDistance(VertexTable& table, std::size_t firstNew, double ax, double ay,
                                 double addedFromQ, std::size_t* changed) {
  const zone_kernels::VertexLanes lanes{table.x.data(),       table.y.data(),
                                        table.toQ.data(),     table.tie.data(),
                                        table.reach.data(),   table.counter.data(),
                                        table.onBisectors.data()};
  const std::size_t numChanged =
      zone_kernels::countAddedByDistance(lanes, firstNew, ax, ay, addedFromQ, changed);
  for (std::size_t n = 0; n < numChanged; ++n) {
    vertex* v = table.records[changed[n]];
    v->counter = table.counter[changed[n]];
    v->onBisectors = table.onBisectors[changed[n]];
  }
  return numChanged;
}

// Deferred counting (ZoneRunState::deferCounting). Vertex i's counters hold the objects before
// synced[i]; it is counted again, against the objects added since, when the query has dueAt[i]
// objects: when enough objects have come to bring its counter and the bisectors through it to k,
// and at once (the next object) when they are that far already.

// The number of objects at which vertex i is next to be counted, with k as it is.
//
// With FINCH's corners kept, also when enough objects have come to bring its counter and FINCH's
// count of the bisectors through it to k: one object can add one to both (closer than q, and
// within FINCH's tolerance of passing through), so that is after half as many.
inline std::uint32_t nextDue(const VertexTable::Deferred& d, int k, bool srCorners) {
  int short_ = k - d.counter - d.onBisectors;
  if (srCorners) short_ = std::min(short_, (k - d.counter - d.bisectorsThrough + 1) / 2);
  return d.synced + static_cast<std::uint32_t>(std::max(1, short_));
}

// Puts vertex i in the list of the number of objects it is next due at, or leaves it for good
// when no object to come can reach it. One due at the next object joins the hot vertices
// instead, where heating is on and mayHeat (a vertex whose border has been looked at: the hot
// copy of its location must not move).
inline void scheduleVertex(VertexTable& table, std::size_t i, int k, bool mayHeat) {
  VertexTable::Deferred& d = table.deferred[i];
  if (table.freezing && table.nearestToCome > d.reach) {
    d.dueAt = VertexTable::kNever;
    return;
  }
  d.dueAt = nextDue(d, k, table.srCorners);
  // Only a vertex counted up to now, the hot count taking the objects from the next on, and not
  // one already beaten (after a change of k every vertex is scheduled before the beaten ones
  // are removed). Heating vertices further from the boundary was slower: a hot vertex is
  // counted at every addition until it is beaten, and is never left for good.
  if (mayHeat && table.heating && d.synced == table.hotSynced && d.dueAt == d.synced + 1 &&
      d.counter < k) {
    table.hot.push(static_cast<std::uint32_t>(i), d);
    d.dueAt = VertexTable::kHot;
    return;
  }
  if (table.dueBuckets.size() <= d.dueAt) table.dueBuckets.resize(d.dueAt + 1);
  table.dueBuckets[d.dueAt].push_back(static_cast<std::uint32_t>(i));
}

// Every live vertex in the list it is due at, the lists made anew (after the slots moved; the
// hot vertices have been cooled).
void scheduleAll(VertexTable& table, int k) {
  for (std::vector<std::uint32_t>& bucket : table.dueBuckets) bucket.clear();
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table.records[i] != nullptr) scheduleVertex(table, i, k, i < table.bordersKnown);
  }
}

// The hot vertices against the newest object, the n-th, as counting every vertex counts it (by
// distance within reach; a newest object that needs the vertices' own objects sends every hot
// vertex to the due list of now instead, whose count looks at them). A changed vertex is on the
// boundary now: its counters go to the table and the record, its slot to changed; when beaten it
// leaves the hot set, its counters to its Deferred record too (a hot vertex's own are written
// back when it cools). Returns the new numChanged.
std::size_t countHotVertices(VertexTable& table, const ObjectArrays& objects, std::size_t n,
                             std::size_t* changed, std::size_t numChanged) {
  VertexTable::HotVertices& hot = table.hot;
  const std::size_t newest = n - 1;
  if (!objects.generalSince(newest, n).empty()) {
    table.coolHot();  // counted against n - 1 objects, due at n
    table.hotSynced = static_cast<std::uint32_t>(n);
    return numChanged;
  }
  table.hotSynced = static_cast<std::uint32_t>(n);
  if (hot.size() == 0) return numChanged;
  static KeptStorage<std::vector<std::size_t>> scratch;
  if (scratch->size() < hot.size() + 8) scratch->resize(hot.size() + 8);
  std::size_t* hotChanged = scratch->data();
  const zone_kernels::VertexLanes lanes{hot.x.data(),          hot.y.data(),     hot.toQ.data(),
                                        hot.tie.data(),        hot.reach.data(), hot.counter.data(),
                                        hot.onBisectors.data()};
  const std::size_t m =
      zone_kernels::countAddedByDistance(lanes, hot.size(), objects.xs()[newest],
                                         objects.ys()[newest], objects.fromQ()[newest], hotChanged);
  const int k = ex().k;
  // Last first: a beaten vertex's place takes the last place's vertex, which is then done.
  for (std::size_t j = m; j-- > 0;) {
    const std::size_t h = hotChanged[j];
    const std::uint32_t i = hot.slot[h];
    const int c = hot.counter[h];
    const int b = hot.onBisectors[h];
    vertex* v = table.records[i];
    RKNN_CHECK(v != nullptr);  // a hot vertex leaves the set before it dies
    v->counter = table.counter[i] = c;
    v->onBisectors = table.onBisectors[i] = b;
    changed[numChanged++] = i;
    if (c >= k) {
      VertexTable::Deferred& d = table.deferred[i];
      d.counter = c;
      d.onBisectors = b;
      d.synced = static_cast<std::uint32_t>(n);
      hot.swapRemove(h);  // the caller removes the vertex
    }
  }
  return numChanged;
}

// Vertex i's record and the table's arrays take its Deferred record's counters (FINCH's count
// too, over n objects, with its corners kept).
void followDeferred(VertexTable& table, std::size_t i, std::size_t n) {
  const VertexTable::Deferred& d = table.deferred[i];
  vertex* v = table.records[i];
  v->counter = table.counter[i] = d.counter;
  v->onBisectors = table.onBisectors[i] = d.onBisectors;
  if (table.srCorners) {
    v->bisectorsThrough = table.bisectorsThrough[i] = d.bisectorsThrough;
    v->bisectorsChecked = table.bisectorsChecked[i] = n;
  }
}

// Counts the objects from synced up to n against vertex i, each as the addition of that object
// counts it (by distance within the vertex's reach, or one by one with the vertex's own objects:
// ObjectArrays::generalSince). Returns whether the vertex is now on the boundary with counters that
// changed: its class is then to be set again.
bool countSinceSynced(VertexTable& table, const ObjectArrays& objects, std::size_t i,
                      std::size_t n, const CPoint* q) {
  VertexTable::Deferred& d = table.deferred[i];
  const std::size_t from = d.synced;
  d.synced = static_cast<std::uint32_t>(n);
  if (from >= n) return false;
  const zone_kernels::ObjectLanes lanes{objects.xs(), objects.ys(), objects.fromQ()};
  zone_kernels::VertexStance s =
      zone_kernels::countObjectsByDistance(lanes, from, n, d.x, d.y, d.toQ, d.tie, d.reach);
  // The kernel took every object by distance; those counted one by one are counted again.
  for (const std::size_t j : objects.generalSince(from, n)) {
    const DistanceStance byDistance =
        stanceByDistanceWith(objects.xs()[j], objects.ys()[j], d.x, d.y, d.toQ, d.tie);
    const bool near = !(objects.fromQ()[j] > d.reach);
    s.closer -= near & byDistance.closer;
    s.through -= near & byDistance.through;
    const vertex* v = table.records[i];
    const Stance stance =
        stanceAt(objects.view(j), CPoint(d.x, d.y), d.toQ, *v->obj1->loc, *v->obj2->loc, q);
    s.closer += stance == Stance::kCloser;
    s.through += stance == Stance::kThrough;
  }
  const int k = ex().k;
  const int near = table.srCorners ? s.near : 0;
  if ((s.closer | s.through | near) == 0) return false;
  d.counter += s.closer;
  d.onBisectors += s.through;
  d.bisectorsThrough += near;
  // Below the boundary a vertex's class stays what it was (none), and the record and the
  // parallel arrays may lag behind the counters here: whoever reads them only asks whether the
  // vertex is on the boundary, which they still answer right. From the boundary on they follow;
  // with FINCH's corners kept, from a corner on too.
  const bool boundary = d.counter + d.onBisectors >= k;
  const bool srCorner = table.srCorners && d.counter + d.bisectorsThrough >= k;
  if (!boundary && !srCorner) return false;
  followDeferred(table, i, n);
  return true;
}

// FINCH's count of the bisectors through new vertex i over every object (its own two, and those of
// the objects within 1e-11 in squared distance, as the SR counts them), where the crossing count
// did not give it (a vertex made one object at a time, or moved onto the border since).
void countNewVertexThrough(VertexTable& table, const ObjectArrays& objects, std::size_t i) {
  constexpr double kOnBisector = 1e-11;
  const vertex* v = table.records[i];
  const double vx = table.x[i], vy = table.y[i], toQ = table.toQ[i];
  int through = 2;
  for (std::size_t j = 0; j < objects.size(); ++j) {
    const bool own = objects.obj(j) == v->obj1 || objects.obj(j) == v->obj2;
    const double dx = vx - objects.xs()[j];
    const double dy = vy - objects.ys()[j];
    through += static_cast<int>(!own & (std::fabs(toQ - (dx * dx + dy * dy)) <= kOnBisector));
  }
  table.records[i]->bisectorsThrough = table.bisectorsThrough[i] = through;
  table.records[i]->bisectorsChecked = table.bisectorsChecked[i] = objects.size();
  table.deferred[i].bisectorsThrough = through;
}

// How far (squared, from q) an object may come nearer than the farthest before it, for the
// promise of deferred counting: equal heap keys (within 1e-10) leave in no fixed order.
constexpr double kOrderSlack = 1e-9;

// Takes the newest object (the n-th) into the promise that objects come nearest first. When it
// breaks it, every vertex left for good is counted up to now (into changed, from numChanged on)
// and due again, and none is left again in this query. Returns the new numChanged.
std::size_t keepOrderPromise(VertexTable& table, const ObjectArrays& objects, std::size_t n,
                             const CPoint* q, std::size_t* changed, std::size_t numChanged) {
  const double fromQ = objects.fromQ()[n - 1];
  // The reflections of q (the first four objects) lie anywhere; the promise starts after them.
  if (objects.obj(n - 1)->objID < 0) return numChanged;
  if (!table.freezing) {
    if (table.nearestToCome == 0) {  // the first facility: the promise starts
      table.freezing = true;
      table.nearestToCome = fromQ - kOrderSlack;
    }
    return numChanged;
  }
  if (fromQ < table.nearestToCome) {
    table.freezing = false;
    for (std::size_t i = 0; i < table.size(); ++i) {
      if (table.records[i] == nullptr || table.deferred[i].dueAt != VertexTable::kNever) continue;
      if (countSinceSynced(table, objects, i, n, q)) changed[numChanged++] = i;
      if (table.counter[i] < ex().k) scheduleVertex(table, i, ex().k, true);
    }
    table.nearestToCome = -1;  // never again
    return numChanged;
  }
  table.nearestToCome = std::max(table.nearestToCome, fromQ - kOrderSlack);
  return numChanged;
}

// The deferred form of counting an addition: the vertices due now, that is with n objects, are
// counted against the objects since they were last counted, and those left below k are due
// again. The vertices whose counters change go to changed; returns how many.
std::size_t countDueVertices(VertexTable& table, const ObjectArrays& objects, std::size_t n,
                             const CPoint* q, std::size_t* changed) {
  const int k = ex().k;
  if (table.dueBuckets.size() <= n) return 0;
  // Taken out of the list first: scheduling again may grow the lists' vector.
  std::vector<std::uint32_t> due;
  due.swap(table.dueBuckets[n]);
  std::size_t numChanged = 0;
  // The records lie scattered over the table: each is asked for well before it is read, so that
  // the cache misses overlap instead of following one another.
  constexpr std::size_t kAhead = 16;
  for (std::size_t m = 0; m < std::min(kAhead, due.size()); ++m) {
    __builtin_prefetch(&table.deferred[due[m]]);
  }
  for (std::size_t m = 0; m < due.size(); ++m) {
    if (m + kAhead < due.size()) __builtin_prefetch(&table.deferred[due[m + kAhead]]);
    const std::uint32_t i = due[m];
    if (table.deferred[i].dueAt != n) continue;  // gone (kNever), or moved on
    if (countSinceSynced(table, objects, i, n, q)) changed[numChanged++] = i;
    if (table.deferred[i].counter < k) scheduleVertex(table, i, k, true);
  }
  due.clear();
  table.dueBuckets[n].swap(due);  // the storage back, for a later query
  return numChanged;
}

// Looks whether vertex i lies on the border of the square, snapping it there.
inline void lookAtBorder(VertexTable& table, std::size_t i, const CPoint* q) {
  const bool snapped = liesAtDataSpaceBoundary(table.points[i]);
  table.border[i] = snapped ? VertexTable::kOnBorder : VertexTable::kInside;
  if (!snapped) return;
  table.reload(i, q);
  // Moved: FINCH's count, if taken where the vertex was, is to be taken again.
  vertex* v = table.records[i];
  v->bisectorsThrough = table.bisectorsThrough[i] = 2;
  v->bisectorsChecked = table.bisectorsChecked[i] = 0;
}

// Calls f(i) for every slot i whose bit is set in bits, ascending.
template <typename F>
void forEachBit(const std::vector<std::uint64_t>& bits, F&& f) {
  for (std::size_t w = 0; w < bits.size(); ++w) {
    for (std::uint64_t word = bits[w]; word != 0; word &= word - 1) {
      f(w * 64 + static_cast<std::size_t>(__builtin_ctzll(word)));
    }
  }
}

// A vertex on the border of the square, for the border's extreme points.
struct BorderPoint {
  double x, y;
  CPoint* point;
};

std::vector<BorderPoint>& scratchBorder() {
  static KeptStorage<std::vector<BorderPoint>> points;
  return *points;
}

// Sets query's maxRadius from the largest distFromQ of the vertices on the boundary or on the
// border, and minRadius.
void setRadii(queryInfo& query, const VertexTable& table, double maxRadius) {
  // Until some vertex is within two of k the zone's boundary is not known yet; 10 exceeds every
  // squared distance inside the unit square.
  if (table.boundaryCount == 0 || zoneRun().INITIALIZING) {
    query.maxRadius = 10;
  } else {
    // The zone only shrinks as objects are added; a farther boundary vertex than before is the
    // mark of an imprecise crossing. The larger radius is kept: it prunes less.
    if (!(query.maxRadius >= maxRadius)) zoneRun().inexact = true;
    query.maxRadius = maxRadius;
  }
  query.minRadius = 0;
}

// Appends to extremes, in their order, the points of `border` that are extreme along a side.
void appendExtremeBorderPoints(const std::vector<BorderPoint>& border,
                               std::vector<CPoint*>& extremes) {
  SideRanges ranges;
  for (const BorderPoint& b : border) ranges.add(b.x, b.y);
  for (const BorderPoint& b : border) {
    if (ranges.isExtreme(b.x, b.y)) extremes.push_back(b.point);
  }
}

// The summaries (maxRadius, minRadius and extremePoints) read through the class bits, from the
// table's arrays. extremePoints: the corner candidates, then the border points that are extreme
// along a side, each in vertexList's order; it keeps its storage from one addition to the next.
// The points are vertex locations, owned by vertexList; the table's coordinates are the points'
// own once the border has been looked at (a snapped vertex is read again).
void summarizeFromBits(queryInfo& query, const VertexTable& table) {
  double maxRadius = 0;
  for (std::size_t w = 0; w < table.boundaryBits.size(); ++w) {
    for (std::uint64_t word = table.boundaryBits[w] | table.borderBits[w]; word != 0;
         word &= word - 1) {
      const std::size_t i = w * 64 + static_cast<std::size_t>(__builtin_ctzll(word));
      maxRadius = std::max(maxRadius, table.distFromQ[i]);
    }
  }
  setRadii(query, table, maxRadius);
  std::vector<CPoint*>& extremes = query.extremePoints;
  extremes.clear();
  forEachBit(table.cornerBits, [&](std::size_t i) { extremes.push_back(table.points[i]); });
  std::vector<BorderPoint>& border = scratchBorder();
  border.clear();
  forEachBit(table.borderBits, [&](std::size_t i) {
    border.push_back({table.x[i], table.y[i], table.points[i]});
  });
  appendExtremeBorderPoints(border, extremes);
}

// The same summaries, from the slots the table keeps of them (VertexTable::summarySlots). A
// slot's classes decide where it goes without a branch: they are a coin toss for the branch
// predictor.
void summarizeFromSlots(queryInfo& query, const VertexTable& table) {
  const std::vector<VertexTable::SummarySlot>& slots = table.summarySlots;
  std::vector<CPoint*>& extremes = query.extremePoints;
  std::vector<BorderPoint>& border = scratchBorder();
  extremes.resize(slots.size());
  border.resize(slots.size());
  std::size_t corners = 0, borders = 0;
  double maxRadius = 0;
  for (const VertexTable::SummarySlot& s : slots) {
    maxRadius = std::max(maxRadius, s.distFromQ);
    const unsigned shift = s.slot % 64;
    extremes[corners] = s.point;
    corners += table.cornerBits[s.slot / 64] >> shift & 1;
    border[borders] = {s.x, s.y, s.point};
    borders += table.borderBits[s.slot / 64] >> shift & 1;
  }
  extremes.resize(corners);
  border.resize(borders);
  setRadii(query, table, maxRadius);
  appendExtremeBorderPoints(border, extremes);
}

// Zones of this many slots and more keep the slots of their summaries (VertexTable::
// summarySlots) from one addition to the next. Smaller ones read them through the class bits:
// their arrays are in the cache (some 5,000 slots at k = 50 on a million points, 19,000 at
// k = 100 on 100,000), and keeping the slots costs a merge per addition. At k = 1,000 on 100,000
// points (1.8 million slots) keeping them took about 0.9 times the time of a query.
constexpr std::size_t kSummarySlotsFrom = 1 << 16;

// The second half of an addition, whose object is infList.back(): counts it against the older
// vertices (those before firstNew; the later ones lie on its bisector and were counted against it
// when created), drops the vertices that k objects now beat, and rebuilds maxRadius, minRadius and
// extremePoints. sharesALocation: an older object stands at the added one's very location.
//
// Only the vertices the object changes, and the new ones, change class; the summaries are read
// from the table's class bits. Before the first addition of a query, or after k changed, every
// vertex is looked at.
void updateZone(int qID, VertexTable& table, std::size_t firstNew, bool sharesALocation) {
  queryInfo* query = ex().queryTable[qID].get();
  CPoint* q = query->loc.get();
  const infobj* added = query->infList.back().get();
  const ObjectView addedView{added->loc->coord[0], added->loc->coord[1], added,
                             sameLocation(added->loc.get(), q)};
  // Only an object at the very location of another can share a vertex's bisector without
  // creating the vertex (or a reflection at q, whose side passes through the vertices on it);
  // when neither is the case, the vertices' own objects need not be looked at. An object can be
  // closer to a vertex than q, or pass through it, only within twice the vertex's distance from q
  // (triangle inequality): vertices nearer to q than that are left as they are (the general path
  // looks at all).
  const bool byDistance = !sharesALocation && !addedView.atQuery;
  const double addedFromQ = added->loc->getDist(q);
  std::size_t* changed = scratchChanged(table.size() + 8);  // room for the last eight lanes
  std::size_t numChanged = 0;
  if (table.deferring) {
    ObjectArrays& objects = scratchObjects();
    if (!objects.follows(query)) objects.refill(query);
    const std::size_t n = objects.size();
    if (table.srCorners) {
      // FINCH's count of a new vertex is due with it: its border is looked at first (a vertex
      // moved onto the border counts at its new place), then the count is made where the
      // crossing count did not give it.
      for (std::size_t i = table.bordersKnown; i < table.size(); ++i) {
        if (table.records[i] != nullptr) lookAtBorder(table, i, q);
      }
      table.classified = std::min(table.classified, table.bordersKnown);
      table.bordersKnown = table.size();
      for (std::size_t i = firstNew; i < table.size(); ++i) {
        if (table.records[i] != nullptr && table.bisectorsChecked[i] != n) {
          countNewVertexThrough(table, objects, i);
        }
      }
    }
    // A change of k moves every vertex's due point: all are counted up to now, and due anew.
    // The table and the records take every vertex's counters: below the old boundary they could
    // lag behind, and a smaller k can put such a vertex on the boundary without an object that
    // changes it (a vertex left for good, too).
    if (table.classifiedK != ex().k) {
      table.coolHot();
      table.hotSynced = static_cast<std::uint32_t>(n);
      for (std::size_t i = 0; i < firstNew; ++i) {
        if (table.records[i] == nullptr) continue;
        if (countSinceSynced(table, objects, i, n, q)) changed[numChanged++] = i;
        followDeferred(table, i, n);
      }
      scheduleAll(table, ex().k);
    } else {
      numChanged = countHotVertices(table, objects, n, changed, 0);
      numChanged += countDueVertices(table, objects, n, q, changed + numChanged);
      numChanged = keepOrderPromise(table, objects, n, q, changed, numChanged);
      // New vertices wait for their border to be looked at before they may heat.
      for (std::size_t i = firstNew; i < table.size(); ++i) {
        if (table.records[i] != nullptr) scheduleVertex(table, i, ex().k, false);
      }
    }
  } else {
    numChanged =
        byDistance
            ? countAddedByDistance(table, firstNew, addedView.x, addedView.y, addedFromQ, changed)
            : countAddedOneByOne(table, firstNew, addedView, byDistance, addedFromQ, q, changed);
  }

  // The vertices k objects now beat are among those changed (the new ones are below k), unless
  // the classes start over.
  if (table.classifiedK != ex().k) {
    table.classified = 0;
    table.classifiedK = ex().k;
  }
  if (table.classified == 0) {
    table.removeBeaten(ex().k, query->vertexList);
  } else {
    for (std::size_t n = 0; n < numChanged; ++n) {
      if (table.counter[changed[n]] >= ex().k) table.remove(changed[n], query->vertexList);
    }
  }
  if (table.compactIfSparse() && table.deferring) scheduleAll(table, ex().k);

  // The border is looked at once per vertex, after its first counting.
  {
    const std::size_t first = table.bordersKnown;
    for (std::size_t i = first; i < table.size(); ++i) {
      if (table.records[i] != nullptr) lookAtBorder(table, i, q);
    }
    table.bordersKnown = table.size();
    table.classified = std::min(table.classified, first);
  }
  // Large zones keep the slots of their summaries from one addition to the next; slots
  // classified anew (after compaction or a change of k) are summarized anew.
  const bool keepSummarySlots = zoneRun().summarySlotsAlways || table.size() >= kSummarySlotsFrom;
  if (!keepSummarySlots || table.classified < table.summarized) table.summarized = 0;
  static KeptStorage<std::vector<std::uint32_t>> joinedStorage;
  std::vector<std::uint32_t>& joined = *joinedStorage;
  for (std::size_t n = 0; n < numChanged; ++n) {
    const std::size_t i = changed[n];
    if (i >= table.classified) continue;
    const bool was = keepSummarySlots && table.inSummaries(i);
    table.classify(i, ex().k);
    if (keepSummarySlots && !was && table.inSummaries(i)) {
      joined.push_back(static_cast<std::uint32_t>(i));
    }
  }
  table.classifyFrom(table.classified, ex().k);
  table.classified = table.size();
  if (keepSummarySlots) {
    table.updateSummarySlots(joined);
    summarizeFromSlots(*query, table);
  } else {
    summarizeFromBits(*query, table);
  }
}

}  // namespace

bool preciseCrossing(double dQ, double d) {
  const double residual = fabs(dQ - d);
  return residual < 0.00000000001 && residual <= 1e-9 * dQ;
}

void initializeQuery(int qID) {
  queryInfo* query = ex().queryTable[qID].get();
  vertexTable().rebuild(query);
  vertexTable().deferring = zoneRun().deferCounting;
  vertexTable().srCorners = zoneRun().deferCounting && zoneRun().keepSRCorners;
  // FINCH's corners need FINCH's count of the bisectors through a vertex, which the hot count
  // does not take.
  vertexTable().heating = zoneRun().deferCounting && !zoneRun().keepSRCorners;
  scratchObjects().refill(query);
  zoneRun().INITIALIZING = true;
  zoneRun().inexact = false;
  query->zoneMBR = std::make_unique<CRectangle>(query->loc->coord);
  query->zoneMBR->blowHuge();

  const double qx = query->loc->coord[0];
  const double qy = query->loc->coord[1];
  // Reflections of q across x = 0, y = 1, x = 1 and y = 0: their bisectors with q are the sides.
  const double reflections[4][2] = {{-qx, qy}, {qx, 2 - qy}, {2 - qx, qy}, {qx, -qy}};
  for (int i = 0; i < 4; ++i) {
    CPoint reflection(reflections[i][0], reflections[i][1]);
    addInfObj(-(i + 1), &reflection, qID);
  }
  zoneRun().INITIALIZING = false;
}

void addInfObj(int objID, CPoint* p, int qID) {
  queryInfo* query = ex().queryTable[qID].get();
  CPoint* q = query->loc.get();
  VertexTable& table = tableOf(query);

  // Made in a spare record, which joins infList at the end of the addition.
  infobj* const newObj = freshSpareObject();
  newObj->objID = objID;
  *newObj->loc = CPoint(p->coord[0], p->coord[1]);
  if (newObj->bisector) {
    *newObj->bisector = makeBisector(q, newObj->loc.get(), objID);
  } else {
    newObj->bisector = std::make_unique<CEquation>(makeBisector(q, newObj->loc.get(), objID));
  }
  const CPoint& newLoc = *newObj->loc;

  // The objects as arrays for the kernels below.
  ObjectArrays& objects = scratchObjects();
  if (!objects.follows(query)) objects.refill(query);
  const bool sharesALocation = objects.anyAt(newLoc.coord[0], newLoc.coord[1]);
  const bool anyAtQuery = objects.anyAtQuery();
  // Counting by distance alone holds where no object shares the location of the two that make a
  // vertex, and none is a reflection at q.
  const bool byDistance = !objects.anyShared() && !sharesALocation && !anyAtQuery;

  // Only crossings that can still be corners of the zone are kept: outside the square or beyond
  // the farthest boundary vertex, k objects already beat them.
  std::size_t* crossing = scratchCrossings(objects.paddedSize());
  const std::size_t numCrossings =
      crossingsWithin(*newObj->bisector, objects, q, query->maxRadius, crossing);

  // Counted by distance, all the crossings at once: their locations, distances from q, and the
  // object each lies on the bisector of (left out: counted in through already).
  CrossingCounts& counts = scratchCounts(numCrossings);
  for (std::size_t ci = 0; ci < numCrossings; ++ci) {
    const std::size_t xi = crossing[ci];
    const CPoint intersection(objects.ix()[xi], objects.iy()[xi]);
    counts.vx[ci] = intersection.coord[0];
    counts.vy[ci] = intersection.coord[1];
    counts.dQ[ci] = intersection.getDist(q);
  }
  if (byDistance) {
    const zone_kernels::CrossingLanes lanes{counts.vx.data(), counts.vy.data(), counts.dQ.data(),
                                            crossing, numCrossings, counts.c.data(),
                                            counts.through.data(), counts.near.data()};
    static KeptStorage<zone_kernels::CrossingSweep> sweep;
    sweep->count(newObj->bisector->coeff[0], newObj->bisector->coeff[1], q->coord[0], q->coord[1],
                 objects.xs(), objects.ys(), objects.size(), objects.paddedSize(), lanes,
                 zoneRun().sweepAlways);
  }

  const std::size_t firstNew = table.size();
  for (std::size_t ci = 0; ci < numCrossings; ++ci) {
    const std::size_t xi = crossing[ci];
    infobj* x = const_cast<infobj*>(objects.obj(xi));  // owned by infList, which is not const
    const CPoint intersection(counts.vx[ci], counts.vy[ci]);
    const double dQ = counts.dQ[ci];
    // The crossing lies on both bisectors by construction, so it is as far from each object as
    // from q up to rounding; where nearly parallel bisectors make the rounding large, the zone
    // built on it cannot decide answers (see ZoneRunState::inexact).
    if (!preciseCrossing(dQ, intersection.getDist(&newLoc)) ||
        !preciseCrossing(dQ, intersection.getDist(x->loc.get()))) {
      zoneRun().inexact = true;
    }

    // The new object is not in infList yet; the intersection lies on x's bisector by
    // construction, and on the bisectors of the objects that share x's or the new location.
    int c = 0;
    int through = 2;
    if (byDistance) {
      c = counts.c[ci];
      through += counts.through[ci];
    } else {
      countAgainstObjects(objects, xi, intersection, dQ, newLoc, *x->loc, q, c, through);
    }
    if (c < ex().k) {
      const VertexTable::Position at = table.create(query->vertexList);
      vertex* v = at->get();
      v->counter = c;
      v->onBisectors = through;
      v->distFromQ = dQ;
      *v->loc = intersection;
      v->obj1 = newObj;
      v->obj2 = x;
      v->angleFromQ = 0;
      v->objID1 = objID;
      v->objID2 = x->objID;
      if (byDistance) {
        // FINCH's count of the bisectors through the vertex, taken with the others: over every
        // object but the two that make it (the new one is not among the arrays' yet).
        v->bisectorsThrough = 2 + counts.near[ci];
        v->bisectorsChecked = objects.size() + 1;
      }
      newObj->numVertices++;
      x->numVertices++;
      table.append(at, q, objects.size() + 1);  // the new object passes through it
    }
  }

  query->infList.splice(query->infList.end(), spareObjects(), spareObjects().begin());
  objects.push(query->infList.back().get(), q, sharesALocation);
  updateZone(qID, table, firstNew, sharesALocation);
}

void updateCountersAndRemoveIntersections(CPoint* /*p, the location of infList.back()*/, int qID) {
  queryInfo* query = ex().queryTable[qID].get();
  const infobj* added = query->infList.back().get();
  bool sharesALocation = false;
  for (const std::unique_ptr<infobj>& x : query->infList) {
    if (x.get() != added && sameLocation(x->loc.get(), added->loc.get())) {
      sharesALocation = true;
      break;
    }
  }
  VertexTable& table = tableOf(query);
  // The vertices the object created come last, each naming it first.
  std::size_t firstNew = table.size();
  while (firstNew > 0 && table.records[firstNew - 1] != nullptr &&
         table.records[firstNew - 1]->obj1 == added) {
    --firstNew;
  }
  updateZone(qID, table, firstNew, sharesALocation);
}

void handBackVertices(int qID) {
  queryInfo* query = ex().queryTable[qID].get();
  query->extremePoints.clear();
  query->polygon.clear();
  vertexTable().takeBack(query->vertexList);
  spareObjects().splice(spareObjects().end(), query->infList);
}

ZoneVertexSlots zoneVertexSlots(int qID) {
  VertexTable& table = tableOf(ex().queryTable[qID].get());
  return {table.size(),
          table.records.data(),
          table.points.data(),
          table.counter.data(),
          table.border.data(),
          table.distFromQ.data(),
          table.x.data(),
          table.y.data(),
          table.toQ.data(),
          table.bisectorsThrough.data(),
          table.bisectorsChecked.data(),
          table.borderBits.data(),
          table.bordersKnown == table.size() && table.classified == table.size(),
          table.epoch,
          table.srCorners ? table.srCornerBits.data() : nullptr};
}

ZoneObjectSlots zoneObjectSlots(int qID) {
  const queryInfo* query = ex().queryTable[qID].get();
  ObjectArrays& objects = scratchObjects();
  if (!objects.follows(query)) objects.refill(query);
  return {objects.size(), objects.xs(), objects.ys(), objects.objs()};
}

void zoneVertexMoved(int qID, std::size_t i) {
  queryInfo* query = ex().queryTable[qID].get();
  tableOf(query).reload(i, query->loc.get());
}

void appendZoneBoundaryVertices(int qID, std::vector<vertex*>& out) {
  queryInfo* query = ex().queryTable[qID].get();
  const VertexTable& table = vertexTable();
  const bool classesHold = table.follows(query) && table.classifiedK == ex().k &&
                           table.classified == table.size() && table.bordersKnown == table.size();
  if (!classesHold) {
    for (const std::unique_ptr<vertex>& v : query->vertexList) {
      if (isZoneBoundaryVertex(v.get()) || liesAtDataSpaceBoundary(v->loc.get())) {
        out.push_back(v.get());
      }
    }
    return;
  }
  for (std::size_t w = 0; w < table.boundaryBits.size(); ++w) {
    for (std::uint64_t word = table.boundaryBits[w] | table.borderBits[w]; word != 0;
         word &= word - 1) {
      out.push_back(table.records[w * 64 + static_cast<std::size_t>(__builtin_ctzll(word))]);
    }
  }
}

bool isZoneBoundaryVertex(const vertex* v) { return v->counter + v->onBisectors >= ex().k; }

bool isZoneCornerCandidate(const vertex* v) {
  return v->counter == ex().k - 1 || (v->onBisectors > 2 && isZoneBoundaryVertex(v));
}

int computeCounter(CPoint* p, int qID) {
  return countCloserObjects(p, ex().queryTable[qID].get(), nullptr);
}

bool withinDataSpace(CPoint* p) {
  return p->coord[0] >= 0 && p->coord[0] <= 1 && p->coord[1] >= 0 && p->coord[1] <= 1;
}

bool liesAtDataSpaceBoundary(CPoint* p) {
  double& x = p->coord[0];
  double& y = p->coord[1];
  if (fabs(x) < kBorderSnap) {
    x = 0;
  } else if (fabs(x - 1) < kBorderSnap) {
    x = 1;
  } else if (fabs(y) < kBorderSnap) {
    y = 0;
  } else if (fabs(y - 1) < kBorderSnap) {
    y = 1;
  } else {
    return false;
  }
  return true;
}

infobj* getCommonObj(vertex* a, vertex* b) {
  const int id = a->obj1->objID;
  if (id == b->obj1->objID || id == b->obj2->objID) {
    return a->obj1;
  }
  return a->obj2;
}

void updateExtremes(ext** exts, double v, int side) {
  if (v < exts[side]->min) {
    exts[side]->min = v;
  }
  if (v > exts[side]->max) {
    exts[side]->max = v;
  }
}


void keepExtremeBoundaryPoints(std::list<CPoint*>* L) {
  SideRanges ranges;
  for (const CPoint* p : *L) ranges.add(p->coord[0], p->coord[1]);
  L->remove_if([&](const CPoint* p) { return !ranges.isExtreme(p->coord[0], p->coord[1]); });
}

bool sortVerticesOnAngle(vertex* a, vertex* b) { return a->angleFromQ < b->angleFromQ; }

bool sortOnPolarAngle(CPoint* a, CPoint* b) {
  // Angles within 1e-8 degrees count as one direction; the nearer point comes first on it.
  constexpr double kSameAngle = 1e-8;
  CPoint* origin = zoneRun().GLOBAL_POINT.get();
  const double alpha = origin->getAngle(a);
  const double beta = origin->getAngle(b);
  if (alpha < beta - kSameAngle) {
    return true;
  }
  if (fabs(alpha - beta) < kSameAngle) {
    return a->getDist(origin) < b->getDist(origin);
  }
  return false;
}
