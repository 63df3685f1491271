// The influence-zone engine: the arrangement of the bisectors between a query q and its influence
// objects, kept incrementally as objects are added, with the summaries (maxRadius, extremePoints)
// that a best-first traversal prunes with. Shared by InfZone and FINCH.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "geometry/point.h"
#include "run/experiment.h"
#include "run/query_record.h"

// What the influence-zone engine keeps in the experiment.
struct ZoneRunState {
  bool INITIALIZING = true;  // the engine is adding the four reflections of q
  // The current query's zone rests on a crossing of bisectors that the arithmetic could not place
  // within the precision the zone's tests assume (nearly parallel bisectors of facilities a
  // hair apart), or on a zone that grew where it can only shrink. Its summaries still steer the
  // pruning, but its polygon decides no answer: the families verify every candidate exactly.
  bool inexact = false;
  // Whether the zones started from now on count their vertices against new objects only when
  // that can change what the zone is. A vertex matters to the zone's summaries and polygon only
  // once its counter and the bisectors through it add up to k (on the boundary, a corner, or
  // beaten), and an object adds at most one to that sum; so a vertex that sum is m short of k
  // needs counting only after m more objects, against them all at once. Its record's counters
  // then lag behind until it is counted (no more than m short, never reaching the boundary
  // unseen): for the zone's own summaries and InfZone's polygon. FINCH reads every vertex's
  // counter after every addition and keeps it off.
  bool deferCounting = false;
  // InfZone defers from this k on. Below it a vertex is due again after a few objects, and the
  // deferral's bookkeeping costs more than counting every vertex at every addition (measured:
  // 1.3 times the time at k = 50 on a million points, on a par at k = 100, half at k = 400).
  int deferCountingFromK = 100;
  // Whether every addition counts its crossings along the new bisector (zone_kernels::
  // CrossingSweep), however few crossings and objects it has; otherwise only where that is
  // faster than counting each crossing against every object. The counts are the same either
  // way: tests set it to run the sweep on small data.
  bool sweepAlways = false;
  // Whether every addition reads the summaries from the slots it keeps of them
  // (VertexTable::summarySlots), however small the zone; otherwise only from kSummarySlotsFrom
  // slots on. The summaries are the same either way: tests set it on small zones.
  bool summarySlotsAlways = false;
  // Whether deferred zones keep FINCH's corners (ZoneVertexSlots::srCornerBits) for its SR.
  bool keepSRCorners = false;
  // The reference point of the polar-angle comparator (sortOnPolarAngle).
  std::unique_ptr<CPoint> GLOBAL_POINT = std::make_unique<CPoint>(0, 0);
};
inline ZoneRunState& zoneRun() { return ex().state<ZoneRunState>(); }

// Range of one coordinate along a side of the unit square.
struct ext {
  double min;
  double max;
};

// Sides of the unit square, in the order keepExtremeBoundaryPoints indexes them.
enum DataSpaceSide { kBottomSide = 0, kTopSide = 1, kLeftSide = 2, kRightSide = 3 };

// Whether a crossing at squared distance dQ from q and d from an object whose bisector it was
// computed to lie on is placed precisely enough for the zone's tests: the two agree within 1e-11
// and within a relative 1e-9.
bool preciseCrossing(double dQ, double d);

// Starts query qID's zone (and clears zoneRun().inexact): creates zoneMBR (unbounded) and adds the
// reflections of q across the four sides of the unit square (ids -1..-4), so the zone is clipped to
// the square.
void initializeQuery(int qID);

// Adds object objID at p (copied) to query qID's zone and updates counters and summaries.
void addInfObj(int objID, CPoint* p, int qID);

// Second half of addInfObj: counts the object at p against every vertex, drops the vertices that
// k objects now beat, and rebuilds maxRadius, minRadius and extremePoints. Called by addInfObj
// right after it appended the object at p to infList.
void updateCountersAndRemoveIntersections(CPoint* p, int qID);

// Query qID is done with its zone: its vertices go back to the engine, which makes the next
// vertices from their records, and extremePoints and polygon, which borrow from them, are
// emptied. Whatever is to see the whole zone (a trace) must have seen it before.
void handBackVertices(int qID);

