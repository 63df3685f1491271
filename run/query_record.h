// The per-query working record, with the small records that hang in it. A record is created for
// every query before the loop, filled by one algorithm run, emptied of its working data by that
// run's resetQuery, and kept with its answer set for the report.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "geometry/equation.h"
#include "geometry/point.h"
#include "geometry/rectangle.h"

class CEntry;
class CNode;

// One influence object: a facility or user, or one of the four reflections of q (ids -1..-4).
struct infobj {
  int objID = 0;
  std::unique_ptr<CPoint> loc;         // copy of the object's location
  int numVertices = 0;                 // vertices of vertexList that name this object
  std::unique_ptr<CEquation> bisector; // bisector of (q, loc): closer to q where a*x+b*y > c
  double hilbertValue = 0;             // TPL only
};

// One intersection of two bisectors of the influence zone.
struct vertex {
  int counter = 0;              // influence objects strictly closer to loc than q (always < k)
  // Influence objects whose bisectors pass through loc, its own two included: 2 in general
  // position, more where bisectors meet in one point or objects share a location.
  int onBisectors = 2;
  std::unique_ptr<CPoint> loc;  // the intersection point
  infobj* obj1 = nullptr;       // borrowed: the object whose addition created the vertex
  infobj* obj2 = nullptr;       // borrowed: the older object whose bisector was crossed
  double distFromQ = 0;         // squared distance from q
  double angleFromQ = 0;        // degrees from q, set when a polygon is built
  int objID1 = 0;
  int objID2 = 0;
  // FINCH only: the objects whose bisector passes through loc (its own two included) among the
  // first bisectorsChecked objects of infList, so that each rebuild of the SR tests only the
  // objects added since.
  int bisectorsThrough = 2;
  std::size_t bisectorsChecked = 0;
};

// One TPL candidate.
struct TPLCand {
  int remaining = 0;  // closer facilities still needed to eliminate the candidate
  int objID = 0;
  std::unique_ptr<CPoint> loc;
  std::list<CNode*> toVisit;  // borrowed facility-tree nodes still to be read
};

// One significant facility of one SLICE partition.
struct minObject {
  int objID = 0;          // negative for the reflections of q
  double lowerArc = 0;    // squared
  std::unique_ptr<CPoint> loc;
};

// One angular partition around q: a SIX sector or a SLICE partition.
struct partitionInfo {
  std::set<double> upperArcs;  // bounding values; the largest is the partition's current bound
  double kthDist;              // SLICE only; set before it is read
  double arcBound;             // SLICE only
  double cornerDist;           // SLICE only
  std::list<std::unique_ptr<minObject>> minList;  // SLICE only
};

struct queryInfo {
  std::unique_ptr<CPoint> loc;           // the query point q
  std::unique_ptr<CRectangle> zoneMBR;   // bounding rectangle of the influence region
  std::list<std::unique_ptr<infobj>> infList;
  std::list<std::unique_ptr<vertex>> vertexList;
  std::vector<CPoint*> extremePoints;    // borrowed from vertexList's vertices
  std::vector<vertex*> polygon;          // vertices sorted by angle; borrowed from vertexList
                                         // (InfZone) or from hullVertices (FINCH)
  std::list<CPoint*> hullPoints;         // FINCH hull ring; borrowed from hullVertices
  std::set<int> rknnSet;                 // answers of this query
  double minRadius = 0;
  double maxRadius = 0;
  // Facilities kept for refinement and verification. Owns its points (released by resetQuery).
  std::map<int, CPoint*> facilityMap;
  std::list<std::unique_ptr<TPLCand>> tplCands;
  std::list<CEntry*> prunedPoints;       // borrowed facility-tree data entries pruned by TPL
  std::list<CEntry*> prunedNodes;        // borrowed facility-tree node entries pruned by TPL
  std::vector<partitionInfo> partitions; // 6 for SIX, pNum for SLICE; empty outside a query
  double maxBound = 50000;
  double minBound = 0;
  double minKthDist = 0;

  // ---- FINCH --------------------------------------------------------------------------------
  // The SR's own vertex records, one per hull point, each with a copy of its point: polygon lists
  // them by angle from q and hullPoints lends their points. They do not refer to vertexList, whose
  // vertices the next facility may remove before the SR is rebuilt. Emptied with the SR.
  std::vector<std::unique_ptr<vertex>> hullVertices;
};

// Releases query q's working data: infList here, the rest by the experiment's releaseRecord (the
// running algorithm's); rknnSet, loc and the radii stay.
void resetQuery(int q);

// Deletes the points of a facilityMap that owns them, and empties it.
void deleteFacilityMapPoints(std::map<int, CPoint*>& map);