// Query qID's vertices as the engine keeps them, slot i in each array, in vertexList's order, for
// the passes over every vertex after an addition (FINCH's SR): contiguous arrays instead of a
// list node, a record and a point apiece. Valid until the zone changes. Dead slots (a null
// record) are to be skipped.
struct ZoneVertexSlots {
  std::size_t size;
  vertex* const* records;
  CPoint* const* points;
  const int* counter;  // the records' counters (with deferred counting, see srCornerBits)
  // 0: the point lies inside the square, 1: liesAtDataSpaceBoundary found it on the border and
  // snapped it there (a second look finds the same and leaves it), 2: not looked at yet.
  const int* border;
  const double* distFromQ;  // the records' distFromQ
  // The points' coordinates and squared distances from q, as the records' points have them.
  const double* x;
  const double* y;
  const double* toQ;
  // Copies of the records' bisectorsThrough and bisectorsChecked. Whoever changes a record's
  // changes the copy; a copy may run ahead of its record (a later count of the same objects),
  // and a table made anew from the records counts from where they are.
  int* bisectorsThrough;
  std::size_t* bisectorsChecked;
  // A bit per slot (64 a word, (size + 63) / 64 words): the vertex is alive and on the border.
  // Only while bordersClassified: the engine has looked at every vertex's border and classed it
  // since the table was last made from vertexList (as after every addition).
  const std::uint64_t* borderBits;
  bool bordersClassified;
  // Changes whenever the slots move (compacted, or the table made anew): what is known about
  // slot i holds while it stays the same.
  std::uint64_t epoch;
  // With ZoneRunState::keepSRCorners (and deferred counting), a bit per slot: the vertex is one
  // of FINCH's corners (counter k - 1 or k - 2, or its counter and FINCH's count of the
  // bisectors through it reach k). Dead slots may keep a bit. Null otherwise; `counter` and the
  // bisector counts then hold only for the corners and the boundary.
  const std::uint64_t* srCornerBits;
};
ZoneVertexSlots zoneVertexSlots(int qID);
// Query qID's influence objects in infList's order, object i at (x[i], y[i]) with its record
// objs[i], for the same passes. Valid until the next addition.
struct ZoneObjectSlots {
  std::size_t size;
  const double* x;
  const double* y;
  const infobj* const* objs;
};
ZoneObjectSlots zoneObjectSlots(int qID);
// Slot i's point moved (a border snap outside the engine): the engine reads it again.
void zoneVertexMoved(int qID, std::size_t i);

// Appends to out, in vertexList's order, query qID's vertices on the boundary of its zone
// (isZoneBoundaryVertex) and those on the border of the square (liesAtDataSpaceBoundary, which
// snaps them there). Read from the engine's classes where they describe the list as it is, which
// spares a walk through every vertex's list node, record and point.
void appendZoneBoundaryVertices(int qID, std::vector<vertex*>& out);

// Whether v lies on the boundary of the zone: just beyond it, away from q, the `counter` objects
// and every object whose bisector passes through v are closer than q, at least k of them. With
// two bisectors through v this is counter k-1 (a convex corner) or k-2 (a concave one).
bool isZoneBoundaryVertex(const vertex* v);

// Whether v may be a convex corner of the zone, whose circle through q bounds where facilities
// can still change it: counter k-1, or any boundary vertex where more than two bisectors meet
// (objects sharing a location can make a corner of a smaller counter).
bool isZoneCornerCandidate(const vertex* v);

// Number of objects of query qID's infList strictly closer to p than q.
int computeCounter(CPoint* p, int qID);

// Whether p lies in the closed unit square.
bool withinDataSpace(CPoint* p);

// Snaps p onto the side of the unit square it lies within 1e-11 of (only the first side found,
// in the order x=0, x=1, y=0, y=1) and returns true; false, and p unchanged, otherwise.
bool liesAtDataSpaceBoundary(CPoint* p);

// The object of a that b also names (a's obj1 if b names it, otherwise a's obj2).
infobj* getCommonObj(vertex* a, vertex* b);

// Removes from L (entries only, the points stay) every point that is not the smallest or the
// largest along some side of the unit square on which it lies exactly.
void keepExtremeBoundaryPoints(std::list<CPoint*>* L);

// exts[side] is widened to include v.
void updateExtremes(ext** exts, double v, int side);

// Ascending angleFromQ.
bool sortVerticesOnAngle(vertex* a, vertex* b);

// Ascending polar angle about GLOBAL_POINT; nearer first among equal angles (within 1e-8 degrees).
bool sortOnPolarAngle(CPoint* a, CPoint* b);
